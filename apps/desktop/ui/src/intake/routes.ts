import { clipboard } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useUiStore } from '@/stores/uiStore';
import type { MediaIntakeInfo } from '@/types';
import { offerIntake } from './handOvers';
import { extractUrlsFromText, filterIntakeUrls, readTransferUrls, type TransferData } from './links';
import {
  pendingBatchHandOver,
  pendingBatchUrls,
  pendingCookies,
  pendingDialogUrls,
  pendingFilename,
  pendingMediaInfo,
  pendingReferrer,
  type BatchHandOver,
} from './slots';

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

/** The window's paste listener: links pasted outside fields open a dialog. */
export function intakePastedUrls(event: ClipboardEvent): void {
  if (isEditable(event.target)) return;
  const urls = filterIntakeUrls(readTransferUrls(event.clipboardData as TransferData | null));
  if (urls.length === 0) return;
  event.preventDefault();
  offerIntake(null, () => {
    pendingDialogUrls.set(urls);
    useUiStore.getState().routeUrlIntake(urls.length);
  });
}

/** What the drop overlay read from the dropped data. */
export function intakeDroppedUrls(entries: readonly unknown[]): void {
  const urls = filterIntakeUrls(entries);
  if (urls.length === 0) {
    showToast('error', translate('toasts.noUrlsFound'));
    return;
  }
  offerIntake(null, () => {
    pendingBatchUrls.set(urls);
    useUiStore.getState().routeUrlIntake(urls.length);
  });
}

export function intakeSetDownloadUrl(payload: unknown): void {
  if (typeof payload !== 'string') return;
  const urls = filterIntakeUrls([payload]);
  if (urls.length === 0) return;
  offerIntake(null, () => {
    pendingDialogUrls.set(urls);
    useUiStore.getState().routeUrlIntake(1);
  });
}

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/**
 * A browser or link hand-over of one address; not filtered. One that
 * carries a `handover_id` is held by the browser meanwhile: it waits behind
 * any open dialog and is never replaced.
 */
export function intakeShowNewDownloadDialog(payload: unknown): void {
  const handover = payload !== null && typeof payload === 'object' && !Array.isArray(payload) ? (payload as Record<string, unknown>) : null;
  const holdUntil = handover && Number.isSafeInteger(handover.hold_until) ? (handover.hold_until as number) : null;
  offerIntake(text(handover?.handover_id) ?? null, () => showNewDownloadDialog(payload), holdUntil);
}

function showNewDownloadDialog(payload: unknown): void {
  if (typeof payload === 'string' && payload !== '') {
    pendingDialogUrls.set([payload]);
    pendingCookies.set(null);
    pendingReferrer.set(null);
    pendingMediaInfo.set(null);
    pendingFilename.set(null);
  } else if (payload !== null && typeof payload === 'object' && !Array.isArray(payload)) {
    const handover = payload as Record<string, unknown>;
    const url = text(handover.url);
    if (url) {
      pendingDialogUrls.set([url]);
      pendingCookies.set(text(handover.cookies) ?? null);
      pendingFilename.set(text(handover.filename) ?? null);
      const protocol = text(handover.media_protocol);
      const referrer = text(handover.referrer);
      let media: MediaIntakeInfo | null = null;
      if (protocol && protocol !== 'direct') {
        media = { protocol, master_url: text(handover.media_master_url) ?? url };
        const title = text(handover.media_page_title);
        if (title !== undefined) media.page_title = title;
        if (Number.isInteger(handover.variant_index)) media.variant_index = handover.variant_index as number;
        if (referrer !== undefined) media.referrer = referrer;
      }
      pendingMediaInfo.set(media);
      // Many sites refuse a file to a request without their page as Referer.
      pendingReferrer.set(media === null ? (referrer ?? null) : null);
    }
  }
  useUiStore.getState().routeUrlIntake(1);
}

/**
 * Links a browser handed over together: a list of addresses, or an object
 * with the list, each link's Cookie (same order) and the page's address.
 */
export function intakeShowBatchDownloadDialog(payload: unknown): void {
  const record = payload !== null && typeof payload === 'object' && !Array.isArray(payload) ? (payload as Record<string, unknown>) : null;
  const list = record ? record.urls : payload;
  if (!Array.isArray(list)) return;
  const cookieList = record && Array.isArray(record.cookies) ? record.cookies : [];
  const urls: string[] = [];
  const handOver: BatchHandOver = { cookies: {}, referrer: record ? (text(record.referrer) ?? null) : null };
  list.forEach((entry, index) => {
    if (typeof entry !== 'string') return;
    urls.push(entry);
    const cookies = text(cookieList[index]);
    if (cookies !== undefined && !(entry in handOver.cookies)) handOver.cookies[entry] = cookies;
  });
  if (urls.length === 0) return;
  offerIntake(null, () => {
    pendingBatchUrls.set(urls);
    pendingBatchHandOver.set(handOver);
    if (urls.length === 1) {
      // The new-download dialog takes a single address: it goes as one link would.
      pendingCookies.set(handOver.cookies[urls[0]] ?? null);
      pendingReferrer.set(handOver.referrer);
      pendingMediaInfo.set(null);
      pendingFilename.set(null);
    }
    useUiStore.getState().routeUrlIntake(urls.length);
  });
}

export type ClipboardIntake = { kind: 'readFailed'; error: Error } | { kind: 'noLinks' } | { kind: 'links'; count: number };

/**
 * The clipboard commands of the header bar, the context menu and Ctrl+V. The
 * dialog opens through its flag without raising the nonce, so an open dialog
 * keeps its contents and the links wait in the slot.
 */
export async function intakeClipboardLinks(): Promise<ClipboardIntake> {
  let content: string;
  try {
    content = await clipboard.readText();
  } catch (reason) {
    const error = reason instanceof Error ? reason : new Error(String(reason));
    console.error('[Clipboard] Failed to read the clipboard:', error.message);
    return { kind: 'readFailed', error };
  }
  const urls = extractUrlsFromText(content ?? '');
  if (urls.length === 0) return { kind: 'noLinks' };
  pendingDialogUrls.set(urls);
  const ui = useUiStore.getState();
  if (urls.length === 1) ui.setShowNewDownloadDialog(true);
  else ui.setShowBatchImportDialog(true);
  return { kind: 'links', count: urls.length };
}
