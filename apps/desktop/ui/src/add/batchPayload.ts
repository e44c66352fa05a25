import type { CommandArguments, ProbedInfo } from '@/bridge/commands';
import type { BatchHandOver } from '@/intake/slots';
import type { Download } from '@/types';
import { knownSize, type BatchItem } from './batchItems';

/** The probe's answer as the batch command takes it; keys without a value are left out. */
function batchProbedInfo(item: BatchItem): ProbedInfo | undefined {
  if (!item.info) return undefined;
  const info: ProbedInfo = {};
  if (item.info.filename) info.filename = item.info.filename;
  const size = knownSize(item);
  if (size !== null) {
    info.size = size;
    if (typeof item.info.resumable === 'boolean') info.resumable = item.info.resumable;
  }
  if (item.info.final_url) info.final_url = item.info.final_url;
  return info;
}

export interface BatchChoice {
  destination: string;
  queueId: string;
  categoryId: string | null;
  startImmediately: boolean;
}

type BatchEntry = CommandArguments<'add_downloads_batch'>['downloads'][number];

/** One entry: the link, what its probe found, and what a browser handed it over with. */
function batchEntry(item: BatchItem, handOver: BatchHandOver | undefined): BatchEntry {
  const entry: BatchEntry = { url: item.url };
  const probed = batchProbedInfo(item);
  if (probed) entry.probed_info = probed;
  const cookies = handOver?.cookies[item.url];
  if (cookies) entry.cookies = cookies;
  if (handOver?.referrer) entry.referrer = handOver.referrer;
  return entry;
}

export function addDownloadsBatchArgs(
  selected: readonly BatchItem[],
  choice: BatchChoice,
  handOver?: BatchHandOver,
): CommandArguments<'add_downloads_batch'> {
  const args: CommandArguments<'add_downloads_batch'> = {
    downloads: selected.map((item) => batchEntry(item, handOver)),
    destination: choice.destination,
    queue_id: choice.queueId,
  };
  if (choice.categoryId) args.category_id = choice.categoryId;
  args.start_immediately = choice.startImmediately;
  return args;
}

/** Outside the shell the entries become records of the page alone. */
export function localBatchRecord(item: BatchItem, choice: BatchChoice, id: string, now: Date): Download {
  return {
    id,
    url: item.url,
    final_url: item.info?.final_url ?? null,
    filename: item.info?.filename || item.url.slice(item.url.lastIndexOf('/') + 1) || 'unknown',
    destination: choice.destination,
    size: knownSize(item),
    downloaded: 0,
    status: choice.startImmediately ? 'pending' : 'queued',
    segments: [],
    queue_id: choice.queueId,
    category_id: choice.categoryId,
    color: null,
    error: null,
    speed_limit: null,
    created_at: now.toISOString(),
    completed_at: null,
    retry_count: 0,
    cookies: null,
  };
}
