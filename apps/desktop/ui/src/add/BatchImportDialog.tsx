import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CategoryEditorDialog } from '@/categories/CategoryEditorDialog';
import { QueueDot } from '@/header/QueueRunMenu';
import { extractUrlsFromText } from '@/intake/links';
import { Button } from '@/kit/Button';
import { Switch } from '@/kit/controls';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/kit/Dialog';
import { FolderFault } from '@/kit/FolderFault';
import { Label, PathInput } from '@/kit/Input';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/kit/Select';
import { showToast } from '@/kit/toast';
import { Icon } from '@/icons/Icon';
import { formatBytes } from '@/lib/format';
import { isRelativeFolder, typedFolder } from '@/lib/folderPath';
import { translate } from '@/i18n/i18n';
import { QueueEditorDialog } from '@/queues/QueueEditorDialog';
import { useBatchImportOptionsStore } from '@/stores/batchImportOptionsStore';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { displayCategoryName } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import { isHtmlEntry, selectedBytes, selectedItems, setAllSelectable, uniqueTrimmedLines } from './batchItems';
import { BatchReviewList } from './BatchReviewList';
import { useBatchSavedNames } from './batchSavedNames';
import { browseForFolder } from './browseFolder';
import { QueueChoiceItems } from './ChoiceItems';
import { Glyph } from '@/icons/Glyph';
import { Spinner } from '@/icons/Spinner';
import { submitBatch } from './submitBatch';
import { useBatchImport } from './useBatchImport';
import { cleanTypedText, shownAddresses } from '@/lib/addressText';

const CREATE = '__create__';
const NO_CATEGORY = '__none__';

