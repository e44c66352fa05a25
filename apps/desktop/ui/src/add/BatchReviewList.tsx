import { memo, useCallback, useMemo, useRef, type KeyboardEvent, type MouseEvent, type Ref } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useTranslation } from 'react-i18next';
import { Checkbox } from '@/kit/controls';
import { cn } from '@/kit/cn';
import { useMergedRef } from '@/kit/useMergedRef';
import { Glyph } from '@/icons/Glyph';
import { Icon } from '@/icons/Icon';
import { shownAddress } from '@/lib/addressText';
import { formatBytes } from '@/lib/format';
import {
  clickItem,
  isHtmlEntry,
  knownSize,
  removeItem,
  shownItemName,
  spaceKey,
  toggleAll,
  type BatchItem,
  type ListSelection,
} from './batchItems';
import { Spinner } from '@/icons/Spinner';
import { savedLoginFor } from '@/credentials/credentialMatch';
import { leftToRight, ownName } from '@/lib/bidi';
import { shortenMiddle } from '@/lib/fileNames';
import { FileNameText } from '@/kit/FileNameText';
import type { SavedName } from './batchSavedNames';
import { useCredentialsStore } from '@/stores/credentialsStore';

export const REVIEW_ROW_ESTIMATE = 45;
export const REVIEW_ROW_OVERSCAN = 8;
/** The taken name in an entry's hint: a sentence has no markup to shorten it in its middle. */
const TAKEN_NAME_CHARACTERS = 40;

interface RowProps {
  item: BatchItem;
  /** The name the entry's file will be saved under, as the engine answered; null until it has. */
  savedAs: string | null;
  /** The name the folder already holds, when the file is numbered for it. */
  takenAs: string | null;
  /** The domain of the saved login the engine will sign this link in with, when it asks for one. */
  savedLogin: string | null;
  index: number;
  isCursor: boolean;
  onRowClick: (index: number, shift: boolean) => void;
  onRemove: (url: string) => void;
}

/**
 * One entry. Memoised on its item: a probe answer replaces one item object,
 * so only that row draws again, whatever the list's length.
 */
const ReviewRow = memo(function ReviewRow({ item, savedAs, takenAs, savedLogin, index, isCursor, onRowClick, onRemove }: RowProps) {
  const { t } = useTranslation();
  const checkedRow = item.checked && !item.error;
  const name = (!item.error && savedAs) || shownItemName(item);
  return (
    <div
      role="option"
      aria-selected={checkedRow}
      data-url={item.url}
      onClick={(event: MouseEvent) => {
        event.preventDefault();
        onRowClick(index, event.shiftKey);
      }}
      className={cn(
        'flex cursor-default items-center gap-3 border-b border-dark-100 px-3 py-2 dark:border-dark-800',
        checkedRow && 'bg-accent',
        isCursor && 'ring-2 ring-inset ring-primary-600',
      )}
    >
      <Checkbox
        checked={checkedRow}
        disabled={!!item.error}
        tabIndex={-1}
        aria-label={name}
        onClick={(event) => event.preventDefault()}
      />
      {item.loading && <Spinner stepped className="shrink-0 text-dark-400" />}
      {/* Each line at the row's start, beside the checkbox, whichever way its own text reads. */}
      <div className="flex min-w-0 flex-1 flex-col items-start">
        {/* A long name gives way in its middle, its extension in sight, as everywhere else. */}
        <FileNameText
          name={name}
          title={shownAddress(item.url)}
          data-review-name=""
          className="max-w-full text-sm text-dark-900 dark:text-dark-100"
        />
        {takenAs !== null && !item.error && (
          // Why the name differs from the link's own: the add numbers a name the folder already holds.
          <span dir="auto" data-name-taken="" className="max-w-full truncate text-xs text-dark-500 dark:text-dark-400">
            {t('batchImport.nameTaken', { name: ownName(shortenMiddle(takenAs, TAKEN_NAME_CHARACTERS)) })}
          </span>
        )}
        {item.error ? (
          <span dir="auto" className="max-w-full truncate text-xs text-danger-600" title={item.error}>
            {item.error}
          </span>
        ) : (
          !item.loading &&
          isHtmlEntry(item) && <span className="text-xs text-dark-500 dark:text-dark-400">{t('batchImport.htmlPage')}</span>
        )}
        {!item.error && item.info?.requires_auth && savedLogin !== null && (
          <span
            className="flex items-center gap-1 text-xs text-dark-500 dark:text-dark-400"
            title={t('newDownload.savedLoginHint', { domain: leftToRight(savedLogin) })}
            data-login-hint="saved"
          >
            <Icon name="key" className="size-3.5 shrink-0" />
            {t('newDownload.savedLoginUsed')}
          </span>
        )}
        {!item.error && item.info?.requires_auth && savedLogin === null && (
          // Such a link asks for a login once it runs: the review says so beforehand.
          <span className="flex items-center gap-1 text-xs text-amber-700 dark:text-amber-400" title={t('newDownload.authHint')} data-login-hint="">
            <Glyph name="shield-exclamation" className="size-3.5 shrink-0" />
            {t('newDownload.authRequired')}
          </span>
        )}
      </div>
      {!item.error && knownSize(item) !== null && (
        <span dir="ltr" className="shrink-0 text-xs text-dark-500 tabular-nums dark:text-dark-400">
          {formatBytes(knownSize(item) ?? 0)}
        </span>
      )}
      <button
        type="button"
        title={t('common.remove')}
        aria-label={t('common.remove')}
        tabIndex={-1}
        onClick={(event) => {
          event.stopPropagation();
          onRemove(item.url);
        }}
        className="shrink-0 rounded p-1 text-dark-400 hover:text-danger-600"
      >
        <Icon name="trash" className="size-4" />
      </button>
    </div>
  );
});

