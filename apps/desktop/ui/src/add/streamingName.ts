import type { MediaIntakeInfo, ProbeResult } from '@/types';

const PLAYLIST_STEMS = ['master', 'index', 'playlist'];
// Slash, backslash, colon, asterisk, question mark, double quote, less-than, greater-than, bar;
// and the characters that would make the name shown differ from the file saved, as the engine's
// name rules forbid them: the bidirectional controls, which reorder what follows them
// ("invoice\u202Egpj.exe" shows as "invoiceexe.jpg"), and the line and paragraph separators.
const FORBIDDEN = /[/\\:*?"<>|\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\u0085\u2028\u2029]/g;
const MAX_TITLE_CHARACTERS = 200;

/** A probed name that only names a playlist or manifest, not the video. */
export function isPlaylistName(name: string): boolean {
  const lower = name.toLowerCase();
  return lower.endsWith('.m3u8') || lower.endsWith('.mpd') || PLAYLIST_STEMS.includes(lower);
}

/**
 * What a stream is saved as: the engine joins its segments and ffmpeg
 * remuxes them into MP4, so the name the dialog proposes ends the way the
 * written file's does.
 */
export const STREAM_EXTENSION = '.mp4';

/** The page title made safe as a file name, with the stream's extension; "video.mp4" when unusable. */
export function titleFileName(pageTitle: string | null | undefined): string {
  if (!pageTitle) return `video${STREAM_EXTENSION}`;
  const cleaned = pageTitle.replace(FORBIDDEN, '_').trim();
  const length = [...cleaned].length;
  return length >= 1 && length <= MAX_TITLE_CHARACTERS ? `${cleaned}${STREAM_EXTENSION}` : `video${STREAM_EXTENSION}`;
}

/** A stream's name with the extension of the file written: a trailing ".ts" or ".mp4" gives way to it. */
export function streamFileName(name: string): string {
  const stem = name.replace(/\.(ts|mp4)$/i, '');
  return `${stem || 'video'}${STREAM_EXTENSION}`;
}

/** The name the dialog shows for a probed file name. */
export function shownProbeName(probedName: string, pageTitle: string | null | undefined): string {
  return isPlaylistName(probedName) ? titleFileName(pageTitle) : probedName;
}

const isStreamingHandOver = (media: MediaIntakeInfo | null) => media?.protocol === 'hls' || media?.protocol === 'dash';

/**
 * The name the dialog proposes: the one the browser chose (its
 * Content-Disposition, or the stream's name) when it handed the address
 * over, else the probe's; a stream's always ends in the extension of the
 * file it becomes.
 */
export function proposedName(probedName: string, browserName: string | null, media: MediaIntakeInfo | null): string {
  if (!isStreamingHandOver(media)) return browserName || shownProbeName(probedName, media?.page_title);
  const usable = browserName && !isPlaylistName(browserName) ? browserName : null;
  return streamFileName(usable ?? shownProbeName(probedName, media?.page_title));
}

const STREAMING_TYPES = ['application/vnd.apple.mpegurl', 'application/x-mpegurl', 'audio/mpegurl', 'application/dash+xml'];

/** An address that names an HLS playlist or a DASH manifest rather than a file. */
export function isStreamingProbe(result: Pick<ProbeResult, 'filename' | 'content_type'>, media: MediaIntakeInfo | null): boolean {
  if (media?.protocol === 'hls' || media?.protocol === 'dash') return true;
  if (isPlaylistName(result.filename ?? '')) return true;
  const type = (result.content_type ?? '').split(';')[0].trim().toLowerCase();
  return STREAMING_TYPES.includes(type);
}

/**
 * An address the engine takes as a stream whatever the dialog knows of it:
 * its path (before any "?"), in any letter case, ends in ".m3u8" or ".mpd"
 * or holds ".m3u8/" or ".mpd/".
 */
export function isStreamingAddress(url: string): boolean {
  const path = url.split('?')[0].toLowerCase();
  return ['.m3u8', '.mpd'].some((ending) => path.endsWith(ending) || path.includes(`${ending}/`));
}
