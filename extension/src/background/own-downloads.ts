import { ext } from "../shared/ext";

// The downloads the extension starts itself (a held download started
// again, a menu link left to the browser) are never caught. Firefox marks
// them `byExtensionId` when it reports them; Chromium sets that mark only
// after `downloads.download` has answered, which may come after
// `onCreated`: the addresses being started and the ids they got say it
// until then.
const starting = new Map<string, number>();
const started = new Set<number>();

export async function startOwnDownload(options: chrome.downloads.DownloadOptions): Promise<number> {
  starting.set(options.url, (starting.get(options.url) ?? 0) + 1);
  try {
    const id = await ext.downloads.download(options);
    started.add(id);
    return id;
  } finally {
    const left = (starting.get(options.url) ?? 1) - 1;
    if (left > 0) starting.set(options.url, left);
    else starting.delete(options.url);
  }
}

export function isOwnDownload(item: chrome.downloads.DownloadItem): boolean {
  return item.byExtensionId === ext.runtime.id || started.has(item.id) || starting.has(item.url);
}