const takenName = (saved: SavedName | undefined) => (saved && saved.savedAs !== saved.name ? saved.name : null);

/**
 * The review list: click, Shift+click, Space and Ctrl+A act on the checks.
 * Virtualised: a thousand links draw only the rows in view.
 */
export function BatchReviewList({
  list,
  onChange,
  hideHtml,
  savedNames = null,
  ref,
}: {
  list: ListSelection;
  onChange: (change: (current: ListSelection) => ListSelection) => void;
  hideHtml: boolean;
  /** The engine's names for the entries, by address. */
  savedNames?: ReadonlyMap<string, SavedName> | null;
  ref?: Ref<HTMLDivElement>;
}) {
  const { t } = useTranslation();
  const credentials = useCredentialsStore((s) => s.credentials);
  const scrollRef = useRef<HTMLDivElement>(null);
  const listRef = useMergedRef(scrollRef, ref ?? null);
  const shown = useMemo(
    () => list.items.map((item, index) => ({ item, index })).filter(({ item }) => !(hideHtml && isHtmlEntry(item))),
    [list.items, hideHtml],
  );

  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => REVIEW_ROW_ESTIMATE,
    overscan: REVIEW_ROW_OVERSCAN,
    getItemKey: (position) => shown[position]?.item.url ?? position,
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      event.stopPropagation();
      onChange((current) => toggleAll(current, hideHtml));
    } else if (event.key === ' ' && event.target === event.currentTarget) {
      event.preventDefault();
      onChange((current) => spaceKey(current, hideHtml));
    }
  };
  const onRowClick = useCallback(
    (index: number, shift: boolean) => onChange((current) => clickItem(current, index, shift, hideHtml)),
    [onChange, hideHtml],
  );
  const onRemove = useCallback((url: string) => onChange((current) => removeItem(current, url)), [onChange]);

  return (
    <div
      ref={listRef}
      role="listbox"
      aria-multiselectable
      aria-label={t('batchImport.links')}
      tabIndex={0}
      data-batch-list
      onKeyDown={onKeyDown}
      className="min-h-0 flex-1 overflow-y-auto rounded-md border border-dark-200 outline-none focus-visible:ring-2 focus-visible:ring-primary-700 dark:border-dark-700"
    >
      {shown.length === 0 ? (
        <p className="p-6 text-center text-sm text-dark-500 dark:text-dark-400">{t('batchImport.noItems')}</p>
      ) : (
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((row) => {
            const { item, index } = shown[row.index];
            return (
              <div
                key={row.key}
                data-index={row.index}
                ref={virtualizer.measureElement}
                className="absolute inset-x-0 top-0"
                style={{ transform: `translateY(${row.start}px)` }}
              >
                <ReviewRow
                  item={item}
                  savedAs={savedNames?.get(item.url)?.savedAs ?? null}
                  takenAs={takenName(savedNames?.get(item.url))}
                  savedLogin={item.info?.requires_auth ? (savedLoginFor(credentials, item.url)?.domain ?? null) : null}
                  index={index}
                  isCursor={list.cursorIndex === index}
                  onRowClick={onRowClick}
                  onRemove={onRemove}
                />
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
