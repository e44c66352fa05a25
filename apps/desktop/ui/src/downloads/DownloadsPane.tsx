import { useMemo, useRef, type MouseEvent } from 'react';
import { useHeldUnderCover } from '@/kit/pageCover';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore, useVisibleDownloads } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Download } from '@/types';
import { DownloadList } from './DownloadList';
import { EmptyDownloadsView } from './EmptyDownloadsView';
import { FilterBar } from './FilterBar';
import { judgeContextTarget, PANE_MENU_ENTRIES, useContextMenu } from './PageContextMenu';
import { SelectionBar } from './SelectionBar';
import { keepIfShallowEqual, narrowDownloads } from './shownDownloads';

function useShownDownloads(): Download[] {
  // Under a dialog the rows hold what they showed and catch up when it is gone.
  const visible = useHeldUnderCover(useVisibleDownloads());
  const queueId = useQueuesStore((s) => s.selectedQueueId);
  const categoryId = useCategoriesStore((s) => s.selectedCategoryId);
  const categories = useCategoriesStore((s) => s.categories);
  const last = useRef<Download[] | null>(null);
  return useMemo(() => {
    last.current = keepIfShallowEqual(last.current, narrowDownloads(visible, queueId, categoryId));
    return last.current;
    // The category map is an input too: a removed category changes what the pane shows.
  }, [visible, queueId, categoryId, categories]);
}

/** The right-hand pane: the two bars, then the list or an empty view; the page's own right-click menu opens here. */
export function DownloadsPane() {
  const shown = useShownDownloads();
  const hasAny = useDownloadsStore((s) => s.downloads.size > 0);
  const menu = useContextMenu();
  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    if (judgeContextTarget(event.currentTarget, event.target) !== 'open') {
      menu.hide();
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    menu.show(event.clientX, event.clientY, PANE_MENU_ENTRIES);
  };
  return (
    <div className="flex h-full min-h-0 flex-col" data-context-menu-area="" data-downloads-pane="" onContextMenu={onContextMenu}>
      <FilterBar />
      <SelectionBar />
      <div className="min-h-0 flex-1">
        {shown.length > 0 ? <DownloadList downloads={shown} /> : <EmptyDownloadsView hasAnyDownloads={hasAny} />}
      </div>
    </div>
  );
}
