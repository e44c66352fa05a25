import { useEffect, useMemo, useState } from 'react';
import { isDesktopShell } from '@/bridge/client';
import type { FileNameQuestion } from '@/bridge/commands';
import { engine } from '@/bridge/engine';
import { isRelativeFolder } from '@/lib/folderPath';
import { isSelectable, visibleItems, type BatchItem } from './batchItems';

/** The name an entry is sent with, and the one its file will be saved under in the folder. */
export interface SavedName {
  name: string;
  savedAs: string;
}

/**
 * How long the review waits after the last change of its list or folder
 * before asking the engine again: answers of a thousand probes come in
 * every few tens of milliseconds, and each question covers the whole list.
 */
export const SAVED_NAMES_WAIT_MS = 250;

/**
 * The entries the engine is asked about, in list order: every answered,
 * shown entry without an error. Those the add would send are numbered
 * against each other as the batch's add numbers them; the others stand alone.
 */
export function savedNameQuestions(items: readonly BatchItem[], hideHtml: boolean): Array<FileNameQuestion & { url: string }> {
  return visibleItems(items, hideHtml)
    .filter((item) => !item.loading && !item.error)
    .map((item) => ({
      names: item.info?.filename ? [item.info.filename] : [],
      url: item.url,
      alone: !(item.checked && isSelectable(item, hideHtml)),
    }));
}

/**
 * The names the review's entries will be saved under, by address, as the
 * engine answers for the folder: a name the folder (or an entry before it)
 * already holds is numbered, as the add will number it.
 */
export function useBatchSavedNames(open: boolean, items: readonly BatchItem[], hideHtml: boolean, destination: string) {
  const [answer, setAnswer] = useState<{ destination: string; names: Map<string, SavedName> } | null>(null);
  // Once per change of the list: every answered probe redraws the dialog.
  const key = useMemo(
    () => JSON.stringify({ questions: open ? savedNameQuestions(items, hideHtml) : [], destination }),
    [open, items, hideHtml, destination],
  );
  const askable = key.includes('"names"') && destination !== '' && !isRelativeFolder(destination) && isDesktopShell();
  useEffect(() => {
    if (!askable) return undefined;
    let abandoned = false;
    const asked = JSON.parse(key) as { questions: Array<FileNameQuestion & { url: string }>; destination: string };
    const timer = setTimeout(() => {
      engine
        .savedFileNames(asked.questions, asked.destination)
        .then((answers) => {
          if (abandoned || !Array.isArray(answers)) return;
          const names = new Map<string, SavedName>();
          asked.questions.forEach((question, index) => {
            const saved = answers[index];
            if (saved) names.set(question.url, { name: saved.name, savedAs: saved.saved_as });
          });
          setAnswer({ destination: asked.destination, names });
        })
        .catch((error: unknown) => console.error('Failed to ask for the saved file names:', (error as Error)?.message ?? error));
    }, SAVED_NAMES_WAIT_MS);
    return () => {
      abandoned = true;
      clearTimeout(timer);
    };
  }, [key, askable]);
  // The last answer stays in view while the next is asked for: only another folder makes it wrong for every entry.
  return answer !== null && answer.destination === destination ? answer.names : null;
}
