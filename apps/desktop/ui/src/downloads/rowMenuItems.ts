import type { GlyphName } from '@/icons/Glyph';
import type { Download } from '@/types';

export type RowMenuEntry =
  | { kind: 'separator'; key: string }
  | { kind: 'queues'; key: string }
  | {
      kind: 'item';
      key: string;
      label: string;
      icon: GlyphName;
      action: 'openFile' | 'openFolder' | 'pause' | 'resume' | 'retry' | 'stop' | 'details' | 'copyUrl' | 'select' | 'remove';
      destructive?: boolean;
    };

/** The row menu's entries for a status, in the order the dropdown and the right-click menu share. */
export function rowMenuEntries(status: Download['status'] | string, selected: boolean): RowMenuEntry[] {
  const entries: RowMenuEntry[] = [];
  if (status === 'completed') {
    entries.push(
      { kind: 'item', key: 'openFile', label: 'downloadItem.openFile', icon: 'document-download', action: 'openFile' },
      { kind: 'item', key: 'openFolder', label: 'categories.openFolder', icon: 'folder-open', action: 'openFolder' },
      { kind: 'separator', key: 'sep-open' },
    );
  }
  if (status === 'downloading') entries.push({ kind: 'item', key: 'pause', label: 'common.pause', icon: 'pause', action: 'pause' });
  if (status === 'paused') entries.push({ kind: 'item', key: 'resume', label: 'common.resume', icon: 'play', action: 'resume' });
  if (status === 'failed')
    entries.push({ kind: 'item', key: 'retry', label: 'downloadItem.retryDownload', icon: 'refresh', action: 'retry' });
  if (status === 'cancelled')
    entries.push({ kind: 'item', key: 'again', label: 'downloadItem.redownload', icon: 'refresh', action: 'retry' });
  if (status === 'downloading' || status === 'paused')
    entries.push({ kind: 'item', key: 'stop', label: 'downloadItem.stopDownload', icon: 'stop', action: 'stop' });
  if (status === 'queued' || status === 'pending')
    entries.push({ kind: 'item', key: 'startNow', label: 'downloadItem.startNow', icon: 'play', action: 'resume' });
  entries.push(
    { kind: 'separator', key: 'sep-actions' },
    { kind: 'item', key: 'details', label: 'downloadItem.showInfo', icon: 'information-circle', action: 'details' },
    { kind: 'item', key: 'copyUrl', label: 'downloadItem.copyUrl', icon: 'clipboard-copy', action: 'copyUrl' },
    { kind: 'queues', key: 'queues' },
    { kind: 'separator', key: 'sep-select' },
    {
      kind: 'item',
      key: 'select',
      label: selected ? 'downloadItem.deselect' : 'downloadItem.select',
      icon: 'check-circle',
      action: 'select',
    },
    { kind: 'item', key: 'remove', label: 'common.remove', icon: 'trash', action: 'remove', destructive: true },
  );
  // A status with no action of its own (completed) would put two lines in a row.
  return entries.filter((entry, i) => entry.kind !== 'separator' || (i > 0 && entries[i - 1].kind !== 'separator'));
}
