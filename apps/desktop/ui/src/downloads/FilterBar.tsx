import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { categoryIconName } from '@/icons/categoryIcons';
import { Icon, type IconName } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { Select, SelectContent, SelectItem, SelectTrigger } from '@/kit/Select';
import { categoryList, useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore, type DownloadFilter, type SortKey } from '@/stores/downloadsStore';
import { displayCategoryName, displayQueueName } from '@/stores/folders';
import { queueList, useQueuesStore } from '@/stores/queuesStore';

export const STATUS_OPTIONS: readonly DownloadFilter[] = ['all', 'active', 'completed', 'paused', 'queued', 'failed'];
export const SORT_OPTIONS: readonly SortKey[] = ['date', 'name', 'size', 'progress', 'status'];

const triggerClasses = 'h-9 w-auto min-w-24 shrink-0 px-3 text-xs';

/** `own`: the text is a name the user gave. */
function TriggerText({ icon, text, colour, own }: { icon?: IconName | null; text: string; colour?: string; own?: boolean }) {
  return (
    <span className="flex items-center gap-2" style={colour ? { color: colour } : undefined}>
      {icon && <Icon name={icon} className="size-4" />}
      <span dir={own ? 'auto' : undefined} className="truncate">
        {text}
      </span>
    </span>
  );
}

/** Narrows the list by status, queue and category, sorts it, and searches it. */
export function FilterBar() {
  const { t } = useTranslation();
  const { filter, searchQuery, sortBy, sortOrder } = useDownloadsStore(
    useShallow((s) => ({ filter: s.filter, searchQuery: s.searchQuery, sortBy: s.sortBy, sortOrder: s.sortOrder })),
  );
  const queues = useQueuesStore(useShallow(queueList));
  const queueId = useQueuesStore((s) => s.selectedQueueId);
  const categories = useCategoriesStore(useShallow(categoryList));
  const categoryId = useCategoriesStore((s) => s.selectedCategoryId);
  const downloads = useDownloadsStore.getState;
  const queue = queues.find((q) => q.id === queueId);
  const category = categories.find((c) => c.id === categoryId);
  const narrowed = filter !== 'all' || queueId !== null || categoryId !== null || searchQuery !== '';
  const clear = () => {
    downloads().setFilter('all');
    downloads().setSearchQuery('');
    useQueuesStore.getState().setSelectedQueue(null);
    useCategoriesStore.getState().setSelectedCategory(null);
  };
  return (
    <div className="flex flex-wrap items-center gap-2 border-b px-3 py-2" data-filter-bar="">
      <Select value={filter} onValueChange={(v) => downloads().setFilter(v as DownloadFilter)}>
        <SelectTrigger className={triggerClasses} data-filter-select="status">
          <TriggerText icon={filter === 'all' ? 'filter' : null} text={t(`filters.${filter}`)} />
        </SelectTrigger>
        <SelectContent>
          {STATUS_OPTIONS.map((value) => (
            <SelectItem key={value} value={value}>
              {t(`filters.${value}`)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <Select
        value={queueId ?? 'all'}
        onValueChange={(v) => useQueuesStore.getState().setSelectedQueue(v === 'all' ? null : v)}
      >
        <SelectTrigger className={triggerClasses} data-filter-select="queue">
          {queue ? (
            <TriggerText text={displayQueueName(queue)} colour={queue.color} own />
          ) : (
            <TriggerText icon="collection" text={t('filterBar.allQueues')} />
          )}
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="all">{t('filterBar.allQueues')}</SelectItem>
          {queues.map((q) => (
            <SelectItem key={q.id} value={q.id}>
              <span dir="auto">{displayQueueName(q)}</span>
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <Select
        value={categoryId ?? 'all'}
        onValueChange={(v) => useCategoriesStore.getState().setSelectedCategory(v === 'all' ? null : v)}
      >
        <SelectTrigger className={triggerClasses} data-filter-select="category">
          {category ? (
            <TriggerText text={displayCategoryName(category)} colour={category.color} own />
          ) : (
            <TriggerText icon="folder" text={t('sidebar.allCategories')} />
          )}
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="all">{t('sidebar.allCategories')}</SelectItem>
          {categories.map((c) => (
            <SelectItem key={c.id} value={c.id}>
              <span className="flex items-center gap-2">
                <Icon name={categoryIconName(c.icon || c.id, c.name)} className="size-4" />
                <span dir="auto">{displayCategoryName(c)}</span>
              </span>
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      {narrowed && (
        <Button variant="ghost" size="sm" onClick={clear} data-filter-clear="">
          <Icon name="x" className="size-4" />
          {t('common.clear')}
        </Button>
      )}
      <div className="flex-1" />
      <Select value={sortBy} onValueChange={(v) => downloads().setSortBy(v as SortKey)}>
        <SelectTrigger className={triggerClasses} data-filter-select="sort">
          <TriggerText icon="switch-vertical" text={t(`sort.${sortBy}`)} />
        </SelectTrigger>
        <SelectContent>
          {SORT_OPTIONS.map((value) => (
            <SelectItem key={value} value={value}>
              {t(`sort.${value}`)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <Button
        variant="outline"
        size="icon"
        title={t(sortOrder === 'asc' ? 'sort.ascending' : 'sort.descending')}
        aria-label={t(sortOrder === 'asc' ? 'sort.ascending' : 'sort.descending')}
        onClick={() => downloads().setSortOrder(sortOrder === 'asc' ? 'desc' : 'asc')}
        data-sort-order={sortOrder}
      >
        <Icon name={sortOrder === 'asc' ? 'sort-ascending' : 'sort-descending'} className="size-4" />
      </Button>
      <div className="relative w-40 xl:w-56">
        <Icon name="search" className="pointer-events-none absolute start-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
        <Input
          value={searchQuery}
          onChange={(e) => downloads().setSearchQuery(e.target.value)}
          placeholder={t('common.searchPlaceholder')}
          className="ps-8"
          data-search=""
        />
      </div>
    </div>
  );
}
