import { DISGUISING } from '@/lib/fileNames';
import type { MediaIntakeInfo, ProbeResult } from '@/types';

const PLAYLIST_STEMS = ['master', 'index', 'playlist'];
// Slash, backslash, colon, asterisk, question mark, double quote, less-than, greater-than, bar;
// and the characters that would make the name shown differ from the file saved, as the engine's
// name rules forbid them.
const FORBIDDEN = new RegExp(`[/\\\\:*?"<>|${DISGUISING}]`, 'g');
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

/** The page title made safe as a file name, with the stream's extension; null when unusable. */
export function titleFileName(pageTitle: string | null | undefined): string | null {
  if (!pageTitle) return null;
  const cleaned = pageTitle.replace(FORBIDDEN, '_').trim();
  const length = [...cleaned].length;
  return length >= 1 && length <= MAX_TITLE_CHARACTERS ? `${cleaned}${STREAM_EXTENSION}` : null;
}

/** A stream's name with the extension of the file written: a trailing ".ts" or ".mp4" gives way to it. */
export function streamFileName(name: string): string {
  const stem = name.replace(/\.(ts|mp4)$/i, '');
  return `${stem || 'video'}${STREAM_EXTENSION}`;
}

const SKIPPED_FOLDERS = ['hls', 'dash'];

/**
 * The name the engine gives a stream that has neither a name nor a title:
 * the last part of its address's path that names neither the playlist or
 * manifest nor an "hls" or "dash" folder (/hlsa/master.m3u8 gives
 * "hlsa.mp4"), else "video.mp4".
 */
export function addressFileName(address: string): string {
  let path: string;
  try {
    path = new URL(address).pathname;
  } catch {
    return `video${STREAM_EXTENSION}`;
  }
  // An address without a hierarchical path (data:, mailto:) names nothing.
  if (!path.startsWith('/')) return `video${STREAM_EXTENSION}`;
  const segments = path.slice(1).split('/').reverse();
  const named = segments.find((segment) => {
    const lower = segment.toLowerCase();
    return segment !== '' && !SKIPPED_FOLDERS.includes(lower) && !lower.endsWith('.m3u8') && !lower.endsWith('.mpd');
  });
  return streamFileName(named ?? 'video');
}

/** A stream's own name when it has none: its page's title, else the one its address gives. */
export function streamNameFrom(pageTitle: string | null | undefined, address: string): string {
  return titleFileName(pageTitle) ?? addressFileName(address);
}

/** The name the dialog shows for a probed file name. */
export function shownProbeName(probedName: string, pageTitle: string | null | undefined, address = ''): string {
  return isPlaylistName(probedName) ? streamNameFrom(pageTitle, address) : probedName;
}

const isStreamingHandOver = (media: MediaIntakeInfo | null) => media?.protocol === 'hls' || media?.protocol === 'dash';

/**
 * The name the dialog proposes: the one the browser chose (its
 * Content-Disposition, or the stream's name) when it handed the address
 * over, else the probe's. A stream's (one handed over as a stream, or an
 * address the engine takes as one by its form) is the name it is saved
 * under: a playlist's name gives way to the title or the address, as the
 * engine names a stream without one, and it ends in the extension of the
 * file it becomes.
 */
export function proposedName(
  probedName: string,
  browserName: string | null,
  media: MediaIntakeInfo | null,
  address = '',
  streaming = false,
): string {
  if (!streaming && !isStreamingHandOver(media)) return browserName || shownProbeName(probedName, media?.page_title, address);
  const usable = [browserName, probedName].find((name) => name && !isPlaylistName(name));
  return streamFileName(usable || streamNameFrom(media?.page_title, media?.master_url || address));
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
