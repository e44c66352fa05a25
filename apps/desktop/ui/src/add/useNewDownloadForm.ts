import { useEffect, useRef, useState } from 'react';
import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { cleanFileName } from '@/lib/fileNames';
import { isRelativeFolder } from '@/lib/folderPath';
import { pendingBatchUrls, pendingCookies, pendingDialogUrls, pendingFilename, pendingMediaInfo, pendingReferrer } from '@/intake/slots';
import { categoryDownloadFolder, categoryForFileName, defaultDownloadFolder } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { NIL_UUID, type MediaIntakeInfo } from '@/types';
import { urlDisplayName } from './batchItems';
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
  /** The engine's answer for the names and folder of `key` (savedNameKey): what Start sends and what the file is saved as. */
  savedName: { key: string; name: string; savedAs: string } | null;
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
  savedName: null,
};

export type Patch = (change: Partial<NewDownloadForm> | ((form: NewDownloadForm) => Partial<NewDownloadForm>)) => void;

type NameFields = Pick<NewDownloadForm, 'customName' | 'customNameSet' | 'detectedName' | 'browserName' | 'url' | 'destination' | 'savedName'>;

/**
 * A name offered for the address as the engine saves it: its rules' name,
 * else, when they leave nothing of it (".."), the address's own.
 */
export function cleanOfferedName(name: string, url: string): string {
  return name === '' ? '' : (cleanFileName(name) ?? urlDisplayName(url));
}

/** The names Start would send, best first: the user's, the proposed one, the browser's before the probe has answered. */
function offeredNames(form: NameFields): string[] {
  const handed = form.browserName?.url === form.url ? form.browserName.name : '';
  return [form.customNameSet ? form.customName : '', form.detectedName, handed].filter((name) => name.trim() !== '');
}

/** What the engine is asked about the name, as one text; null when there is nothing to ask. */
export function savedNameKey(form: NameFields): string | null {
  const names = offeredNames(form);
  if (names.length === 0 || form.url === '' || form.destination === '' || isRelativeFolder(form.destination)) return null;
  return JSON.stringify({ names, url: form.url, destination: form.destination });
}

/** The engine's answer when it is for the names and folder the dialog holds now. */
function currentSavedName(form: NameFields) {
  return form.savedName !== null && form.savedName.key === savedNameKey(form) ? form.savedName : null;
}

/**
 * The name Start sends, as the engine's rules make it: the user's when they
 * typed one that leaves a name, else the proposed one (a browser's, the
 * probe's), else the address's own.
 */
function offeredName(form: NameFields): string {
  const answered = currentSavedName(form);
  if (answered) return answered.name;
  const typed = form.customNameSet ? cleanFileName(form.customName) : null;
  if (typed) return typed;
  const [proposed = ''] = offeredNames({ ...form, customNameSet: false });
  return cleanOfferedName(proposed, form.url);
}

/**
 * The shown file name: the one the file will be saved under, as the engine
 * answered for this folder (numbered when the folder already holds the
 * name), else, until it has, the name Start sends.
 */
export function shownFileName(form: NameFields): string {
  return currentSavedName(form)?.savedAs ?? offeredName(form);
}

/** The name Start stores, free of its folder by the engine's own choice. */
export function submittedFileName(form: NameFields): string {
  return offeredName(form);
}

/** The name the folder already holds, and the one the file will take instead; null while it is free. */
export function takenName(form: NameFields): { name: string; savedAs: string } | null {
  const answered = currentSavedName(form);
  return answered && answered.savedAs !== answered.name ? answered : null;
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
          const kept = cleanOfferedName(handedName ?? '', url);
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
        // As the engine saves it: a browser's "../../evil.sh" reads "evil.sh".
        const proposed = result ? proposedName(result.filename ?? '', handedName, mediaInfo, url, isStreamingAddress(url)) : '';
        const name = cleanOfferedName(proposed, url);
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

  // The engine's answer for the name and folder shown: the name its rules
  // leave, and the one a folder that holds it already numbers.
  const key = savedNameKey(form);
  useEffect(() => {
    if (!open || key === null || !isDesktopShell()) return undefined;
    let abandoned = false;
    const { names, url: address, destination } = JSON.parse(key) as { names: string[]; url: string; destination: string };
    engine
      .savedFileNames([{ names, url: address }], destination)
      .then(([answer]) => {
        if (!abandoned && answer) patch({ savedName: { key, name: answer.name, savedAs: answer.saved_as } });
      })
      .catch((error: unknown) => console.error('Failed to ask for the saved file name:', (error as Error)?.message ?? error));
    return () => {
      abandoned = true;
    };
  }, [open, key]);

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
