import type { Settings } from '@/types';
import { Hint, Rule, Section, SwitchRow, useT } from './fields';
import { useWorkingCopy } from './useDraft';

type BooleanKey = { [K in keyof Settings]-?: Settings[K] extends boolean ? K : never }[keyof Settings];

const DESKTOP: Array<[BooleanKey, string]> = [
  ['notify_on_complete', 'settings.notifyComplete'],
  ['notify_on_error', 'settings.notifyFailed'],
  ['notify_sound', 'settings.notifySound'],
];

const IN_APP: Array<[BooleanKey, string]> = [
  ['toast_show_success', 'settings.toastSuccess'],
  ['toast_show_error', 'settings.toastError'],
  ['toast_show_info', 'settings.toastInfo'],
];

export function NotificationsTab() {
  const t = useT();
  const { copy, edit } = useWorkingCopy();
  const rows = (list: Array<[BooleanKey, string]>) =>
    list.map(([key, text]) => (
      <SwitchRow
        key={key}
        testId={key}
        label={t(`${text}.label`)}
        hint={t(`${text}.hint`)}
        checked={copy[key] !== false}
        onChange={(on) => edit(key, on)}
      />
    ));
  return (
    <div className="flex flex-col gap-6">
      <Section icon="bell" title={t('settings.notificationSettings')}>
        {rows(DESKTOP)}
      </Section>
      <Rule />
      <Section icon="chat" title={t('settings.inAppToasts')}>
        <Hint>{t('settings.inAppToastsDesc')}</Hint>
        {rows(IN_APP)}
      </Section>
    </div>
  );
}
