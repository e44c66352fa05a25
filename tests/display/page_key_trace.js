// Run in the page by page_scale_bench.cpp (VELMORA_BENCH_KEY_TRACE): where
// the time between key events goes while the bench presses its keys. The
// body of an async function: it ends with `return true`.
//
// Reported (times in ms, quartet lists are [least, median, 90th, most]):
// keyEvents, each event's handling (capture on window to the bubble on
// #root, React's render included), the gaps between one event's handling
// and the next one's start, the frames (animation frames, and each frame's
// drawing: from its frame callback to the next task, roughly its style,
// layout and paint), the timers run meanwhile (the event batches), the CSS
// transitions and animations started, and the bars' steps in pixels.
// The frame callback itself keeps a frame drawn every display refresh, as
// the spinners do anyway.
const now = () => performance.now();
const trace = { on: false, events: [], frames: [], drawing: [], timers: [], transitions: {}, animations: {}, steps: [] };
const root = document.getElementById('root');
let current = null;
const begin = (event) => {
  if (!trace.on) return;
  current = { key: `${event.type} ${event.key}`, start: now() };
  trace.events.push(current);
};
const end = () => {
  if (trace.on && current) current.end = now();
};
for (const type of ['keydown', 'keyup']) {
  window.addEventListener(type, begin, true);
  // The list stops the keys it takes; a listener on React's root added after React's still runs.
  root.addEventListener(type, end, false);
}
const setTimer = window.setTimeout;
window.setTimeout = function (run, ms, ...rest) {
  if (typeof run !== 'function') return setTimer.call(window, run, ms, ...rest);
  return setTimer.call(
    window,
    function (...args) {
      const start = now();
      try {
        return run.apply(this, args);
      } finally {
        if (trace.on) trace.timers.push([start, now() - start]);
      }
    },
    ms,
    ...rest,
  );
};
const afterFrame = new MessageChannel();
let frameAt = 0;
afterFrame.port1.onmessage = () => {
  if (trace.on) trace.drawing.push([frameAt, now() - frameAt]);
};
const frame = () => {
  frameAt = now();
  if (trace.on) trace.frames.push(frameAt);
  afterFrame.port2.postMessage(0);
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
const name = (element) => `${Object.keys(element.dataset ?? {}).join(',')} ${String(element.className).slice(0, 40)}`;
for (const [type, what, counts] of [
  ['transitionrun', (event) => event.propertyName, trace.transitions],
  ['animationstart', (event) => event.animationName, trace.animations],
]) {
  document.addEventListener(
    type,
    (event) => {
      if (!trace.on) return;
      const key = `${what(event)} @ ${name(event.target)}`;
      counts[key] = (counts[key] ?? 0) + 1;
    },
    true,
  );
}
const widths = new WeakMap();
setInterval(() => {
  if (!trace.on) return;
  for (const fill of document.querySelectorAll('[data-bar-fill]')) {
    const width = parseFloat(fill.style.width);
    const before = widths.get(fill);
    if (before !== undefined && before !== width && fill.parentElement)
      trace.steps.push([now(), (Math.abs(width - before) / 100) * fill.parentElement.clientWidth]);
    widths.set(fill, width);
  }
}, 250);
const quartet = (values) => {
  const sorted = values.map(Math.round).sort((a, b) => a - b);
  return sorted.length === 0 ? [] : [sorted[0], sorted[sorted.length >> 1], sorted[Math.floor(sorted.length * 0.9)], sorted[sorted.length - 1]];
};
const total = (values) => Math.round(values.reduce((sum, value) => sum + value, 0));
window.__keyTrace = {
  start() {
    trace.on = true;
    trace.startedAt = now();
    return true;
  },
  report() {
    trace.on = false;
    const events = trace.events;
    // What ran until the last key event was taken: the bench reads the page for a while after.
    const last = events.at(-1)?.start ?? now();
    const until = (list) => list.filter(([at]) => at <= last).map(([, value]) => value);
    const frames = trace.frames.filter((at) => at <= last);
    const drawing = until(trace.drawing);
    const timers = until(trace.timers);
    const handling = events.map((event) => (event.end ?? event.start) - event.start);
    const gaps = events.slice(1).map((event, i) => event.start - (events[i].end ?? events[i].start));
    const frameGaps = frames.slice(1).map((at, i) => at - frames[i]);
    return {
      span: Math.round(last - trace.startedAt),
      keyEvents: events.length,
      handlingTotal: total(handling),
      arrowDownHandling: quartet(handling.filter((_, i) => events[i].key === 'keydown ArrowDown')),
      gaps: quartet(gaps),
      frames: frames.length,
      frameGaps: quartet(frameGaps),
      drawingTotal: total(drawing),
      drawing: quartet(drawing),
      timersTotal: total(timers),
      timers: quartet(timers),
      barSteps: [until(trace.steps).length, ...quartet(until(trace.steps).map((step) => step * 100)).map((step) => step / 100)],
      transitions: trace.transitions,
      animations: trace.animations,
    };
  },
};
return true;
