import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { Icon } from '@/icons/Icon';
import { Slider } from '@/kit/controls';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';
import { detailLimit } from './detailsFormats';

export const SLIDER_MAX_KB = 10240;
export const SLIDER_STEP_KB = 64;

/** Applies a released slider position: the page at once, the engine after; refusals are only logged. */
export async function applySliderLimit(id: string, kb: number): Promise<void> {
  const limit = kb * 1024;
  useDownloadsStore.getState().updateDownload(id, { speed_limit: limit });
  if (!isDesktopShell()) return;
  try {
    await engine.updateDownload(id, { speed_limit: limit });
  } catch (error) {
    console.error('Failed to update speed limit:', toError(error).message);
  }
}

/** The own speed limit as a slider; it keeps its position between openings. */
export function DetailsSpeedLimit({ download }: { download: Download }) {
  const { t } = useTranslation();
  const [kb, setKb] = useState(() => Math.round((Number(download.speed_limit) || 0) / 1024));
  return (
    <div className="flex flex-col gap-2" data-details-limit="">
      <div className="flex items-center gap-2 text-sm font-medium">
        <Icon name="lightning-bolt" className="size-4 text-muted-foreground" />
        <span className="flex-1">{t('downloadItem.speedLimit')}</span>
        <span dir="ltr" className="text-primary" data-limit-text="">
          {detailLimit(kb) ?? t('downloadItem.unlimited')}
        </span>
      </div>
      <Slider
        min={0}
        max={SLIDER_MAX_KB}
        step={SLIDER_STEP_KB}
        value={[kb]}
        onValueChange={([v]) => setKb(v)}
        onValueCommit={([v]) => void applySliderLimit(download.id, v)}
        aria-label={t('downloadItem.speedLimit')}
      />
      <p className="text-xs text-muted-foreground">{t('downloadInfo.speedLimitHint')}</p>
    </div>
  );
}
