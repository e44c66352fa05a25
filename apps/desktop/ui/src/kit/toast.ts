// The only door to toasts: every toast of the page goes through showToast,
// so that the settings can hide toasts by kind in one place. No other module
// imports sonner (lint's toast guard checks it).
import { createElement } from 'react';
import { toast, Toaster, type ExternalToast } from 'sonner';
import { create } from 'zustand';
import { NoticeButton } from './NoticeButton';
import { isDialogStanding, isPageCovered, onPageCoverChange } from './pageCover';
import { ToastTurns } from './toastTurns';

export { Toaster };

/** How long a toast stays unless it says otherwise. */
export const TOAST_DURATION_MS = 3000;

export type ToastKind = 'success' | 'info' | 'warning' | 'error' | 'loading';

export interface ToastOptions {
  description?: string;
  duration?: number;
  id?: string | number;
  action?: { label: string; onClick: () => void };
  /** A second button, shown before the action. */
  cancel?: { label: string; onClick: () => void };
  /** A toast that no setting may hide. */
  always?: boolean;
  /**
   * It answers an action taken in the open dialog (its Save refused, its
   * folder picker failed): while a dialog stands open it is written in the
   * dialog's footer (`DialogNotice`) instead of waiting for the dialog to
   * close; once the dialog is fading out it waits as any toast does.
   */
  inDialog?: boolean;
  /**
   * Stands at the bottom corner where reading starts, apart from the other
   * toasts, so that none of them stacks in front of it and covers its
   * buttons; show one such toast at a time.
   */
  corner?: 'start';
  /** Its buttons take no click for a moment after it shows or moves (`useSettling`). */
  settles?: boolean;
  /** Closed by the user, or taken down. */
  onDismiss?: () => void;
}

export interface DialogNoticeText {
  kind: ToastKind;
  title: string;
  description?: string;
}

/** The last answer to a dialog's own action, shown in its footer while a dialog is open. */
export const useDialogNotice = create<{ notice: DialogNoticeText | null }>(() => ({ notice: null }));

export type ToastFilter = (kind: ToastKind) => boolean;

let filter: ToastFilter = () => true;

/** Installs the rule that decides which kinds are shown (the toast settings). */
export function setToastFilter(next: ToastFilter): void {
  filter = next;
}

type ShownOptions = Omit<ToastOptions, 'always' | 'inDialog'> & { id: string | number };

let shownIds = 0;

/** Each toast's time runs only while it stands in front (`ToastTurns`); the library keeps it until told. */
const turns = new ToastTurns((id) => {
  standing.delete(id);
  toast.dismiss(id);
});

/** What each standing toast says, so that the same words again replace it instead of queueing behind it. */
const standing = new Map<string | number, string>();

function forget(id?: string | number): void {
  if (id === undefined) standing.clear();
  else standing.delete(id);
  turns.gone(id);
  // The pointer that held the stack open left with its last toast.
  if (turns.isEmpty()) turns.pause('hovered', false);
}

function put(kind: ToastKind, title: string, options: ShownOptions, named: boolean): string | number {
  const words = `${kind}\n${title}\n${options.description ?? ''}`;
  if (!named) {
    // "Download paused" five times over would otherwise hold the corner for 15 s, one after another.
    for (const [id, said] of standing) {
      if (said !== words) continue;
      forget(id);
      toast.dismiss(id);
    }
  }
  const duration = options.duration ?? (kind === 'loading' ? Infinity : TOAST_DURATION_MS);
  const onDismiss = () => {
    forget(options.id);
    options.onDismiss?.();
  };
  if (options.corner) {
    // Apart from the stack, it covers none of it: it takes no turn there,
    // and one that stays until answered must not stop the stack's time.
    toast[kind](title, { ...forSonner(options), duration, onDismiss });
    return options.id;
  }
  standing.set(options.id, words);
  toast[kind](title, { ...forSonner(options), duration: Infinity, onDismiss });
  turns.shown(options.id, duration);
  return options.id;
}

/**
 * Toasts asked for while a dialog is open: a toast never stands over a
 * dialog (at 900×600 the login prompt lost its fields under one), so they
 * wait for the last dialog to close. A later toast with the same id (a
 * count going up) takes its earlier one's place; a dismissed one is dropped.
 */
let held: Array<{ kind: ToastKind; title: string; options: ShownOptions; named: boolean }> = [];

/** Marks a toast that stands in its own corner, apart from the stack. */
const APART = 'toast-apart';

/** The toast library's options for ours: its corner, and buttons that settle. */
function forSonner({ corner, settles, action, cancel, ...rest }: Omit<ToastOptions, 'always' | 'inDialog'>): ExternalToast {
  const out: ExternalToast = { ...rest };
  if (corner === 'start') {
    out.position = document.documentElement.dir === 'rtl' ? 'bottom-right' : 'bottom-left';
    out.className = APART;
  }
  if (action) out.action = settles ? createElement(NoticeButton, action) : action;
  if (cancel) out.cancel = settles ? createElement(NoticeButton, { ...cancel, cancel: true }) : cancel;
  return out;
}

export function showToast(kind: ToastKind, title: string, options: ToastOptions = {}): string | number | undefined {
  const { always, inDialog, ...rest } = options;
  if (!always && !filter(kind)) return undefined;
  if (inDialog && isDialogStanding()) {
    useDialogNotice.setState({ notice: { kind, title, description: rest.description } });
    return undefined;
  }
  const named = rest.id !== undefined;
  const id = rest.id ?? `toast-${(shownIds += 1)}`;
  if (isPageCovered()) {
    held = [...held.filter((h) => h.options.id !== id), { kind, title, options: { ...rest, id }, named }];
    return id;
  }
  return put(kind, title, { ...rest, id }, named);
}

export function dismissToast(id?: string | number): void {
  held = id === undefined ? [] : held.filter((h) => h.options.id !== id);
  forget(id);
  toast.dismiss(id);
}

/** Failures come out last, so that they stand in front, read first. */
const RANK: Record<ToastKind, number> = { success: 0, info: 0, loading: 0, warning: 1, error: 2 };

onPageCoverChange((covered) => {
  turns.pause('covered', covered);
  if (covered) return;
  useDialogNotice.setState({ notice: null });
  const waiting = held;
  held = [];
  const inTurn = waiting.map((h, at) => ({ h, at })).sort((a, b) => RANK[a.h.kind] - RANK[b.h.kind] || a.at - b.at);
  for (const { h } of inTurn) put(h.kind, h.title, h.options, h.named);
});

/**
 * Whether the pointer over `target` holds the stack: over one of its toasts,
 * not over a notice standing apart in the other corner. Read there (the
 * notices wait over the console's start side), a completion stood for good.
 */
function holdsStack(target: EventTarget | null): boolean {
  const shown = target instanceof Element ? target.closest('[data-sonner-toast]') : null;
  return shown !== null && !shown.classList.contains(APART);
}

// Time stands still for toasts while the pointer holds the stack open to read
// it, and while the window is out of sight. Only a pointer moved onto the
// stack holds it: one resting where a toast came to stand under it does not
// (the last toast would stay for good).
if (typeof document !== 'undefined') {
  document.addEventListener('mousemove', (event) => turns.pause('hovered', holdsStack(event.target)));
  document.addEventListener('mouseout', (event) => {
    if (!holdsStack(event.relatedTarget)) turns.pause('hovered', false);
  });
  const hidden = () => turns.pause('hidden', document.visibilityState === 'hidden');
  document.addEventListener('visibilitychange', hidden);
  hidden();
}
