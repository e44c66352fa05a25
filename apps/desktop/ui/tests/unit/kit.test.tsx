import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button, Input, SidebarRow, cn } from '@/kit';
import { setToastFilter, showToast, type ToastKind } from '@/kit/toast';

const sonner = vi.hoisted(() => {
  const calls: Array<[string, string]> = [];
  const fn = (kind: string) => (title: string) => {
    calls.push([kind, title]);
    return calls.length;
  };
  return { calls, toast: { success: fn('success'), info: fn('info'), error: fn('error'), loading: fn('loading') } };
});
vi.mock('sonner', () => ({ toast: sonner.toast, Toaster: () => null }));

afterEach(() => {
  sonner.calls.length = 0;
  setToastFilter(() => true);
});

describe('class merging', () => {
  it.each([
    ['h-9 px-4', 'h-12', 'px-4 h-12'],
    ['text-sm text-dark-700', 'text-xs', 'text-dark-700 text-xs'],
    ['bg-primary-600 hover:bg-primary-700', 'bg-danger-600', 'hover:bg-primary-700 bg-danger-600'],
    ['text-dark-700 dark:text-dark-200', 'text-white', 'dark:text-dark-200 text-white'],
  ])('%s + %s', (own, caller, merged) => {
    expect(cn(own, caller)).toBe(merged);
  });

  it('lets the caller override a component', () => {
    render(
      <>
        <Button className="h-12 bg-danger-600">Go</Button>
        <Input className="h-7" aria-label="field" />
      </>,
    );
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button.className).toContain('h-12');
    expect(button.className).not.toMatch(/\bh-9\b/);
    expect(button.className).not.toMatch(/(^|\s)bg-primary-600/);
    expect(screen.getByLabelText('field').className).not.toMatch(/\bh-9\b/);
  });
});

describe('SidebarRow', () => {
  it('activates with Enter and Space and keeps its label as its title when mini', async () => {
    const onClick = vi.fn();
    render(<SidebarRow icon="download" label="All downloads" mini onClick={onClick} />);
    const row = screen.getByRole('button', { name: 'All downloads' });
    expect(row.getAttribute('title')).toBe('All downloads');
    expect(row.textContent).toBe('');
    row.focus();
    await userEvent.keyboard('{Enter}');
    await userEvent.keyboard(' ');
    expect(onClick).toHaveBeenCalledTimes(2);
  });
});

describe('showToast', () => {
  it('asks the filter for each kind, except for toasts that must always show', () => {
    const hidden = new Set<ToastKind>(['success', 'info']);
    setToastFilter((kind) => !hidden.has(kind));
    showToast('success', 'Download resumed');
    showToast('info', 'Queue started', { always: true });
    showToast('error', 'Could not pause the download', { description: 'Download not found: 1' });
    showToast('loading', 'Starting download…');
    expect(sonner.calls).toEqual([
      ['info', 'Queue started'],
      ['error', 'Could not pause the download'],
      ['loading', 'Starting download…'],
    ]);
  });
});

// A button that takes another's place takes no click and no Enter for its
// first second, and shows it; one that leaves (Cancel) never waits. The
// second counts from the first frame that draws it, and a click or a key
// counts by when it was made: a busy page draws late, and takes a click only
// when it gets to it, long after it was made.
describe('a button that settles', () => {
  const SETTLE_MS = 1_000;
  it('refuses what was made before the frame that drew it ready, and takes what was made after', async () => {
    vi.useFakeTimers();
    // Frames come when the check draws one: a held page draws none however long it is held.
    const due: Array<FrameRequestCallback | null> = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => due.push(callback));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => void (due[id - 1] = null));
    try {
      const pressed: string[] = [];
      const view = (key: number) => (
        <>
          <Button settles settleKey={key} onClick={() => pressed.push(`start ${key}`)}>
            Start
          </Button>
          <Button onClick={() => pressed.push('cancel')}>Cancel</Button>
        </>
      );
      const { rerender } = render(view(1));
      const start = screen.getByRole('button', { name: 'Start' });
      const looks = () => [start.getAttribute('aria-disabled'), start.hasAttribute('data-settling')];
      // An event is stamped when it is made; the page may take it much later.
      const click = () => new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 });
      const enter = () => new KeyboardEvent('keydown', { key: 'Enter', bubbles: true });
      const take = (made: Event, target: Element = start) => act(() => void target.dispatchEvent(made));
      const frame = () => act(() => due.splice(0).forEach((callback) => callback?.(performance.now())));
      const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

      // In the page, not yet drawn: a click made now, and one taken only after the wait.
      expect(looks()).toEqual(['true', true]);
      const beforeDrawn = click();
      await take(click());
      await take(click(), screen.getByRole('button', { name: 'Cancel' }));
      await wait(SETTLE_MS);
      expect(looks()).toEqual(['true', true]);
      await frame();
      // Drawn now: the second starts here.
      const early = click();
      await wait(SETTLE_MS - 1);
      await take(click());
      expect(looks()).toEqual(['true', true]);
      await wait(1);
      // The second is over, but the button is drawn dimmed until the next frame.
      const lastDimmed = click();
      expect(looks()).toEqual(['true', true]);
      await wait(8);
      await frame();
      expect(looks()).toEqual([null, false]);
      for (const late of [beforeDrawn, early, lastDimmed]) await take(late);
      expect(pressed).toEqual(['cancel']);
      await take(click());
      expect(pressed).toEqual(['cancel', 'start 1']);

      // Enter pressed while it settled, a click made of it once it is ready.
      const key = enter();
      rerender(view(2));
      expect(looks()).toEqual(['true', true]);
      await frame();
      await wait(SETTLE_MS);
      await frame();
      expect(looks()).toEqual([null, false]);
      start.addEventListener('keydown', () => start.click(), { once: true });
      await take(key);
      expect(pressed).toEqual(['cancel', 'start 1']);
      await wait(0);
      start.click();
      expect(pressed).toEqual(['cancel', 'start 1', 'start 2']);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
