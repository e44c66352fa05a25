import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { Input } from '@/kit/Input';
import { displayQueueName } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Download } from '@/types';
import { detailDate } from './detailsFormats';
import { setRowSpeedLimit } from './rowActions';
import { SegmentBar } from './SegmentBar';
import { parseSpeedLimitText, speedLimitFieldText } from './speedLimitText';

/** Segments, the own speed limit and two facts, under an expanded row's header. */
export function ExpandedPanel({ download }: { download: Download }) {
  const { t, i18n } = useTranslation();
  const queue = useQueuesStore((s) => s.queues.get(download.queue_id));
  const [text, setText] = useState(() => speedLimitFieldText(download.speed_limit));
  useEffect(() => setText(speedLimitFieldText(download.speed_limit)), [download.speed_limit]);
  const apply = () => {
    const kb = parseSpeedLimitText(text);
    if (kb !== null) void setRowSpeedLimit(download.id, kb);
  };
  return (
    <div className="flex flex-col gap-3 border-t bg-muted/30 px-4 py-3" data-expanded-panel="">
      <SegmentBar download={download} />
      <div className="flex flex-wrap items-center gap-2">
        <Icon name="lightning-bolt" className="size-4 text-muted-foreground" />
        <span className="text-xs font-medium">{t('downloadItem.speedLimit')}</span>
        <Input
          type="number"
          min={0}
          value={text}
          aria-label={t('downloadItem.speedLimit')}
          placeholder={t('downloadItem.unlimited')}
          onChange={(e) => setText(e.target.value)}
          className="h-8 w-28"
          data-speed-field=""
        />
        <span className="text-xs text-muted-foreground">{t('settings.speedLimitUnit')}</span>
        <Button size="sm" onClick={apply}>
          {t('common.apply')}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => void setRowSpeedLimit(download.id, 0)}>
          <Icon name="lightning-bolt" className="size-4" />
          {t('downloadItem.unlimited')}
        </Button>
      </div>
      <div className="grid grid-cols-2 gap-2 text-xs">
        <div className="flex gap-1">
          <span className="text-muted-foreground">{t('downloadItem.queueLabel')}</span>
          <span dir="auto">{queue ? displayQueueName(queue) : t('downloadItem.unknown')}</span>
        </div>
        <div className="flex gap-1">
          <span className="text-muted-foreground">{t('downloadItem.createdLabel')}</span>
          <span>{detailDate(download.created_at, i18n.language) ?? ''}</span>
        </div>
      </div>
    </div>
  );
}
