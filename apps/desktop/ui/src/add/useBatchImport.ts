import { useEffect, useRef, useState } from 'react';
import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { pendingBatchHandOver, pendingBatchUrls, pendingDialogUrls, type BatchHandOver } from '@/intake/slots';
import { categoryDownloadFolder, defaultDownloadFolder } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { shownAddresses } from '@/lib/addressText';
import { NIL_UUID } from '@/types';
import { changeItems, namedAfterFinalAddress, newItem, uniqueTrimmedLines, type BatchItem, type ItemChange, type ListSelection } from './batchItems';

export interface BatchSettings {
  destination: string;
  destinationTouched: boolean;
  queueId: string;
  categoryId: string | null;
}

const EMPTY_LIST: ListSelection = { items: [], cursorIndex: null, anchorIndex: null };

/**
 * Probe answers that come quicker than this are drawn together. Each drawing
 * of the dialog took the page's one thread for some milliseconds, and the
 * next probe's answer waited behind it: with a thousand downloads running,
 * whose progress takes that thread too, a review of a thousand links took
 * twice as long as without them. Nobody sees a row show its answer a few
 * tens of milliseconds later.
 */
export const ANSWER_DRAW_MS = 50;

function answered(item: BatchItem, change: Partial<BatchItem>): BatchItem {
  return { ...item, loading: false, ...change };
}

/** The dialog's state: steps, the review list with its one-at-a-time probes, and the choices. */
export function useBatchImport(open: boolean, intakeNonce: number) {
  const [step, setStep] = useState<'input' | 'review'>('input');
  const [text, setText] = useState('');
  const [list, setList] = useState<ListSelection>(EMPTY_LIST);
  const [settings, setSettings] = useState<BatchSettings>({
    destination: '',
    destinationTouched: false,
    queueId: NIL_UUID,
    categoryId: null,
  });
  const probeRun = useRef(0);
  // Each handed-over link's Cookie and the page's address: its probe and its download send them.
  const handOver = useRef<BatchHandOver>({ cookies: {}, referrer: null });
  const lastIntakeNonce = useRef('');
  const folderRequest = useRef(0);

  const waiting = useRef<ItemChange[]>([]);
  const drawTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastDrawn = useRef(Number.NEGATIVE_INFINITY);

  // A new list or a closed dialog: answers of the run before are no longer wanted.
  const dropAnswers = () => {
    if (drawTimer.current !== null) clearTimeout(drawTimer.current);
    drawTimer.current = null;
    waiting.current = [];
  };
  // Only the answered entries become new objects: the review list draws those rows alone again.
  const drawAnswers = () => {
    const changes = waiting.current;
    dropAnswers();
    if (changes.length === 0) return;
    lastDrawn.current = Date.now();
    setList((current) => changeItems(current, changes));
  };
  useEffect(() => dropAnswers, []);

  // The first answer after a quiet spell shows at once, the ones that follow within `ANSWER_DRAW_MS` together.
  const updateItem = (url: string, change: (item: BatchItem) => BatchItem) => {
    waiting.current.push([url, change]);
    if (drawTimer.current !== null) return;
    // Bounded: a clock set back must not hold the answers.
    const wait = Math.min(ANSWER_DRAW_MS, lastDrawn.current + ANSWER_DRAW_MS - Date.now());
    if (wait <= 0) drawAnswers();
    else drawTimer.current = setTimeout(drawAnswers, wait);
  };

  const probeInTurn = async (urls: readonly string[], run: number) => {
    for (const url of urls) {
      if (probeRun.current !== run) return;
      if (!isDesktopShell()) {
        updateItem(url, (item) => answered(item, {}));
        continue;
      }
      try {
        const results = await engine.probeLinks([url], {
          referrer: handOver.current.referrer,
          cookies: handOver.current.cookies[url] ?? null,
        });
        if (probeRun.current !== run) return;
        const probed = (Array.isArray(results) ? results[0] : undefined) ?? null;
        const info = probed && namedAfterFinalAddress(url, probed);
        const error = info?.error || null;
        updateItem(url, (item) => answered(item, { info, error, checked: error ? false : item.checked }));
      } catch (reason) {
        if (probeRun.current !== run) return;
        const message = reason instanceof Error && reason.message ? reason.message : translate('batchImport.probeFailed');
        updateItem(url, (item) => answered(item, { info: null, error: message, checked: false }));
      }
    }
    // The last answers show without waiting for their turn.
    if (probeRun.current === run) drawAnswers();
  };

  const startReview = (urls: readonly string[]) => {
    const run = ++probeRun.current;
    dropAnswers();
    setList({ items: urls.map(newItem), cursorIndex: urls.length > 0 ? 0 : null, anchorIndex: null });
    setStep('review');
    void probeInTurn(urls, run);
  };

  const checkAgain = () => {
    const urls = list.items.map((item) => item.url);
    const run = ++probeRun.current;
    dropAnswers();
    setList((current) => ({ ...current, items: current.items.map((item) => newItem(item.url)) }));
    void probeInTurn(urls, run);
  };

  const stopProbes = () => {
    probeRun.current += 1;
    dropAnswers();
  };

  const chooseCategory = (categoryId: string | null) => {
    setSettings((s) => ({ ...s, categoryId }));
    const request = ++folderRequest.current;
    void categoryDownloadFolder(categoryId).then((folder) => {
      if (request === folderRequest.current) setSettings((s) => (s.destinationTouched ? s : { ...s, destination: folder }));
    });
  };

  useEffect(() => {
    if (!open) {
      lastIntakeNonce.current = '';
      return;
    }
    if (String(intakeNonce) === lastIntakeNonce.current) return;
    lastIntakeNonce.current = String(intakeNonce);
    const selectedQueueId = useQueuesStore.getState().selectedQueueId;
    setSettings((s) => ({ ...s, queueId: selectedQueueId ?? NIL_UUID, categoryId: null, destinationTouched: false }));
    const request = ++folderRequest.current;
    defaultDownloadFolder()
      .catch(() => '')
      .then((folder) => {
        if (request === folderRequest.current) setSettings((s) => ({ ...s, destination: folder }));
      });
    const dialogUrls = pendingDialogUrls.take();
    const batchUrls = pendingBatchUrls.take();
    handOver.current = pendingBatchHandOver.take();
    const urls = uniqueTrimmedLines(dialogUrls.length > 0 ? dialogUrls : batchUrls);
    if (urls.length > 0) {
      setText(shownAddresses(urls.join('\n')));
      startReview(urls);
    } else {
      stopProbes();
      setText('');
      setList(EMPTY_LIST);
      setStep('input');
    }
    // startReview and stopProbes only touch refs and setters.
  }, [open, intakeNonce]);

  return { step, setStep, text, setText, list, setList, settings, setSettings, startReview, checkAgain, stopProbes, chooseCategory, handOver };
}
