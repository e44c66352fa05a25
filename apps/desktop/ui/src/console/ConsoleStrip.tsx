import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Glyph } from '@/icons/Glyph';
import { ConsoleButton } from './ConsoleButton';
import { CountBadge } from './levelLook';

/** The collapsed console: one thin strip. */
export function ConsoleStrip({
  errors,
  warnings,
  onExpand,
  onClose,
}: {
  errors: number;
  warnings: number;
  onExpand: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full min-h-8 items-center gap-2 bg-white px-3 text-sm dark:bg-dark-950" data-testid="console-strip">
      <Icon name="terminal" className="size-4" />
      <span className="font-medium">{t('devConsole.console')}</span>
      {errors > 0 && <CountBadge tone="error">{errors}</CountBadge>}
      {warnings > 0 && <CountBadge tone="warn">{warnings}</CountBadge>}
      <span className="flex-1" />
      <ConsoleButton title={t('devConsole.expand')} onClick={onExpand}>
        <Glyph name="chevron-up" className="size-4" />
      </ConsoleButton>
      <ConsoleButton title={t('devConsole.disableDevMode')} onClick={onClose}>
        <Icon name="x" className="size-4" />
      </ConsoleButton>
    </div>
  );
}
