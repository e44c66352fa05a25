import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';

const initial = useDownloadsStore.getState();

/** A fresh list of `records` with r0 and r1 selected and r1 focused: where a key press starts from. */
export function listWithTwoSelected(records: Download[]): void {
  useDownloadsStore.setState(initial, true);
  useDownloadsStore.setState({
    downloads: new Map(records.map((r) => [r.id, r])),
    focusedId: 'r1',
    selectedIds: new Set(['r0', 'r1']),
    lastSelectedId: 'r1',
  });
}
