// A thousand downloads finishing at once must not become a thousand toasts:
// the first few of a burst are shown one by one, the rest as one count.

/** More than this many within the window turns into one counted message. */
export const BURST_SHOWN = 3;
export const BURST_WINDOW_MS = 2000;

export interface BurstSink<T> {
  /** One item shown on its own. */
  one(item: T): void;
  /** The burst's count so far; `first` is true when the count replaces the single items. */
  many(count: number, first: boolean): void;
}

/**
 * Counts items of one kind over a sliding window. Once more than
 * `BURST_SHOWN` arrive within the window, every later item only raises the
 * count, until the window passes without one.
 */
export class BurstCoalescer<T> {
  private times: number[] = [];
  private count = 0;

  constructor(
    private readonly sink: BurstSink<T>,
    private readonly windowMs: number = BURST_WINDOW_MS,
    private readonly now: () => number = () => Date.now(),
  ) {}

  add(item: T): void {
    const at = this.now();
    const last = this.times.length ? this.times[this.times.length - 1] : -Infinity;
    this.times = this.times.filter((t) => at - t < this.windowMs);
    this.times.push(at);
    if (this.count > 0 && at - last < this.windowMs) {
      this.count += 1;
      this.sink.many(this.count, false);
      return;
    }
    this.count = 0;
    if (this.times.length <= BURST_SHOWN) {
      this.sink.one(item);
      return;
    }
    this.count = this.times.length;
    this.sink.many(this.count, true);
  }
}
