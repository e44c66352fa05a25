// The toast stack shows its newest toast whole and the ones behind it only
// as slivers: a toast is read in front or not at all. With each toast's time
// running from its own showing, eight toasts let out at once by a closing
// dialog all left after 3 s, seven of them unread, the failures among them.
// So a toast's time runs only while it stands in front where it can be read;
// the ones behind wait their turn with the time they have left.

/**
 * A toast that comes forward after the one in front left has its time start
 * once it is readable: the one before leaves the stack (0.2 s) and it
 * unfolds from a sliver (0.4 s). A new toast's time starts as it shows.
 */
export const TURN_CHANGE_MS = 600;

/** Why no toast's time runs at the moment. */
export type ToastPause = 'hovered' | 'hidden' | 'covered';

interface Standing {
  id: string | number;
  /** Milliseconds it still stands in front; Infinity for one that stays until closed. */
  left: number;
  /** When it came, or comes, forward in front: its time runs from then. */
  forwardAt: number | null;
}

export class ToastTurns {
  /** Oldest first: the front toast is the last one. */
  private stack: Standing[] = [];
  private running: { entry: Standing; since: number; timer: ReturnType<typeof setTimeout> } | null = null;
  private readonly pauses = new Set<ToastPause>();

  constructor(
    private readonly expire: (id: string | number) => void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** A new toast goes in front; one shown again under its id keeps its place and starts its time afresh. */
  shown(id: string | number, duration: number): void {
    this.stop();
    const entry = this.stack.find((e) => e.id === id);
    if (entry) entry.left = duration;
    else {
      // The one in front folds back into the stack: it comes forward anew in its next turn.
      for (const e of this.stack) e.forwardAt = null;
      this.stack.push({ id, left: duration, forwardAt: this.now() });
    }
    this.go();
  }

  /** A toast closed or dismissed (all of them without an id). */
  gone(id?: string | number): void {
    this.stop();
    this.stack = id === undefined ? [] : this.stack.filter((e) => e.id !== id);
    this.go();
  }

  pause(reason: ToastPause, on: boolean): void {
    if (on === this.pauses.has(reason)) return;
    this.stop();
    if (on) this.pauses.add(reason);
    else this.pauses.delete(reason);
    this.go();
  }

  isEmpty(): boolean {
    return this.stack.length === 0;
  }

  private stop(): void {
    if (this.running === null) return;
    clearTimeout(this.running.timer);
    this.running.entry.left -= Math.max(0, this.now() - this.running.since);
    this.running = null;
  }

  private go(): void {
    if (this.pauses.size > 0) return;
    const front = this.stack.at(-1);
    if (!front || !Number.isFinite(front.left)) return;
    const now = this.now();
    front.forwardAt ??= now + TURN_CHANGE_MS;
    const since = Math.max(now, front.forwardAt);
    const timer = setTimeout(() => {
      this.running = null;
      this.stack = this.stack.filter((e) => e !== front);
      this.expire(front.id);
      this.go();
    }, since - now + Math.max(0, front.left));
    this.running = { entry: front, since, timer };
  }
}
