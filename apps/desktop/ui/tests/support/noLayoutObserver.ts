/** jsdom lays nothing out: what measures sizes only needs the observer to exist. */
export class NoLayoutObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
