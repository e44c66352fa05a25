import { useId } from 'react';
import { Label } from '@/kit/Input';
import { formatKilobytesPerSecond } from '@/lib/format';
import type { TempStorageSettings } from '@/types';
import { FolderField, Hint, NumberField, OptionCards, Section, SwitchRow, useT } from './fields';
import { pickFolder } from './folderPicker';
import { NUMBER_RULES, readNumberField, readSpeedLimit, speedLimitKbps } from './numberFields';
import { useWorkingCopy } from './useDraft';
import { withTempMode, withTempPath } from './workingCopy';

const TEMP_MODES: TempStorageSettings['mode'][] = ['auto', 'appdata', 'destination', 'custom'];

/** "512 KB/s", or "No limit". */
export function speedLimitCurrent(t: (key: string, values?: Record<string, unknown>) => string, limit: number | null) {
  const current = limit ? formatKilobytesPerSecond(speedLimitKbps(limit)) : t('queueDialog.unlimited');
  return t('settings.speedLimitCurrent', { current });
}

export function DownloadsTab() {
  const t = useT();
  const { copy, edit } = useWorkingCopy();
  const pathId = useId();
  const tempPathId = useId();
  const number = (key: keyof typeof NUMBER_RULES & keyof typeof copy) => ({
    value: copy[key] as number,
    min: NUMBER_RULES[key].stepMin,
    max: NUMBER_RULES[key].stepMax,
    read: (text: string) => edit(key, readNumberField(text, NUMBER_RULES[key])),
  });
  const temp = copy.temp_storage;
  const tempMode = temp?.mode ?? 'auto';
  return (
    <div className="flex flex-col gap-6">
      <Section icon="folder" title={t('settings.defaultLocation')}>
        <FolderField
          id={pathId}
          value={copy.default_download_path}
          required
          placeholder={t('settings.defaultPathPlaceholder')}
          pickLabel={t('settings.selectDefaultLocationTitle')}
          onChange={(text) => edit('default_download_path', text)}
          onPick={() =>
            void pickFolder(t('settings.selectDefaultLocationTitle'))
              .then((path) => path && edit('default_download_path', path))
              .catch(() => undefined)
          }
        />
        <SwitchRow
          label={t('settings.rememberLastPath')}
          checked={copy.remember_last_path}
          onChange={(on) => edit('remember_last_path', on)}
        />
      </Section>
      <Section icon="lightning-bolt" title={t('settings.performance')}>
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <NumberField label={t('settings.maxConcurrent')} testId="max-concurrent" {...number('max_concurrent_downloads')} />
          <NumberField label={t('settings.defaultSegments')} testId="default-segments" {...number('default_segments')} />
        </div>
        <NumberField
          label={t('settings.speedLimitLabel')}
          testId="global-speed-limit"
          value={speedLimitKbps(copy.global_speed_limit)}
          min={0}
          read={(text) => edit('global_speed_limit', readSpeedLimit(text))}
          after={<span className="text-sm text-muted-foreground">{t('settings.speedLimitUnit')}</span>}
          hint={<span data-testid="speed-limit-current">{speedLimitCurrent(t, copy.global_speed_limit)}</span>}
        />
      </Section>
      <Section icon="refresh" title={t('settings.retrySettings')}>
        <NumberField
          label={t('settings.maxRetries')}
          hint={t('settings.maxRetriesHint')}
          testId="max-retries"
          {...number('max_retries')}
        />
        <NumberField
          label={t('settings.retryDelay')}
          hint={t('settings.retryDelayHint')}
          testId="retry-delay"
          {...number('retry_delay_seconds')}
        />
      </Section>
      <Section icon="server" title={t('settings.tempStorage.title')}>
        <Hint>{t('settings.tempStorage.description')}</Hint>
        <OptionCards
          name={t('settings.tempStorage.title')}
          selected={tempMode}
          onSelect={(mode) => edit('temp_storage', withTempMode(temp, mode))}
          options={TEMP_MODES.map((mode) => ({
            value: mode,
            label: t(`settings.tempStorage.${mode}.label`),
            description: t(`settings.tempStorage.${mode}.desc`),
          }))}
        />
        {tempMode === 'custom' && (
          <div className="flex flex-col gap-1.5">
            <Label htmlFor={tempPathId}>{t('settings.tempStorage.customFolder')}</Label>
            <FolderField
              id={tempPathId}
              value={temp?.custom_path ?? ''}
              required
              placeholder={t('settings.tempStorage.customPlaceholder')}
              pickLabel={t('settings.tempStorage.selectCustomTitle')}
              onChange={(text) => edit('temp_storage', withTempPath(temp, text))}
              onPick={() =>
                void pickFolder(t('settings.tempStorage.selectCustomTitle'), temp?.custom_path ?? undefined)
                  .then((path) => path && edit('temp_storage', { mode: 'custom', custom_path: path }))
                  .catch(() => undefined)
              }
            />
          </div>
        )}
      </Section>
    </div>
  );
}
