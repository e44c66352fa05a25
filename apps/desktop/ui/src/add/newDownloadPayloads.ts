import type { CommandArguments } from '@/bridge/commands';
import type { ProbedInfo } from '@/bridge/commands';
import { cleanFileName } from '@/lib/fileNames';
import type { Download, MediaIntakeInfo } from '@/types';

export interface NewDownloadInput {
  url: string;
  destination: string;
  queueId: string;
  categoryId: string | null;
  /** The name sent, empty when there is none. */
  name: string;
  /** The name the file will be saved under, as the dialog shows it (numbered in a folder that holds `name`). */
  shownName?: string;
  size: number | null;
  later: boolean;
  cookies: string | null;
  /** The page a browser handed the address over from. */
  referrer?: string | null;
  /** The browser's hand-over the dialog showed, settled by the add. */
  handOverId?: string | null;
}

/** What the probe found, as the engine takes it; never `final_url`. */
export function singleProbedInfo(name: string, size: number | null): ProbedInfo | undefined {
  const sizeKnown = size !== null && size !== undefined;
  if (name === '' && !(sizeKnown && size !== 0)) return undefined;
  const info: ProbedInfo = {};
  if (name !== '') info.filename = name;
  if (sizeKnown) info.size = size;
  return info;
}

export function addDownloadArgs(input: NewDownloadInput): CommandArguments<'add_download'> {
  const args: CommandArguments<'add_download'> = {
    url: input.url,
    destination: input.destination,
    queue_id: input.queueId,
  };
  if (input.categoryId) args.category_id = input.categoryId;
  const probed = singleProbedInfo(input.name, input.size);
  if (probed) args.probed_info = probed;
  args.start_later = input.later;
  if (input.cookies) args.cookies = input.cookies;
  if (input.referrer) args.referrer = input.referrer;
  if (input.handOverId) args.handover_id = input.handOverId;
  return args;
}

export function isStreamingHandOver(media: MediaIntakeInfo | null): media is MediaIntakeInfo & { protocol: 'hls' | 'dash' } {
  return media !== null && (media.protocol === 'hls' || media.protocol === 'dash');
}

export function mediaDownloadArgs(
  media: MediaIntakeInfo & { protocol: 'hls' | 'dash' },
  input: Pick<NewDownloadInput, 'url' | 'name' | 'cookies' | 'later' | 'handOverId' | 'destination' | 'queueId' | 'categoryId'>,
): CommandArguments<'start_media_download'> {
  const referrer = media.referrer ? media.referrer : input.url !== media.master_url ? input.url : null;
  return {
    ...(input.handOverId ? { handover_id: input.handOverId } : {}),
    // The folder, queue and category the dialog shows are the ones used.
    destination: input.destination,
    queue_id: input.queueId,
    category_id: input.categoryId || null,
    master_url: media.master_url,
    protocol: media.protocol,
    variant_index: Number.isInteger(media.variant_index) ? (media.variant_index as number) : null,
    filename: input.name || null,
    page_title: media.page_title || null,
    cookies: input.cookies || null,
    referrer,
    start_later: input.later,
  };
}

/** The record the list shows until the engine's own arrives. */
export function placeholderDownload(input: NewDownloadInput, id: string, now: Date): Download {
  return {
    id,
    url: input.url,
    final_url: null,
    // The address's last part (cleanFileName keeps only that) as a file name shows it: a right-to-left override in it would reorder the row.
    filename: input.shownName || input.name || cleanFileName(input.url) || 'downloading...',
    destination: input.destination,
    size: input.size,
    downloaded: 0,
    status: input.later ? 'queued' : 'pending',
    segments: [],
    queue_id: input.queueId,
    category_id: input.categoryId,
    color: null,
    error: null,
    speed_limit: null,
    created_at: now.toISOString(),
    completed_at: null,
    retry_count: 0,
    cookies: null,
  };
}
