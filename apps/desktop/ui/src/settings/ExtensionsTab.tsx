import { ExtensionPanel } from '@/about/ExtensionPanel';
import { Icon } from '@/icons/Icon';
import { integrationOffText, useHostStatusStore } from '@/stores/hostStatusStore';
import { ExtensionOriginsList } from './ExtensionOriginsList';
import { NumberField, Rule, Section, useT } from './fields';
import { NUMBER_RULES, readNumberField } from './numberFields';
import { useWorkingCopy } from './useDraft';

export function ExtensionsTab() {
  const t = useT();
  const { copy, edit } = useWorkingCopy();
  const rule = NUMBER_RULES.browser_integration_port;
  const integrationOff = integrationOffText(useHostStatusStore((s) => s.bindFailure), t);
  return (
    <div className="flex flex-col gap-6">
      <ExtensionPanel />
      <Rule />
      <Section icon="globe-alt" title={t('settings.integrationSettings')}>
        <NumberField
          label={t('settings.integrationPort')}
          testId="integration-port"
          value={copy.browser_integration_port}
          min={rule.stepMin}
          max={rule.stepMax}
          read={(text) => edit('browser_integration_port', readNumberField(text, rule))}
          after={<span className="text-xs text-muted-foreground">{t('settings.integrationPortDefault')}</span>}
          hint={t('settings.integrationPortHint')}
        />
        {integrationOff && (
          <p role="status" data-integration-off="" className="flex items-start gap-2 text-sm text-amber-700 dark:text-amber-400">
            <Icon name="exclamation-circle" className="mt-0.5 size-4 shrink-0" />
            <span>{integrationOff}</span>
          </p>
        )}
      </Section>
      <Rule />
      <ExtensionOriginsList />
    </div>
  );
}
