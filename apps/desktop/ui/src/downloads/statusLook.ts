import type { IconName } from '@/icons/Icon';
import { DOWNLOAD_STATUSES, isDownloadStatus } from '@/types';

export const KNOWN_STATUSES = DOWNLOAD_STATUSES;

export const isKnownStatus = isDownloadStatus;

const muted = 'bg-muted text-muted-foreground';

export const BADGE_COLOURS: Record<string, string> = {
  pending: muted,
  downloading: 'bg-primary/10 text-primary',
  paused: 'bg-amber-500/10 text-amber-600 dark:text-amber-400',
  completed: 'bg-primary-500/10 text-primary-500',
  failed: 'bg-destructive/10 text-destructive',
  queued: muted,
  cancelled: muted,
  deleted: 'bg-destructive/10 text-destructive',
};

/** Glyph and colour of the status mark; an unknown status shows a muted file. */
export const STATUS_GLYPH: Record<string, { icon: IconName; colour: string } | undefined> = {
  completed: { icon: 'check-circle', colour: 'text-primary' },
  failed: { icon: 'x', colour: 'text-destructive' },
  paused: { icon: 'pause', colour: 'text-amber-500' },
  queued: { icon: 'clock', colour: 'text-muted-foreground' },
  pending: { icon: 'clock', colour: 'text-muted-foreground' },
};

export type RowAction = 'pause' | 'resume' | 'retry' | 'openFolder';

/** The primary button per status; deleted and unknown statuses have none. */
export const PRIMARY_ACTION: Record<string, { label: string; icon: IconName; colour: string; action: RowAction } | undefined> = {
  downloading: { label: 'common.pause', icon: 'pause', colour: 'text-amber-500', action: 'pause' },
  paused: { label: 'common.resume', icon: 'play', colour: 'text-primary', action: 'resume' },
  failed: { label: 'common.retry', icon: 'refresh', colour: 'text-primary', action: 'retry' },
  cancelled: { label: 'downloadItem.redownload', icon: 'refresh', colour: 'text-primary', action: 'retry' },
  completed: { label: 'categories.openFolder', icon: 'folder-open', colour: 'text-muted-foreground', action: 'openFolder' },
  queued: { label: 'common.start', icon: 'play', colour: 'text-primary', action: 'resume' },
  pending: { label: 'common.start', icon: 'play', colour: 'text-primary', action: 'resume' },
};
