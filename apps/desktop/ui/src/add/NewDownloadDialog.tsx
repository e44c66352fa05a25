import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/kit/Button';
import { Switch } from '@/kit/controls';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/kit/Dialog';
import { FolderFault } from '@/kit/FolderFault';
import { Label, PathInput } from '@/kit/Input';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/kit/Select';
import { Icon } from '@/icons/Icon';
import { Spinner } from '@/icons/Spinner';
import { isRelativeFolder, typedFolder } from '@/lib/folderPath';
import {
  endShownHandOver,
  giveBackToGoneBrowser,
  shownHandOver,
  shownInPlaceOfAnother,
  useHandOverBrowser,
  type HandOverEnd,
} from '@/intake/handOvers';
import { savedLoginFor } from '@/credentials/credentialMatch';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { displayCategoryName } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import { browseForFolder } from './browseFolder';
import { QueueChoiceItems } from './ChoiceItems';
import { FileCard, LoginBanner, PendingFileCard, UrlField } from './NewDownloadParts';
import { submitNewDownload } from './submitNewDownload';
import { shownFileName, submittedFileName, useCategoryChoice, useNewDownloadForm, type NewDownloadForm } from './useNewDownloadForm';

const NO_CATEGORY = '__none__';

/**
 * How long Start and Download later wait after the press, and after any
 * change of the address meanwhile. The window's shell queues key presses
 * and clicks apart, each behind its own last one: while a busy page still
 * takes the keys, a click can come before the last of them, and the
 * download would start with the address as it stood then.
 */
export const ADD_SETTLE_MS = 150;

const canAddFor = (form: NewDownloadForm) => form.url !== '' && typedFolder(form.destination) !== '' && !isRelativeFolder(form.destination);

/**
 * A press on Start or Download later leaves the focus in the field being
 * typed into: keys typed before the click that the page takes after it still
 * reach the field, where the wait above takes them in, not the button.
 */
const keepTypingFocus = (event: MouseEvent) => {
  const focused = document.activeElement;
  if (focused instanceof HTMLInputElement && event.currentTarget.closest('[role="dialog"]')?.contains(focused)) event.preventDefault();
};

/**
 * What became of the browser's hand-over the dialog shows, at the foot of
 * the fields.
 */
function HandOverNotice({ children, ...data }: { children: ReactNode; [data: `data-${string}`]: string }) {
  return (
    <div
      role="status"
      {...data}
      className="animate-in fade-in-0 flex shrink-0 gap-3 rounded-md border border-amber-400 bg-amber-100 p-3 text-sm text-amber-700 dark:bg-amber-700/15 dark:text-amber-400"
    >
      <Icon name="exclamation-circle" className="mt-0.5 size-5 shrink-0" />
      <div className="flex min-w-0 flex-col gap-2">{children}</div>
    </div>
  );
}

/**
 * Keeps the fields' height while a notice stands at their foot, so the
 * dialog does not grow: a notice coming or going moved Start 63 px, under
 * clicks aimed at it. The fields scroll instead, the notice in sight; laid
 * over them, it hid half of the folder field, which Start still uses.
 */
function useFieldsHeldForNotice(open: boolean, notice: string | null) {
  const noticeShown = notice !== null;
  const fields = useRef<HTMLDivElement>(null);
  const lastHeight = useRef<number | null>(null);
  useLayoutEffect(() => {
    const box = fields.current;
    if (!box) return;
    if (!noticeShown) {
      box.style.flex = '';
      const keep = () => {
        lastHeight.current = box.offsetHeight;
      };
      keep();
      if (typeof ResizeObserver === 'undefined') return undefined;
      const observer = new ResizeObserver(keep);
      observer.observe(box);
      return () => observer.disconnect();
    }
    // Its basis, not its height: the fields grow from a basis of 0 to their content.
    if (lastHeight.current) box.style.flex = `0 0 ${lastHeight.current}px`;
    const toFoot = () => {
      box.scrollTop = box.scrollHeight;
    };
    toFoot();
    // Another notice in its place (the browser left, then took the download
    // back) runs this again; one that wraps anew stays whole in sight too.
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(toFoot);
    for (const child of Array.from(box.children)) observer.observe(child);
    return () => observer.disconnect();
  }, [open, notice]);
  return fields;
}

