import { readTransferUrls, type TransferData } from '@/intake/links';

const DROPPABLE_TYPES = ['Files', 'text/uri-list', 'text/plain', 'text/html'];

export function isDroppableDrag(types: ArrayLike<string> | null | undefined): boolean {
  if (!types) return false;
  return Array.from(types).some((type) => DROPPABLE_TYPES.includes(type));
}

/** The overlay's visibility, from the unmatched enter events of a native drag. */
export class DragEnterCounter {
  count = 0;

  /** Answers whether the overlay shows after this event. */
  enter(): boolean {
    this.count += 1;
    return this.count >= 1;
  }

  /** A drag-over whose enter happened outside the page still shows the overlay. */
  over(): boolean {
    if (this.count === 0) this.count = 1;
    return true;
  }

  leave(): boolean {
    this.count -= 1;
    if (this.count <= 0) {
      this.count = 0;
      return false;
    }
    return true;
  }

  reset(): void {
    this.count = 0;
  }
}

interface DropData extends TransferData {
  types: ArrayLike<string>;
}

const excerpt = (data: TransferData, format: string, limit: number) => {
  try {
    return (data.getData(format) ?? '').slice(0, limit);
  } catch {
    return '';
  }
};

/** The links of a drop; a drop that gives none is described in the console. */
export function readDroppedUrls(data: DropData | null | undefined): string[] {
  const urls = readTransferUrls(data);
  if (urls.length === 0 && data) {
    console.warn('[Velmora Downloader] drop produced no URLs', {
      types: Array.from(data.types ?? []),
      text: excerpt(data, 'text/plain', 400),
      uriList: excerpt(data, 'text/uri-list', 400),
      html: excerpt(data, 'text/html', 800),
    });
  }
  return urls;
}
