import { Fragment, type ReactNode, type SyntheticEvent } from 'react';
import { Icon, type IconName } from '@/icons/Icon';
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@/kit';
import { cn } from '@/kit/cn';

export interface RowMenuItem {
  id: string;
  icon: IconName;
  label: string;
  onSelect: () => void;
  destructive?: boolean;
  /** A separator is drawn before this item. */
  separated?: boolean;
}

// Menu content is portalled, but React still bubbles its events through the
// row; stopping them here keeps a menu press from selecting the row.
const stop = (event: SyntheticEvent) => event.stopPropagation();

function items(list: readonly RowMenuItem[], kind: 'dropdown' | 'context') {
  const Item = kind === 'dropdown' ? DropdownMenuItem : ContextMenuItem;
  const Separator = kind === 'dropdown' ? DropdownMenuSeparator : ContextMenuSeparator;
  return list.map((item) => (
    <Fragment key={item.id}>
      {item.separated ? <Separator /> : null}
      <Item onSelect={item.onSelect} className={cn(item.destructive && 'text-danger-600 dark:text-danger-400')}>
        <Icon name={item.icon} className="size-4" />
        {item.label}
      </Item>
    </Fragment>
  ));
}

/** The hover or focus menu button at a row's end, opening the row's menu as a dropdown. */
export function RowMenuButton({ label, menu }: { label: string; menu: readonly RowMenuItem[] }) {
  return (
    // It takes no room of its own: shown on hover or focus, it stands over
    // the end of what trails the name (the countdown chip), on the row's
    // own background.
    <span
      onClick={stop}
      onKeyDown={stop}
      className={cn(
        'absolute inset-y-0 end-0 flex items-center bg-inherit opacity-0 transition-opacity duration-150',
        'group-hover:opacity-100 focus-within:opacity-100 has-[[data-state=open]]:opacity-100',
      )}
    >
      <DropdownMenu>
        <DropdownMenuTrigger
          aria-label={label}
          className={cn(
            'rounded p-0.5 text-dark-500 opacity-0 transition-opacity duration-150 dark:text-dark-400',
            'group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100',
            'outline-none hover:bg-dark-200 focus-visible:ring-2 focus-visible:ring-primary-700 dark:hover:bg-dark-600',
          )}
        >
          <Icon name="dots-horizontal" className="size-4" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">{items(menu, 'dropdown')}</DropdownMenuContent>
      </DropdownMenu>
    </span>
  );
}

/** The same menu on right-click of the whole row, in both sidebar forms. */
export function RowContextMenu({ menu, children }: { menu: readonly RowMenuItem[]; children: ReactNode }) {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent onClick={stop} onKeyDown={stop}>
        {items(menu, 'context')}
      </ContextMenuContent>
    </ContextMenu>
  );
}
