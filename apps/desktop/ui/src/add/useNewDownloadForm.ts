import { useEffect, useRef, useState } from 'react';
import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { cleanFileName } from '@/lib/fileNames';
import { pendingBatchUrls, pendingCookies, pendingDialogUrls, pendingFilename, pendingMediaInfo, pendingReferrer } from '@/intake/slots';
import { categoryDownloadFolder, categoryForFileName, defaultDownloadFolder } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { NIL_UUID, type MediaIntakeInfo } from '@/types';
import { isStreamingAddress, isStreamingProbe, proposedName } from './streamingName';

export const PROBE_DEBOUNCE_MS = 500;

export interface NewDownloadForm {
  url: string;
  destination: string;
  queueId: string;
  categoryId: string | null;
  /** The user chose the category in the list: no probe answer changes it, and it is not "detected". */
  categoryPicked: boolean;
  detectedName: string;
  customName: string;
  customNameSet: boolean;
  renameOpen: boolean;
  size: number | null;
  probing: boolean;
  probeError: string | null;
  loginRequired: boolean;
  rememberPath: boolean;
  destinationTouched: boolean;
  probeGeneration: number;
  cookies: string | null;
  /** The page a browser handed a plain address over from; sent as Referer by the probe and the download. */
  referrer: string | null;
  /** The name the browser chose for the address it handed over; it wins over the probe's. */
  browserName: { url: string; name: string } | null;
  mediaInfo: MediaIntakeInfo | null;
  /** A stream's start is being asked for: the dialog waits for the engine's answer. */
  starting: boolean;
  /** Why the engine refused the last start of this address, shown under it. */
  startError: string | null;
}

const INITIAL: NewDownloadForm = {
  url: '',
  destination: '',
  queueId: NIL_UUID,
  categoryId: null,
  categoryPicked: false,
  detectedName: '',
  customName: '',
  customNameSet: false,
  renameOpen: false,
  size: null,
  probing: false,
  probeError: null,
  loginRequired: false,
  rememberPath: false,
  destinationTouched: false,
  probeGeneration: 0,
  cookies: null,
  referrer: null,
  browserName: null,
  mediaInfo: null,
  starting: false,
  startError: null,
};

export type Patch = (change: Partial<NewDownloadForm> | ((form: NewDownloadForm) => Partial<NewDownloadForm>)) => void;

/**
 * The shown file name: the user's when they typed one, as the engine will
 * save it (trimmed, cut, its forbidden characters as "_"), else the probe's.
 * A typed name the rules leave nothing of gives way to the probe's.
 */
export function shownFileName(form: Pick<NewDownloadForm, 'customName' | 'customNameSet' | 'detectedName'>): string {
  const typed = form.customNameSet ? cleanFileName(form.customName) : null;
  return typed ?? form.detectedName;
}

/**
 * The name Start stores: the shown one, or, before the probe has answered
 * (a Start pressed as the dialog opens), the name the browser chose.
 */
export function submittedFileName(
  form: Pick<NewDownloadForm, 'customName' | 'customNameSet' | 'detectedName' | 'browserName' | 'url'>,
): string {
  const shown = shownFileName(form);
  if (shown !== '') return shown;
  return form.browserName?.url === form.url ? form.browserName.name : '';
}

/**
 * What a probe of another address found no longer holds once the address
 * changes: its name and size would otherwise travel with the new address.
 * A name the user typed stays theirs.
 */
function forgetEarlierAddress(form: NewDownloadForm): Partial<NewDownloadForm> {
  return { detectedName: '', size: null, startError: null, ...(form.customNameSet ? {} : { customName: '' }) };
}

