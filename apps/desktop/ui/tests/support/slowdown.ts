// The generous time-outs of the page's checks are for an idle machine; whoever
// runs them on a slower or busier one says how much slower in one factor.
const factor = Number(process.env.VELMORA_TEST_SLOWDOWN);
export const slowdown = factor > 0 ? factor : 1;

/** A time-out for an idle machine, stretched by that factor. */
export const slack = (ms: number): number => Math.round(ms * slowdown);
