import { useUiStore, type ConsoleLogLimits } from '@/stores/uiStore';
import { Hint, NumberField, Rule, Section, SwitchRow, useT } from './fields';
import { NUMBER_RULES, readNumberField } from './numberFields';
import { useWorkingCopy } from './useDraft';

const LIMITS: Array<[keyof ConsoleLogLimits, string]> = [
  ['info', 'settings.logInfo'],
  ['warn', 'settings.logWarn'],
  ['error', 'settings.logError'],
  ['debug', 'settings.logDebug'],
];

export function AdvancedTab() {
  const t = useT();
  const { copy, edit } = useWorkingCopy();
  const limits = useUiStore((s) => s.consoleLogLimits);
  const setLimits = useUiStore((s) => s.setConsoleLogLimits);
  const rule = NUMBER_RULES.console_limit;
  return (
    <div className="flex flex-col gap-6">
      <Section icon="information-circle" title={t('settings.developerOptions')}>
        <SwitchRow
          testId="dev-mode"
          label={t('settings.devMode.label')}
          hint={t('settings.devMode.hint')}
          checked={copy.dev_mode}
          onChange={(on) => edit('dev_mode', on)}
        />
        {copy.dev_mode && (
          <>
            <Rule />
            <div className="flex flex-col gap-3">
              <h4 className="text-sm font-medium">{t('settings.consoleLogLimits')}</h4>
              <div className="grid grid-cols-2 gap-4">
                {LIMITS.map(([level, key]) => (
                  <NumberField
                    key={level}
                    testId={`console-limit-${level}`}
                    label={t(key)}
                    className="w-28"
                    value={limits[level]}
                    min={rule.stepMin}
                    max={rule.stepMax}
                    read={(text) => setLimits({ [level]: readNumberField(text, rule) })}
                  />
                ))}
              </div>
              <Hint>{t('settings.consoleLogLimitsHint')}</Hint>
            </div>
          </>
        )}
      </Section>
    </div>
  );
}
