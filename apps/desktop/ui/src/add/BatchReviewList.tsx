import type { KeyboardEvent, MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Checkbox } from '@/kit/controls';
import { cn } from '@/kit/cn';
import { Icon } from '@/icons/Icon';
import { formatBytes } from '@/lib/format';
import {
  clickItem,
  isHtmlEntry,
  knownSize,
  shownItemName,
  spaceKey,
  toggleAll,
  type ListSelection,
} from './batchItems';
import { Spinner } from '@/icons/Spinner';

/** The review list: click, Shift+click, Space and Ctrl+A act on the checks. */
export function BatchReviewList({
  list,
  onChange,
  hideHtml,
}: {
  list: ListSelection;
  onChange: (change: (current: ListSelection) => ListSelection) => void;
  hideHtml: boolean;
}) {
  const { t } = useTranslation();
  const shown = list.items
    .map((item, index) => ({ item, index }))
    .filter(({ item }) => !(hideHtml && isHtmlEntry(item)));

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
  const onRowClick = (index: number) => (event: MouseEvent) => {
    event.preventDefault();
    onChange((current) => clickItem(current, index, event.shiftKey, hideHtml));
  };
  const remove = (url: string) => (event: MouseEvent) => {
    event.stopPropagation();
    onChange((current) => {
      const index = current.items.findIndex((item) => item.url === url);
      const items = current.items.filter((item) => item.url !== url);
      const shift = (at: number | null) => (at === null ? null : at > index ? at - 1 : at === index ? null : at);
      return { items, cursorIndex: shift(current.cursorIndex), anchorIndex: shift(current.anchorIndex) };
    });
  };

  return (
    <div
      role="listbox"
      aria-multiselectable
      aria-label={t('batchImport.links')}
      tabIndex={0}
      data-batch-list
      onKeyDown={onKeyDown}
      className="min-h-0 flex-1 overflow-y-auto rounded-md border border-dark-200 outline-none focus-visible:ring-2 focus-visible:ring-primary-700 dark:border-dark-700"
    >
      {shown.length === 0 && (
        <p className="p-6 text-center text-sm text-dark-500 dark:text-dark-400">{t('batchImport.noItems')}</p>
      )}
      {shown.map(({ item, index }) => {
        const checkedRow = item.checked && !item.error;
        return (
          <div
            key={item.url}
            role="option"
            aria-selected={checkedRow}
            data-url={item.url}
            onClick={onRowClick(index)}
            className={cn(
              'flex cursor-default items-center gap-3 border-b border-dark-100 px-3 py-2 last:border-b-0 dark:border-dark-800',
              checkedRow && 'bg-accent',
              list.cursorIndex === index && 'ring-2 ring-inset ring-primary-600',
            )}
          >
            <Checkbox
              checked={item.checked && !item.error}
              disabled={!!item.error}
              tabIndex={-1}
              aria-label={shownItemName(item)}
              onClick={(event) => event.preventDefault()}
            />
            {item.loading && <Spinner className="shrink-0 text-dark-400" />}
            <div className="flex min-w-0 flex-1 flex-col">
              <span dir="auto" className="truncate text-sm text-dark-900 dark:text-dark-100" title={item.url}>
                {shownItemName(item)}
              </span>
              {item.error ? (
                <span dir="auto" className="truncate text-xs text-danger-600" title={item.error}>
                  {item.error}
                </span>
              ) : (
                !item.loading &&
                isHtmlEntry(item) && <span className="text-xs text-dark-500 dark:text-dark-400">{t('batchImport.htmlPage')}</span>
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
              onClick={remove(item.url)}
              className="shrink-0 rounded p-1 text-dark-400 hover:text-danger-600"
            >
              <Icon name="trash" className="size-4" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