/** Adds one download: probes the address, proposes a name, folder, category and queue. */
export function NewDownloadDialog() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.showNewDownloadDialog);
  const nonce = useUiStore((s) => s.urlIntakeNonce);
  const categories = useCategoriesStore((s) => s.categories);
  const queues = useQueuesStore((s) => s.queues);
  const [form, patch] = useNewDownloadForm(open, nonce);
  const credentials = useCredentialsStore((s) => s.credentials);
  // The saved login the download will send, asked once for the address field's glyph and the banner.
  const savedLogin = form.loginRequired ? savedLoginFor(credentials, form.url) : null;
  const chooseCategory = useCategoryChoice(patch);
  const category = form.categoryId ? categories.get(form.categoryId) : undefined;
  // Set from the press of Start (false) or Download later (true) until the address has settled.
  const [adding, setAdding] = useState<boolean | null>(null);
  const latest = useRef(form);
  latest.current = form;
  // A hand-over the browser took back stays in view for a moment, saying so,
  // and takes no click: one meant for it must not land on the next. It says
  // so until it has left the screen, closing included: its Start shown
  // available as it faded out invited the click.
  const withdrawn = useHandOverBrowser((s) => s.withdrawn);
  const cancelledInBrowser = useHandOverBrowser((s) => s.cancelled) && withdrawn;
  const canAdd = canAddFor(form) && !form.starting && adding === null && !withdrawn;
  // An address the server refused, or no address at all, would only fail
  // later, started now or from the queue: neither add button takes it. A
  // changed address probes again and clears the error.
  const canStart = canAdd && !form.probeError;
  // A browser holds this download until the user decides: a stray click
  // beside the dialog decides nothing, and every way out says which end.
  const handOver = open ? shownHandOver() : null;
  // In place of a dialog that has just left, a Cancel meant for that one
  // would drop this download, which the user never saw: it waits its moment
  // too. Escape, the close button and "Download in the browser" give the
  // download back, and stay at once. With no hand-over, Cancel drops nothing.
  const inPlaceOfAnother = open && handOver !== null && shownInPlaceOfAnother();
  // What the press was on, for the add that follows it.
  const pressedOn = useRef<string | null>(null);
  const browserGone = useHandOverBrowser((s) => s.gone) && handOver !== null;
  const fields = useFieldsHeldForNotice(
    open,
    withdrawn ? (cancelledInBrowser ? 'cancelled' : 'withdrawn') : browserGone ? 'gone' : null,
  );
  // Escape and the close button only dismiss the window: the browser keeps
  // the download. Only the Cancel button drops it everywhere.
  const leave = (end: HandOverEnd) => {
    if (handOver !== null) endShownHandOver(end);
    else useUiStore.getState().setShowNewDownloadDialog(false);
  };
  const close = (next: boolean) => {
    if (!next && !withdrawn) leave('given back');
  };

  // A refused stream start leaves the dialog as it was, with the reason;
  // an answer that comes after another intake refilled the dialog is not its.
  const submit = async (from: NewDownloadForm, later: boolean, on: string | null) => {
    const intake = from.probeGeneration;
    patch({ starting: true, startError: null });
    const refusal = await submitNewDownload({
      url: from.url,
      destination: typedFolder(from.destination),
      queueId: from.queueId,
      categoryId: from.categoryId,
      name: submittedFileName(from),
      shownName: shownFileName(from),
      size: from.size,
      later,
      cookies: from.cookies,
      referrer: from.referrer,
      rememberPath: from.rememberPath,
      media: from.mediaInfo,
      pressedOn: on,
    });
    patch((f) => (f.probeGeneration === intake ? { starting: false, startError: refusal } : {}));
  };

  // Once the browser holding the download has gone, the download stays with
  // it, at once; otherwise the add goes with the address as it stands once no
  // change has come for a while.
  const press = (later: boolean) => {
    if (browserGone) return giveBackToGoneBrowser();
    pressedOn.current = handOver;
    setAdding(later);
  };
  useEffect(() => {
    if (adding === null) return undefined;
    const timer = setTimeout(() => {
      setAdding(null);
      const settled = latest.current;
      if (canAddFor(settled) && !settled.probeError) void submit(settled, adding, pressedOn.current);
    }, ADD_SETTLE_MS);
    return () => clearTimeout(timer);
    // submit reads only what it is given.
  }, [adding, form.url]);
  useEffect(() => {
    if (!open || withdrawn) setAdding(null);
  }, [open, withdrawn]);

  const browse = async () => {
    const folder = await browseForFolder(form.destination);
    if (folder) patch({ destination: folder, destinationTouched: true });
  };

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent
        data-dialog="new-download"
        className="flex max-h-[88vh] max-w-[540px] flex-col gap-0 p-0"
        onInteractOutside={(event) => {
          if (handOver !== null || withdrawn) event.preventDefault();
        }}
      >
        <DialogHeader className="shrink-0 p-6 pb-4 pe-12">
          <DialogTitle>{t('menu.newDownload')}</DialogTitle>
          <DialogDescription>{t('newDownload.desc')}</DialogDescription>
        </DialogHeader>
        <div ref={fields} className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 pb-2">
          <UrlField
            form={form}
            patch={patch}
            savedLogin={savedLogin}
            settleKey={nonce}
            onEnter={() => {
              if (canStart) press(false);
            }}
          />
          {form.loginRequired && !form.probeError && <LoginBanner saved={savedLogin} />}
          {form.detectedName && !form.probeError && <FileCard form={form} patch={patch} />}
          {!form.detectedName && form.url !== '' && !form.probeError && <PendingFileCard probing={form.probing} />}
          <div className="flex flex-col gap-2">
            <Label htmlFor="newDownloadDestination" className="flex items-center gap-1.5">
              <Icon name="folder" className="size-4" />
              {t('newDownload.saveTo')}
            </Label>
            <div className="flex items-center gap-2">
              <PathInput
                id="newDownloadDestination"
                value={form.destination}
                placeholder={t('newDownload.destinationPlaceholder')}
                onChange={(e) => patch({ destination: e.target.value, destinationTouched: true })}
                className="min-w-0 flex-1"
              />
              <Button variant="outline" onClick={() => void browse()}>
                {t('newDownload.browse')}
              </Button>
            </div>
            <FolderFault path={form.destination} />
            {form.destinationTouched && form.categoryId && (
              <label className="flex items-center gap-2 text-sm text-dark-600 dark:text-dark-300">
                <Switch
                  id="newDownloadRememberPath"
                  checked={form.rememberPath}
                  onCheckedChange={(checked) => patch({ rememberPath: checked })}
                />
                <Icon name="download" className="size-4" />
                <span>{t('newDownload.rememberPath', { category: category ? category.name : t('newDownload.thisCategory') })}</span>
              </label>
            )}
          </div>
          <div className="grid grid-cols-2 gap-4">
            <div className="flex min-w-0 flex-col gap-2">
              <Label htmlFor="newDownloadCategory" className="flex items-center gap-1.5">
                <Icon name="tag" className="size-4" />
                {t('newDownload.category')}
                {form.categoryId && !form.categoryPicked && <span className="font-normal text-dark-500">{t('newDownload.autoDetected')}</span>}
              </Label>
              <Select
                value={form.categoryId ?? NO_CATEGORY}
                onValueChange={(value) => chooseCategory(value === NO_CATEGORY ? null : value)}
              >
                <SelectTrigger id="newDownloadCategory">
                  <SelectValue placeholder={t('newDownload.selectCategory')} />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value={NO_CATEGORY}>{t('newDownload.noCategory')}</SelectItem>
                  {[...categories.values()].map((c) => (
                    <SelectItem key={c.id} value={c.id}>
                      <span className="flex items-center gap-2">
                        <span aria-hidden className="size-2 rounded-full bg-dark-400" />
                        <span dir="auto">{displayCategoryName(c)}</span>
                      </span>
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="flex min-w-0 flex-col gap-2">
              <Label htmlFor="newDownloadQueue">{t('newDownload.queue')}</Label>
              <Select value={form.queueId} onValueChange={(queueId) => patch({ queueId })}>
                <SelectTrigger id="newDownloadQueue">
                  <SelectValue placeholder={t('newDownload.selectQueue')} />
                </SelectTrigger>
                <SelectContent>
                  <QueueChoiceItems queues={queues} />
                </SelectContent>
              </Select>
            </div>
          </div>
          {browserGone && !withdrawn && (
            <HandOverNotice data-browser-gone="">
              <p className="font-medium">{t('newDownload.browserGone')}</p>
              <p>{t('newDownload.browserGoneDesc')}</p>
            </HandOverNotice>
          )}
          {withdrawn && (
            <HandOverNotice data-hand-over-withdrawn={cancelledInBrowser ? 'cancelled' : ''}>
              <p className="font-medium">
                {t(cancelledInBrowser ? 'newDownload.handOverCancelledInBrowser' : 'newDownload.handOverWithdrawn')}
              </p>
            </HandOverNotice>
          )}
        </div>
        <DialogFooter className="shrink-0 gap-2 p-6 pt-4 sm:flex-wrap">
          {(handOver !== null || withdrawn) && (
            // A line of its own: beside the three usual actions it would not fit the dialog's width.
            <div className="flex sm:basis-full">
              <Button
                variant="outline"
                className="px-3"
                data-action="download-in-browser"
                disabled={withdrawn}
                title={t('newDownload.downloadInBrowserTitle')}
                onClick={() => endShownHandOver('given back')}
              >
                <Icon name="globe-alt" className="size-4" />
                {t('newDownload.downloadInBrowser')}
              </Button>
            </div>
          )}
          <Button
            variant="ghost"
            className="px-3"
            disabled={withdrawn}
            settles={inPlaceOfAnother}
            settleKey={nonce}
            onClick={() => leave('cancelled')}
          >
            {t('common.cancel')}
          </Button>

          <Button
            variant="secondary"
            className="px-3"
            disabled={!canStart}
            settles
            settleKey={nonce}
            title={t('newDownload.downloadLaterTitle')}
            onMouseDown={keepTypingFocus}
            onClick={() => press(true)}
          >
            <Icon name="clock" className="size-4" />
            {t('newDownload.downloadLater')}
          </Button>
          <Button
            className="px-3"
            data-action="start"
            disabled={!canStart}
            settles
            settleKey={nonce}
            onMouseDown={keepTypingFocus}
            onClick={() => press(false)}
          >
            {form.starting ? <Spinner className="size-4" /> : <Icon name="download" className="size-4" />}
            {t('newDownload.startDownload')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
