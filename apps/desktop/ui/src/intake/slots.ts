import type { MediaIntakeInfo } from '@/types';

// Hand-over slots: set replaces, take reads and empties. Never persisted.
let dialogUrls: string[] = [];
let batchUrls: string[] = [];
let cookies: string | null = null;
let referrer: string | null = null;
let mediaInfo: MediaIntakeInfo | null = null;

export const pendingDialogUrls = {
  set: (urls: string[]) => void (dialogUrls = [...urls]),
  take: (): string[] => {
    const value = dialogUrls;
    dialogUrls = [];
    return value;
  },
};

export const pendingBatchUrls = {
  set: (urls: string[]) => void (batchUrls = [...urls]),
  take: (): string[] => {
    const value = batchUrls;
    batchUrls = [];
    return value;
  },
};

export const pendingCookies = {
  set: (value: string | null) => void (cookies = value),
  take: (): string | null => {
    const value = cookies;
    cookies = null;
    return value;
  },
};

/** The page a plain address was handed over from; streams keep theirs in the media info. */
export const pendingReferrer = {
  set: (value: string | null) => void (referrer = value),
  take: (): string | null => {
    const value = referrer;
    referrer = null;
    return value;
  },
};

export const pendingMediaInfo = {
  set: (value: MediaIntakeInfo | null) => void (mediaInfo = value),
  take: (): MediaIntakeInfo | null => {
    const value = mediaInfo;
    mediaInfo = null;
    return value;
  },
};

/** The name the browser chose for a handed-over file (from its Content-Disposition). */
let filename: string | null = null;

export const pendingFilename = {
  set: (value: string | null) => void (filename = value),
  take: (): string | null => {
    const value = filename;
    filename = null;
    return value;
  },
};

/** What a browser handed a batch of links over with: each link's Cookie and the page they came from. */
export interface BatchHandOver {
  cookies: Record<string, string>;
  referrer: string | null;
}

const NO_BATCH_HAND_OVER: BatchHandOver = { cookies: {}, referrer: null };
let batchHandOver: BatchHandOver = NO_BATCH_HAND_OVER;

export const pendingBatchHandOver = {
  set: (value: BatchHandOver) => void (batchHandOver = value),
  take: (): BatchHandOver => {
    const value = batchHandOver;
    batchHandOver = NO_BATCH_HAND_OVER;
    return value;
  },
};
