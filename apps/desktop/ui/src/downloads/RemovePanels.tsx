import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Checkbox } from '@/kit/controls';

/** The destructive box with the delete-file choice. */
export function DeleteFilePanel({
  checked,
  onChange,
  label,
  hint,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  hint: string;
}) {
  return (
    <label className="flex cursor-pointer items-start gap-3 rounded-md border border-destructive/50 bg-destructive/10 p-3" data-delete-file-panel="">
      <Checkbox checked={checked} onCheckedChange={(c) => onChange(c === true)} className="mt-0.5" />
      <span className="flex flex-col gap-1">
        <span className="text-sm font-medium text-destructive">{label}</span>
        <span className="text-xs text-muted-foreground">{hint}</span>
      </span>
    </label>
  );
}

/** The amber (incomplete) or orange (moved) note. */
export function RemoveNote({ tone, children }: { tone: 'amber' | 'orange'; children: ReactNode }) {
  const { t } = useTranslation();
  const colours =
    tone === 'amber'
      ? 'border-amber-500/40 bg-amber-500/10 text-amber-700 dark:text-amber-400'
      : 'border-orange-500/40 bg-orange-500/10 text-orange-600';
  return (
    <p className={`rounded-md border p-3 text-xs ${colours}`} data-note={tone}>
      <strong>{t('deleteDialog.note')}</strong> {children}
    </p>
  );
}
