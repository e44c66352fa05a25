import { forwardRef, type ComponentPropsWithoutRef, type HTMLAttributes } from 'react';
import { ScrollArea as ScrollPrimitive, Separator as SeparatorPrimitive, ToggleGroup as TogglePrimitive } from 'radix-ui';
import { cn } from './cn';

export function Badge({ className, ...props }: HTMLAttributes<HTMLSpanElement>) {
  return (
    <span
      className={cn(
        'inline-flex items-center rounded-full border px-2.5 py-0.5 text-xs font-medium text-foreground',
        className,
      )}
      {...props}
    />
  );
}

export const ScrollArea = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof ScrollPrimitive.Root>>(
  function ScrollArea({ className, children, ...props }, ref) {
    return (
      <ScrollPrimitive.Root ref={ref} type="hover" scrollHideDelay={600} className={cn('relative overflow-hidden', className)} {...props}>
        <ScrollPrimitive.Viewport className="size-full rounded-[inherit]">{children}</ScrollPrimitive.Viewport>
        <ScrollPrimitive.Scrollbar
          orientation="vertical"
          className="flex h-full w-2.5 touch-none select-none border-s border-s-transparent p-px transition-colors"
        >
          <ScrollPrimitive.Thumb className="relative flex-1 rounded-full bg-border" />
        </ScrollPrimitive.Scrollbar>
        <ScrollPrimitive.Corner />
      </ScrollPrimitive.Root>
    );
  },
);

export const Separator = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof SeparatorPrimitive.Root>>(
  function Separator({ className, orientation = 'horizontal', decorative = true, ...props }, ref) {
    return (
      <SeparatorPrimitive.Root
        ref={ref}
        orientation={orientation}
        decorative={decorative}
        className={cn('shrink-0 bg-border', orientation === 'horizontal' ? 'h-px w-full' : 'h-full w-px', className)}
        {...props}
      />
    );
  },
);

const toggleItemClasses =
  'inline-flex h-9 items-center justify-center gap-2 rounded-md bg-transparent px-2.5 text-sm font-medium transition-colors duration-150 ' +
  'hover:bg-muted hover:text-muted-foreground data-[state=on]:bg-accent data-[state=on]:text-accent-foreground ' +
  'outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background ' +
  'disabled:pointer-events-none disabled:opacity-50';

export const ToggleGroup = forwardRef<
  HTMLDivElement,
  ComponentPropsWithoutRef<typeof TogglePrimitive.Root>
>(function ToggleGroup({ className, ...props }, ref) {
  return <TogglePrimitive.Root ref={ref} className={cn('flex items-center justify-center gap-1', className)} {...props} />;
});

export const ToggleGroupItem = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof TogglePrimitive.Item>>(
  function ToggleGroupItem({ className, ...props }, ref) {
    return <TogglePrimitive.Item ref={ref} className={cn(toggleItemClasses, className)} {...props} />;
  },
);
