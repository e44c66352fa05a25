import { useId } from 'react';
import { Input, Label } from '@/kit/Input';
import { Hint, OptionCards, Rule, Section, useT } from './fields';
import { useWorkingCopy } from './useDraft';
import { shownProxyMode, withProxyMode, withProxyText, type ProxyTextKey } from './workingCopy';

const MODES = [
  { value: 'system', key: 'settings.proxySystem' },
  { value: 'none', key: 'settings.proxyNone' },
  { value: 'manual', key: 'settings.proxyManual' },
] as const;

function ProxyText({
  field,
  label,
  hint,
  placeholder,
  type = 'text',
}: {
  field: ProxyTextKey;
  label: string;
  hint?: string;
  placeholder: string;
  type?: 'text' | 'password';
}) {
  const id = useId();
  const { copy, edit } = useWorkingCopy();
  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        type={type}
        dir="ltr"
        autoComplete="off"
        data-testid={`proxy-${field}`}
        value={copy.proxy?.[field] ?? ''}
        placeholder={placeholder}
        onChange={(e) => edit('proxy', withProxyText(copy.proxy, field, e.target.value))}
      />
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}

export function ProxyTab() {
  const t = useT();
  const { copy, edit } = useWorkingCopy();
  const mode = shownProxyMode(copy.proxy);
  return (
    <div className="flex flex-col gap-6">
      <Section icon="globe-alt" title={t('settings.proxyConfiguration')}>
        <Hint>{t('settings.proxyConfigDesc')}</Hint>
        <h4 className="text-sm font-medium">{t('settings.proxyMode')}</h4>
        <OptionCards
          name={t('settings.proxyMode')}
          selected={mode}
          onSelect={(value) => edit('proxy', withProxyMode(copy.proxy, value))}
          options={MODES.map((m) => ({ value: m.value, label: t(`${m.key}.label`), description: t(`${m.key}.desc`) }))}
        />
        {mode === 'manual' && (
          <div className="flex flex-col gap-4 border-s-2 border-primary-600/30 ps-4" data-testid="manual-proxy">
            <ProxyText field="http_proxy" label={t('settings.httpProxy')} hint={t('settings.httpProxyHint')} placeholder={t('settings.proxyExamplePlaceholder')} />
            <ProxyText field="https_proxy" label={t('settings.httpsProxy')} hint={t('settings.httpsProxyHint')} placeholder={t('settings.proxyExamplePlaceholder')} />
            <Rule />
            <ProxyText field="no_proxy" label={t('settings.bypassProxy')} hint={t('settings.bypassProxyHint')} placeholder={t('settings.bypassProxyPlaceholder')} />
            <Rule />
            <h4 className="text-sm font-medium">{t('settings.proxyAuth')}</h4>
            <div className="grid grid-cols-2 gap-4">
              <ProxyText field="username" label={t('settings.username')} placeholder={t('settings.usernamePlaceholder')} />
              <ProxyText field="password" type="password" label={t('settings.password')} placeholder={t('settings.passwordPlaceholder')} />
            </div>
          </div>
        )}
      </Section>
    </div>
  );
}