/** Adds many downloads: finds the links in pasted text, probes each, adds the chosen ones at once. */
export function BatchImportDialog() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.showBatchImportDialog);
  const nonce = useUiStore((s) => s.urlIntakeNonce);
  const categories = useCategoriesStore((s) => s.categories);
  const queues = useQueuesStore((s) => s.queues);
  const { hideHtmlPages, startImmediately, setHideHtmlPages, setStartImmediately } = useBatchImportOptionsStore();
  const batch = useBatchImport(open, nonce);
  const { step, text, list, settings } = batch;
  const [adding, setAdding] = useState(false);
  // Two clicks taken before the disabled button is drawn still add once.
  const addRunning = useRef(false);
  // Review gives the focus to the list it shows: left on the button, whose
  // place Add takes, the next Space or Enter added the whole batch.
  const reviewList = useRef<HTMLDivElement>(null);
  const focusReview = useRef(false);
  const [categoryEditorOpen, setCategoryEditorOpen] = useState(false);
  const [queueEditorOpen, setQueueEditorOpen] = useState(false);
  // An add that succeeded keeps its buttons disabled while the dialog plays
  // its way out: a second click there would add the whole batch again.
  useEffect(() => {
    if (!open) return;
    addRunning.current = false;
    setAdding(false);
  }, [open]);

  // Read again only when their inputs change: a probe answer re-renders the dialog, not the text.
  const foundUrls = useMemo(() => uniqueTrimmedLines(extractUrlsFromText(text)), [text]);
  const selected = useMemo(() => selectedItems(list.items, hideHtmlPages), [list.items, hideHtmlPages]);
  const bytes = useMemo(() => selectedBytes(list.items, hideHtmlPages), [list.items, hideHtmlPages]);
  const savedNames = useBatchSavedNames(open && step === 'review', list.items, hideHtmlPages, settings.destination);

  useLayoutEffect(() => {
    if (step !== 'review' || !focusReview.current) return;
    focusReview.current = false;
    reviewList.current?.focus();
  }, [step]);

  const review = () => {
    focusReview.current = true;
    batch.startReview(foundUrls);
  };

  const close = () => {
    batch.stopProbes();
    useUiStore.getState().setShowBatchImportDialog(false);
  };

  const add = async () => {
    const destination = typedFolder(settings.destination);
    if (!destination) {
      showToast('error', translate('toasts.chooseDestination'), { inDialog: true });
      return;
    }
    if (addRunning.current || isRelativeFolder(settings.destination)) return;
    addRunning.current = true;
    setAdding(true);
    const done = await submitBatch(
      selected,
      {
        destination,
        queueId: settings.queueId,
        categoryId: settings.categoryId,
        startImmediately,
      },
      batch.handOver.current,
    );
    if (done) {
      close();
      return;
    }
    addRunning.current = false;
    setAdding(false);
  };

  const browse = async () => {
    const folder = await browseForFolder(settings.destination);
    if (folder) batch.setSettings((s) => ({ ...s, destination: folder, destinationTouched: true }));
  };

  const hideHtml = (flag: boolean) => {
    setHideHtmlPages(flag);
    if (flag) batch.setList((current) => ({ ...current, items: current.items.map((item) => (isHtmlEntry(item) ? { ...item, checked: false } : item)) }));
  };

  return (
    <>
      <Dialog open={open} onOpenChange={(next) => (next ? useUiStore.getState().setShowBatchImportDialog(true) : close())}>
        {/* In a small window the dialog takes nearly all of it, so that the review list keeps rows enough to choose from. */}
        <DialogContent
          data-dialog="batch-import"
          className="flex h-[80vh] min-h-[min(34rem,calc(100dvh-2rem))] w-[80vw] min-w-[min(50rem,calc(100vw-2rem))] max-w-none flex-col gap-4"
        >
          <DialogHeader className="pe-8">
            <DialogTitle className="flex items-center gap-2">
              <Icon name="view-list" className="size-5" />
              {t('batchImport.title')}
            </DialogTitle>
            <DialogDescription>{step === 'input' ? t('batchImport.descInput') : t('batchImport.descReview')}</DialogDescription>
          </DialogHeader>

          {step === 'input' ? (
            <div className="flex min-h-0 flex-1 flex-col gap-2">
              <Label htmlFor="batchLinks">{t('batchImport.links')}</Label>
              <textarea
                id="batchLinks"
                value={text}
                onChange={(e) => batch.setText(cleanTypedText(e.target, shownAddresses))}
                placeholder={t('batchImport.linksPlaceholder')}
                dir="ltr"
                spellCheck={false}
                className="min-h-60 flex-1 resize-none rounded-md border border-dark-200 bg-white p-3 font-mono text-sm text-dark-800 outline-none focus:border-primary-300 focus:ring-2 focus:ring-primary-300 dark:border-dark-700 dark:bg-dark-750 dark:text-dark-100"
              />
              <p data-found-count className="text-sm text-dark-500 dark:text-dark-400">
                {t('batchImport.foundUrls', { n: foundUrls.length })}
              </p>
            </div>
          ) : (
            <div className="flex min-h-0 flex-1 flex-col gap-3">
              <div className="grid gap-3 lg:grid-cols-2">
                <div className="flex min-w-0 flex-col gap-2">
                  <Label htmlFor="batchDestination">{t('batchImport.saveTo')}</Label>
                  <div className="flex items-center gap-2">
                    <PathInput
                      id="batchDestination"
                      value={settings.destination}
                      placeholder={t('batchImport.destinationPlaceholder')}
                      onChange={(e) => batch.setSettings((s) => ({ ...s, destination: e.target.value, destinationTouched: true }))}
                    />
                    <Button variant="outline" size="icon" title={t('batchImport.browse')} aria-label={t('batchImport.browse')} onClick={() => void browse()}>
                      <Icon name="folder" className="size-5" />
                    </Button>
                  </div>
                  <FolderFault path={settings.destination} />
                </div>
                <div className="grid grid-cols-2 gap-3">
                  <div className="flex min-w-0 flex-col gap-2">
                    <Label htmlFor="batchCategory">{t('batchImport.category')}</Label>
                    <Select
                      value={settings.categoryId ?? NO_CATEGORY}
                      onValueChange={(value) => {
                        if (value === CREATE) setCategoryEditorOpen(true);
                        else batch.chooseCategory(value === NO_CATEGORY ? null : value);
                      }}
                    >
                      <SelectTrigger id="batchCategory">
                        <SelectValue placeholder={t('batchImport.selectCategory')} />
                      </SelectTrigger>
                      <SelectContent>
                        <SelectItem value={NO_CATEGORY}>{t('batchImport.noCategory')}</SelectItem>
                        <SelectItem value={CREATE}>{t('batchImport.createNew')}</SelectItem>
                        {[...categories.values()].map((c) => (
                          <SelectItem key={c.id} value={c.id}>
                            <span className="flex items-center gap-2">
                              <QueueDot color={c.color} />
                              <span dir="auto">{displayCategoryName(c)}</span>
                            </span>
                          </SelectItem>
                        ))}
                      </SelectContent>
                    </Select>
                  </div>
                  <div className="flex min-w-0 flex-col gap-2">
                    <Label htmlFor="batchQueue">{t('batchImport.queue')}</Label>
                    <Select
                      value={settings.queueId}
                      onValueChange={(value) => {
                        if (value === CREATE) setQueueEditorOpen(true);
                        else batch.setSettings((s) => ({ ...s, queueId: value }));
                      }}
                    >
                      <SelectTrigger id="batchQueue">
                        <SelectValue placeholder={t('batchImport.selectQueue')} />
                      </SelectTrigger>
                      <SelectContent>
                        <SelectItem value={CREATE}>{t('batchImport.createNew')}</SelectItem>
                        <QueueChoiceItems queues={queues} />
                      </SelectContent>
                    </Select>
                  </div>
                </div>
              </div>

              <div className="flex flex-wrap items-center justify-between gap-2">
                <div className="flex flex-wrap items-center gap-1">
                  <Button variant="ghost" size="sm" onClick={() => batch.setStep('input')}>
                    <Glyph name="arrow-back" className="size-4" />
                    {t('batchImport.editLinks')}
                  </Button>
                  <Button variant="ghost" size="sm" onClick={() => batch.setList((c) => setAllSelectable(c, true, hideHtmlPages))}>
                    {t('batchImport.selectAll')}
                  </Button>
                  <Button variant="ghost" size="sm" onClick={() => batch.setList((c) => setAllSelectable(c, false, hideHtmlPages))}>
                    {t('batchImport.selectNone')}
                  </Button>
                  <Button variant="ghost" size="sm" onClick={batch.checkAgain}>
                    <Icon name="refresh" className="size-4" />
                    {t('batchImport.reprobe')}
                  </Button>
                </div>
                <div className="flex flex-wrap items-center gap-4 text-sm text-dark-600 dark:text-dark-300">
                  <label className="flex items-center gap-2">
                    <Switch id="batchHideHtml" checked={hideHtmlPages} onCheckedChange={hideHtml} />
                    {t('batchImport.hideHtml')}
                  </label>
                  <label className="flex items-center gap-2">
                    <Switch id="batchStartImmediately" checked={startImmediately} onCheckedChange={setStartImmediately} />
                    {t('batchImport.startImmediately')}
                  </label>
                  <span data-selected-count className="tabular-nums">
                    {t('toolbar.selected', { n: selected.length })}
                    {bytes > 0 && (
                      <>
                        {' • '}
                        <span dir="ltr">{formatBytes(bytes)}</span>
                      </>
                    )}
                  </span>
                </div>
              </div>

              <BatchReviewList
                ref={reviewList}
                list={list}
                onChange={batch.setList}
                hideHtml={hideHtmlPages}
                savedNames={savedNames}
              />
            </div>
          )}

          <DialogFooter>
            <Button variant="ghost" disabled={adding} onClick={close}>
              {t('common.cancel')}
            </Button>
            {step === 'input' ? (
              <Button key="review" disabled={foundUrls.length === 0} settles settleKey={nonce} onClick={review}>
                {t('batchImport.review')}
              </Button>
            ) : (
              // A button of its own, not Review's changed: it takes no click
              // for its first second, like any that comes where another stood,
              // nor the focus, which the second click of a double click on
              // Review took from the list: the next Space added the batch.
              <Button
                key="add"
                disabled={selected.length === 0 || adding || isRelativeFolder(settings.destination)}
                settles
                settleKey={nonce}
                onMouseDown={(event) => {
                  if (event.currentTarget.hasAttribute('data-settling')) event.preventDefault();
                }}
                onClick={() => void add()}
              >
                {adding ? <Spinner /> : <Icon name="download" className="size-4" />}
                {adding ? t('batchImport.adding') : t('batchImport.addN', { n: selected.length })}
              </Button>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <CategoryEditorDialog
        open={categoryEditorOpen}
        onOpenChange={setCategoryEditorOpen}
        onCategoryCreated={(id) => batch.setSettings((s) => ({ ...s, categoryId: id }))}
      />
      <QueueEditorDialog open={queueEditorOpen} onOpenChange={setQueueEditorOpen} />
    </>
  );
}
