// The only door to toasts: every toast of the page goes through showToast,
// so that the settings can hide toasts by kind in one place. No other module
// imports sonner (lint's toast guard checks it).
import { createElement } from 'react';
import { toast, Toaster, type ExternalToast } from 'sonner';
import { create } from 'zustand';
import { NoticeButton } from './NoticeButton';
import { isDialogStanding, isPageCovered, onPageCoverChange } from './pageCover';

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

/**
 * Toasts asked for while a dialog is open: a toast never stands over a
 * dialog (at 900×600 the login prompt lost its fields under one), so they
 * wait for the last dialog to close. A later toast with the same id (a
 * count going up) takes its earlier one's place; a dismissed one is dropped.
 */
let held: Array<{ kind: ToastKind; title: string; options: ShownOptions }> = [];
let heldIds = 0;

/** The toast library's options for ours: its corner, and buttons that settle. */
function forSonner({ corner, settles, action, cancel, ...rest }: Omit<ToastOptions, 'always' | 'inDialog'>): ExternalToast {
  const out: ExternalToast = { ...rest };
  if (corner === 'start') out.position = document.documentElement.dir === 'rtl' ? 'bottom-right' : 'bottom-left';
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
  if (isPageCovered()) {
    const id = rest.id ?? `held-${(heldIds += 1)}`;
    held = [...held.filter((h) => h.options.id !== id), { kind, title, options: { ...rest, id } }];
    return id;
  }
  return toast[kind](title, forSonner(rest));
}

export function dismissToast(id?: string | number): void {
  held = id === undefined ? [] : held.filter((h) => h.options.id !== id);
  toast.dismiss(id);
}

onPageCoverChange((covered) => {
  if (covered) return;
  useDialogNotice.setState({ notice: null });
  const waiting = held;
  held = [];
  for (const { kind, title, options } of waiting) toast[kind](title, forSonner(options));
});
