import { Icon } from '@/icons/Icon';
import { Glyph } from '@/icons/Glyph';
import type { LogLevel } from '@/types';

export const LEVEL_TEXT: Record<LogLevel, string> = {
  error: 'text-danger-600 dark:text-danger-400',
  warn: 'text-amber-600 dark:text-amber-400',
  debug: 'text-primary-600 dark:text-primary-400',
  info: 'text-dark-800 dark:text-dark-100',
};

export function LevelIcon({ level, className }: { level: LogLevel; className?: string }) {
  switch (level) {
    case 'error':
      return <Icon name="exclamation-circle" className={className} />;
    case 'warn':
      return <Glyph name="warning-triangle" className={className} />;
    case 'debug':
      return <Icon name="code" className={className} />;
    default:
      return <Icon name="chat" className={className} />;
  }
}

export function CountBadge({ tone, title, children }: { tone: 'error' | 'warn'; title?: string; children: React.ReactNode }) {
  return (
    <span
      data-badge={tone}
      title={title}
      dir="auto"
      className={
        tone === 'error'
          ? 'rounded-full bg-danger-600/15 px-2 py-0.5 text-xs font-medium text-danger-600 dark:text-danger-400'
          : 'rounded-full bg-amber-500/15 px-2 py-0.5 text-xs font-medium text-amber-700 dark:text-amber-400'
      }
    >
      {children}
    </span>
  );
}
