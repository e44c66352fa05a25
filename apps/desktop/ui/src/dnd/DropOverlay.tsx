import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { Glyph } from '@/icons/Glyph';
import { useUiStore } from '@/stores/uiStore';
import { DragEnterCounter, isDroppableDrag, readDroppedUrls } from './nativeDrag';

/** Invites links dragged in from outside the window and hands a drop's links to `onDrop`. */
export function DropOverlay({ onDrop }: { onDrop: (urls: string[]) => void }) {
  const { t } = useTranslation();
  const [visible, setVisible] = useState(false);
  const isDragging = useUiStore((s) => s.isDragging);
  const dropHandler = useRef(onDrop);
  dropHandler.current = onDrop;

  useEffect(() => {
    const counter = new DragEnterCounter();
    // A row drag inside the page is none of the overlay's business.
    const rowDrag = () => useUiStore.getState().isDragging;
    const onEnter = (event: DragEvent) => {
      if (rowDrag() || !isDroppableDrag(event.dataTransfer?.types)) return;
      event.preventDefault();
      setVisible(counter.enter());
    };
    const onOver = (event: DragEvent) => {
      if (rowDrag() || !isDroppableDrag(event.dataTransfer?.types)) return;
      event.preventDefault();
      setVisible(counter.over());
    };
    const onLeave = (event: DragEvent) => {
      if (rowDrag()) return;
      event.preventDefault();
      setVisible(counter.leave());
    };
    const onDropEvent = (event: DragEvent) => {
      if (rowDrag()) return;
      event.preventDefault();
      counter.reset();
      setVisible(false);
      dropHandler.current(readDroppedUrls(event.dataTransfer));
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      counter.reset();
      setVisible(false);
    };
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDropEvent);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDropEvent);
      window.removeEventListener('keydown', onKey, true);
    };
  }, []);

  const shown = visible && !isDragging;
  return (
    <div
      data-drop-overlay={shown ? 'shown' : 'hidden'}
      aria-hidden={!shown}
      onDragOver={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
      className={cn(
        'fixed inset-4 z-40 flex cursor-copy flex-col items-center justify-center gap-2 rounded-2xl',
        'border-2 border-dashed border-primary-600 bg-white/80 backdrop-blur-sm dark:bg-dark-900/80',
        'transition-[opacity,visibility] duration-200',
        shown ? 'opacity-100' : 'pointer-events-none invisible opacity-0',
      )}
    >
      <div className="pointer-events-none flex flex-col items-center gap-2 text-center">
        <Icon name="download" className="size-12 text-primary-600" />
        <p className="text-xl font-medium text-dark-900 dark:text-dark-100">{t('dropZone.title')}</p>
        <p className="text-sm text-muted-foreground">{t('dropZone.subtitle')}</p>
        <div className="mt-4 flex items-center gap-8 text-sm text-dark-600 dark:text-dark-300">
          <span className="flex items-center gap-2">
            <Glyph name="link" className="size-4" />
            {t('dropZone.browserLinks')}
          </span>
          <span className="flex items-center gap-2">
            <Icon name="download" className="size-4" />
            {t('dropZone.directFiles')}
          </span>
        </div>
      </div>
    </div>
  );
}
