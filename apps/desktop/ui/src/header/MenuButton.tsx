import type { ReactNode } from 'react';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/kit/DropdownMenu';
import { ToolButton } from '@/kit/chrome';
import { cn } from '@/kit/cn';
import { Icon, type IconName } from '@/icons/Icon';

/** A header button that opens its menu under it, aligned to its start edge. */
export function MenuButton({
  icon,
  label,
  disabled,
  children,
}: {
  icon: IconName;
  label: string;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger asChild disabled={disabled}>
        <ToolButton icon={icon} label={label} disabled={disabled} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="min-w-48">
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function MenuEntry({
  icon,
  label,
  onSelect,
  disabled,
  danger,
  leading,
}: {
  icon?: IconName;
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
  leading?: ReactNode;
}) {
  return (
    <DropdownMenuItem
      disabled={disabled}
      onSelect={onSelect}
      className={cn(danger && 'text-danger-600 focus:text-danger-600 data-[highlighted]:text-danger-600')}
    >
      {leading ?? (icon ? <Icon name={icon} className="size-4 shrink-0" /> : null)}
      <span className="whitespace-nowrap">{label}</span>
    </DropdownMenuItem>
  );
}