/** The dialog's state with its re-initialisation, probing and category detection. */
export function useNewDownloadForm(open: boolean, intakeNonce: number): [NewDownloadForm, Patch] {
  const [form, setForm] = useState<NewDownloadForm>(INITIAL);
  const patch: Patch = (change) =>
    setForm((current) => {
      const next = { ...current, ...(typeof change === 'function' ? change(current) : change) };
      return next.url === current.url ? next : { ...next, ...forgetEarlierAddress(next) };
    });
  const lastIntakeNonce = useRef('');
  const folderRequest = useRef(0);

  // Each answer for an address detects its category again, unless the user
  // chose one: a category and folder found for another kind of file do not
  // stay with this one.
  const detectCategory = (name: string) => {
    const found = name ? categoryForFileName(name) : null;
    patch((f) => (f.categoryPicked ? {} : { categoryId: found?.id ?? null }));
    const request = ++folderRequest.current;
    void categoryDownloadFolder(found?.id ?? null).then((folder) => {
      if (request === folderRequest.current) patch((f) => (f.destinationTouched || f.categoryPicked ? {} : { destination: folder }));
    });
  };

  useEffect(() => {
    if (!open) {
      lastIntakeNonce.current = '';
      return;
    }
    if (String(intakeNonce) === lastIntakeNonce.current) return;
    lastIntakeNonce.current = String(intakeNonce);
    const dialogUrls = pendingDialogUrls.take();
    const batchUrls = pendingBatchUrls.take();
    const urls = dialogUrls.length > 0 ? dialogUrls : batchUrls;
    const cookies = pendingCookies.take();
    const referrer = pendingReferrer.take();
    const mediaInfo = pendingMediaInfo.take();
    const filename = pendingFilename.take();
    const selectedQueueId = useQueuesStore.getState().selectedQueueId;
    patch((f) => ({
      url: urls[0] ?? '',
      cookies,
      referrer,
      mediaInfo,
      browserName: filename && urls[0] ? { url: urls[0], name: filename } : null,
      detectedName: '',
      customName: '',
      customNameSet: false,
      renameOpen: false,
      size: null,
      probeError: null,
      starting: false,
      startError: null,
      categoryId: null,
      categoryPicked: false,
      rememberPath: false,
      destinationTouched: false,
      probeGeneration: f.probeGeneration + 1,
      queueId: selectedQueueId ?? NIL_UUID,
    }));
    const request = ++folderRequest.current;
    void defaultDownloadFolder().then((folder) => {
      if (request === folderRequest.current) patch({ destination: folder });
    });
  }, [open, intakeNonce]);

  const { url, probeGeneration, mediaInfo, referrer, cookies, browserName } = form;
  useEffect(() => {
    if (!open) return undefined;
    if (url === '') {
      patch({ detectedName: '', size: null, probeError: null, loginRequired: false });
      return undefined;
    }
    if (!isDesktopShell()) return undefined;
    let abandoned = false;
    const handedName = browserName?.url === url ? browserName.name : null;
    const timer = setTimeout(async () => {
      patch({ probing: true, probeError: null, loginRequired: false });
      try {
        // A stream's page comes with its media, and its playlist is probed with it too.
        const handOver = { referrer: referrer ?? mediaInfo?.referrer ?? null, cookies };
        const [result] = (await engine.probeLinks([url], handOver)) ?? [];
        if (abandoned) return;
        if (result?.error) {
          // The browser's name still names the file the browser was fetching.
          const kept = handedName ?? '';
          patch((f) => ({
            probeError: result.error,
            detectedName: kept,
            ...(f.customNameSet ? {} : { customName: kept }),
            size: null,
            loginRequired: false,
            probing: false,
          }));
          detectCategory(kept);
          return;
        }
        // Named as the engine saves it: an address it takes as a stream too.
        const name = result ? proposedName(result.filename ?? '', handedName, mediaInfo, url, isStreamingAddress(url)) : '';
        // A playlist's or manifest's own size says nothing about the video.
        const streaming = result !== undefined && isStreamingProbe(result, mediaInfo);
        patch((f) => ({
          detectedName: name,
          ...(f.customNameSet ? {} : { customName: name }),
          size: streaming ? null : (result?.size ?? null),
          probeError: null,
          loginRequired: result?.requires_auth ?? false,
          probing: false,
        }));
        detectCategory(name);
      } catch (error) {
        if (abandoned) return;
        const message = error instanceof Error && error.message ? error.message : translate('newDownload.probeFailed');
        patch({ probeError: message, probing: false });
      }
    }, PROBE_DEBOUNCE_MS);
    return () => {
      abandoned = true;
      clearTimeout(timer);
      patch((f) => (f.probing ? { probing: false } : {}));
    };
  }, [open, url, probeGeneration, mediaInfo, referrer, cookies, browserName]);

  return [form, patch];
}

/** Choosing in the category list; the destination follows unless the user set it. */
export function useCategoryChoice(patch: Patch) {
  const request = useRef(0);
  return (categoryId: string | null) => {
    patch({ categoryId, categoryPicked: true });
    const mine = ++request.current;
    void categoryDownloadFolder(categoryId).then((folder) => {
      if (mine === request.current) patch((f) => (f.destinationTouched ? {} : { destination: folder }));
    });
  };
}
