import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { ToggleGroup, ToggleGroupItem } from '@/kit/layout';
import type { LogLevel } from '@/types';
import { ConsoleButton } from './ConsoleButton';
import type { ConsoleFilter } from './consoleLines';
import { CountBadge, LevelIcon } from './levelLook';

const FILTERS: Array<{ value: ConsoleFilter; key: string; on: string }> = [
  { value: 'all', key: 'filters.all', on: '' },
  { value: 'error', key: 'devConsole.errors', on: 'data-[state=on]:text-danger-600 dark:data-[state=on]:text-danger-400' },
  { value: 'warn', key: 'devConsole.warns', on: 'data-[state=on]:text-amber-600 dark:data-[state=on]:text-amber-400' },
  { value: 'debug', key: 'devConsole.debug', on: 'data-[state=on]:text-primary-600 dark:data-[state=on]:text-primary-400' },
  { value: 'info', key: 'devConsole.info', on: '' },
];

/** A count with its words where the header has room, its bare number where not. */
function HeaderCount({ tone, count, text }: { tone: 'error' | 'warn'; count: number; text: string }) {
  return (
    <CountBadge tone={tone} title={text}>
      <span aria-hidden="true" className="@4xl/console:hidden">
        {count}
      </span>
      <span className="sr-only @4xl/console:not-sr-only">{text}</span>
    </CountBadge>
  );
}

export function ConsoleHeader({
  errors,
  warnings,
  filter,
  onFilter,
  onClear,
  onCollapse,
  onClose,
}: {
  errors: number;
  warnings: number;
  filter: ConsoleFilter;
  onFilter: (filter: ConsoleFilter) => void;
  onClear: () => void;
  onCollapse: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    // One line in every language, counts shown or not: where the filters'
    // longer names leave no room (900 px in French or Arabic), the title
    // gives its place first, then the counts keep their bare numbers (as the
    // collapsed strip shows them) and Clear its glyph; each whole text stays
    // as the tooltip and for screen readers.
    <div className="@container/console flex shrink-0 flex-wrap items-center gap-2 border-b border-dark-200 px-3 py-1.5 text-sm dark:border-dark-700">
      <span title={t('devConsole.title')} className="inline-flex shrink-0">
        <Icon name="terminal" className="size-4" />
      </span>
      <span className="sr-only font-medium @5xl/console:not-sr-only">{t('devConsole.title')}</span>
      {errors > 0 && <HeaderCount tone="error" count={errors} text={t('devConsole.errorsBadge', { n: errors })} />}
      {warnings > 0 && <HeaderCount tone="warn" count={warnings} text={t('devConsole.warningsBadge', { n: warnings })} />}
      <span className="flex-1" />
      <ToggleGroup
        type="single"
        value={filter}
        // Pressing the filter that is on keeps it on: exactly one is always on.
        onValueChange={(value) => value && onFilter(value as ConsoleFilter)}
        aria-label={t('devConsole.title')}
        data-testid="console-filters"
      >
        {FILTERS.map((f) => (
          <ToggleGroupItem key={f.value} value={f.value} className={cn('h-7 px-2 text-xs', f.on)}>
            {f.value !== 'all' && <LevelIcon level={f.value as LogLevel} className="size-3.5" />}
            {t(f.key)}
          </ToggleGroupItem>
        ))}
      </ToggleGroup>
      <button
        type="button"
        onClick={onClear}
        title={t('common.clear')}
        className="inline-flex h-7 items-center gap-1 rounded-md px-2 text-xs hover:bg-dark-100 dark:hover:bg-dark-750"
      >
        <Icon name="trash" className="size-3.5" />
        <span className="sr-only @3xl/console:not-sr-only">{t('common.clear')}</span>
      </button>
      <ConsoleButton title={t('devConsole.collapse')} onClick={onCollapse} data-testid="console-collapse">
        <Icon name="chevron-down" className="size-4" />
      </ConsoleButton>
      <ConsoleButton title={t('devConsole.disableDevMode')} onClick={onClose}>
        <Icon name="x" className="size-4" />
      </ConsoleButton>
    </div>
  );
}
