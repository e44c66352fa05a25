import { forwardRef, type ComponentPropsWithoutRef } from 'react';
import { ContextMenu as MenuPrimitive } from 'radix-ui';
import { cn } from './cn';
import { menuContentClasses, menuItemClasses } from './menuClasses';
import { leaveFocusHeldElsewhere } from './menuFocus';

export const ContextMenu = MenuPrimitive.Root;
export const ContextMenuTrigger = MenuPrimitive.Trigger;

export const ContextMenuContent = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof MenuPrimitive.Content>>(
  function ContextMenuContent({ className, onCloseAutoFocus, ...props }, ref) {
    return (
      <MenuPrimitive.Portal>
        <MenuPrimitive.Content
          ref={ref}
          className={cn(menuContentClasses, 'data-[state=open]:fade-in-80', className)}
          onCloseAutoFocus={(event) => {
            onCloseAutoFocus?.(event);
            if (!event.defaultPrevented) leaveFocusHeldElsewhere(event);
          }}
          {...props}
        />
      </MenuPrimitive.Portal>
    );
  },
);

export const ContextMenuItem = forwardRef<
  HTMLDivElement,
  ComponentPropsWithoutRef<typeof MenuPrimitive.Item> & { inset?: boolean }
>(function ContextMenuItem({ className, inset, ...props }, ref) {
  return <MenuPrimitive.Item ref={ref} className={cn(menuItemClasses, inset && 'ps-8', className)} {...props} />;
});

/** Unlike the dropdown's, this separator is drawn in the border colour. */
export const ContextMenuSeparator = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof MenuPrimitive.Separator>>(
  function ContextMenuSeparator({ className, ...props }, ref) {
    return <MenuPrimitive.Separator ref={ref} className={cn('-mx-1 my-1 h-px bg-border', className)} {...props} />;
  },
);
