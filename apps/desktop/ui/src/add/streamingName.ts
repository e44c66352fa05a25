import type { MediaIntakeInfo, ProbeResult } from '@/types';

const PLAYLIST_STEMS = ['master', 'index', 'playlist'];
// Slash, backslash, colon, asterisk, question mark, double quote, less-than, greater-than, bar.
const FORBIDDEN = /[/\\:*?"<>|]/g;
const MAX_TITLE_CHARACTERS = 200;

/** A probed name that only names a playlist or manifest, not the video. */
export function isPlaylistName(name: string): boolean {
  const lower = name.toLowerCase();
  return lower.endsWith('.m3u8') || lower.endsWith('.mpd') || PLAYLIST_STEMS.includes(lower);
}

/** The page title made safe as a file name, ".ts" added; "video.ts" when unusable. */
export function titleFileName(pageTitle: string | null | undefined): string {
  if (!pageTitle) return 'video.ts';
  const cleaned = pageTitle.replace(FORBIDDEN, '_').trim();
  const length = [...cleaned].length;
  return length >= 1 && length <= MAX_TITLE_CHARACTERS ? `${cleaned}.ts` : 'video.ts';
}

/** The name the dialog shows for a probed file name. */
export function shownProbeName(probedName: string, pageTitle: string | null | undefined): string {
  return isPlaylistName(probedName) ? titleFileName(pageTitle) : probedName;
}

const STREAMING_TYPES = ['application/vnd.apple.mpegurl', 'application/x-mpegurl', 'audio/mpegurl', 'application/dash+xml'];

/** An address that names an HLS playlist or a DASH manifest rather than a file. */
export function isStreamingProbe(result: Pick<ProbeResult, 'filename' | 'content_type'>, media: MediaIntakeInfo | null): boolean {
  if (media?.protocol === 'hls' || media?.protocol === 'dash') return true;
  if (isPlaylistName(result.filename ?? '')) return true;
  const type = (result.content_type ?? '').split(';')[0].trim().toLowerCase();
  return STREAMING_TYPES.includes(type);
}
