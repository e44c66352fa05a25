// The only door to toasts: every toast of the page goes through showToast,
// so that the settings can hide toasts by kind in one place. No other module
// imports sonner (lint's toast guard checks it).
import { toast, Toaster } from 'sonner';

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
}

export type ToastFilter = (kind: ToastKind) => boolean;

let filter: ToastFilter = () => true;

/** Installs the rule that decides which kinds are shown (the toast settings). */
export function setToastFilter(next: ToastFilter): void {
  filter = next;
}

export function showToast(kind: ToastKind, title: string, options: ToastOptions = {}): string | number | undefined {
  const { always, ...rest } = options;
  if (!always && !filter(kind)) return undefined;
  return toast[kind](title, rest);
}

export function dismissToast(id?: string | number): void {
  toast.dismiss(id);
}
