import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { idsOf, placeOf } from '@/lib/listIndex';
import type { Download } from '@/types';
import { DownloadRow } from './DownloadRow';
import { RemoveDownloadDialog } from './RemoveDownloadDialog';
import { handleListKey, isFromTextField } from './listKeys';
import { removeWithToasts } from './rowActions';
import { useDragBox } from './useDragBox';

export const ROW_ESTIMATE = 84;
export const ROW_OVERSCAN = 5;
export const ROW_GAP = 6;
export const LIST_PADDING = 8;

/** The shown downloads, virtualised, with the keyboard and rubber-band rules of focus and selection. */
export function DownloadList({ downloads }: { downloads: Download[] }) {
  const listRef = useRef<HTMLDivElement>(null);
  const focusedId = useDownloadsStore((s) => s.focusedId);
  const [removeTarget, setRemoveTarget] = useState<Download | null>(null);
  const [removeOpen, setRemoveOpen] = useState(false);
  const shown = useRef(downloads);
  shown.current = downloads;

  const virtualizer = useVirtualizer({
    count: downloads.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => ROW_ESTIMATE,
    overscan: ROW_OVERSCAN,
    gap: ROW_GAP,
    paddingStart: LIST_PADDING,
    paddingEnd: LIST_PADDING,
    getItemKey: (index) => downloads[index]?.id ?? index,
  });

  const focusedIndex = placeOf(idsOf(downloads), focusedId);
  useEffect(() => {
    if (focusedIndex >= 0) virtualizer.scrollToIndex(focusedIndex, { align: 'auto' });
  }, [focusedIndex, virtualizer]);

  const measure = useCallback(
    () => ({ rows: virtualizer.measurementsCache, total: virtualizer.getTotalSize() }),
    [virtualizer],
  );
  const ids = useCallback(() => idsOf(shown.current), []);
  const { box, handlers } = useDragBox({ listRef, measure, ids });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys from menus and dialogs drawn elsewhere bubble here through React; they are not ours.
    if (!listRef.current?.contains(event.target as Node) || isFromTextField(event.target)) return;
    const result = handleListKey(event, ids(), useDownloadsStore.getState());
    if (!result.handled) return;
    event.preventDefault();
    event.stopPropagation();
    if (result.removeId) {
      const record = useDownloadsStore.getState().downloads.get(result.removeId);
      if (!record) return;
      setRemoveTarget(record);
      setRemoveOpen(true);
    }
  };

  return (
    <div
      ref={listRef}
      tabIndex={0}
      data-download-list=""
      onKeyDown={onKeyDown}
      {...handlers}
      className="relative h-full min-h-0 overflow-y-auto outline-none select-none"
    >
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const download = downloads[item.index];
          return (
            <div
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              className="absolute inset-x-2 top-0"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              <DownloadRow download={download} isFocused={download.id === focusedId} />
            </div>
          );
        })}
        {box && (
          <div
            data-drag-box=""
            className="pointer-events-none absolute z-10 rounded-sm border border-primary bg-primary/10"
            style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
          />
        )}
      </div>
      {removeTarget && (
        <RemoveDownloadDialog
          open={removeOpen}
          onOpenChange={(open) => {
            setRemoveOpen(open);
            if (!open) setRemoveTarget(null);
          }}
          download={removeTarget}
          onConfirm={(deleteFile) => {
            const id = removeTarget.id;
            setRemoveOpen(false);
            setRemoveTarget(null);
            void removeWithToasts(id, deleteFile);
          }}
        />
      )}
    </div>
  );
}
