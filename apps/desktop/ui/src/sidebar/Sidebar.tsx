import { DRAG_REGION_ATTRIBUTE } from '@/bridge/contract';
import { PRODUCT_IMAGES } from '@/assets';
import { CategoryList } from '@/categories/CategoryList';
import { cn } from '@/kit/cn';
import { QueueList } from '@/queues/QueueList';
import { ActiveDownloadsSection } from './ActiveDownloadsSection';
import { NetworkSpeedFooter } from './NetworkSpeedFooter';
import { useFirstRenderDone } from './useFirstRenderDone';
import { useGrowing } from './useGrowing';

function LogoHeader({ mini }: { mini: boolean }) {
  return (
    <div {...{ [DRAG_REGION_ATTRIBUTE]: '' }} className="flex h-16 shrink-0 items-center justify-center">
      {mini ? (
        <img src={PRODUCT_IMAGES.appIcon} alt="Velmora Downloader" draggable={false} className="size-9" />
      ) : (
        <div className="flex max-h-12 w-full items-center px-3">
          <img src={PRODUCT_IMAGES.logoLight} alt="Velmora" draggable={false} className="max-h-10 max-w-full dark:hidden" />
          <img src={PRODUCT_IMAGES.logoDark} alt="Velmora" draggable={false} className="hidden max-h-10 max-w-full dark:block" />
        </div>
      )}
    </div>
  );
}

/** The column at the inline start: logo, queues, active downloads, categories and the total speed. */
export function Sidebar({ mini }: { mini: boolean }) {
  const animate = useFirstRenderDone();
  const growing = useGrowing(mini);
  return (
    <aside
      data-sidebar={mini ? 'narrow' : 'wide'}
      data-growing={growing ? '' : undefined}
      className={cn(
        'flex h-full shrink-0 flex-col overflow-hidden border-e border-border bg-white dark:bg-dark-800 print:hidden',
        mini ? 'w-16 min-w-16' : 'w-56 min-w-56',
        animate && 'transition-[width,min-width] duration-300',
        '[&[data-growing]_*]:whitespace-nowrap',
      )}
    >
      <LogoHeader mini={mini} />
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-4 [scrollbar-width:none] [&::-webkit-scrollbar]:hidden">
        <div className="mt-4 flex flex-col gap-4">
          <QueueList mini={mini} />
          {mini ? null : <ActiveDownloadsSection />}
          <CategoryList mini={mini} />
        </div>
      </div>
      <NetworkSpeedFooter mini={mini} />
    </aside>
  );
}
