import { forwardRef, type ComponentPropsWithoutRef, type HTMLAttributes } from 'react';
import { AlertDialog as AlertPrimitive } from 'radix-ui';
import { buttonClasses } from './Button';
import { cn } from './cn';
import { dialogContentClasses, DialogLayers } from './Dialog';
import { CoverMark } from './pageCover';

export const AlertDialog = AlertPrimitive.Root;
export const AlertDialogTrigger = AlertPrimitive.Trigger;

/** Clicks outside never close it; the focus starts on cancel (Radix's default). */
export const AlertDialogContent = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof AlertPrimitive.Content>>(
  function AlertDialogContent({ className, ...props }, ref) {
    return (
      <DialogLayers>
        <AlertPrimitive.Overlay
          data-dialog-overlay=""
          className={cn(
            'fixed inset-0 z-50 bg-black/80',
            'data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=closed]:animate-out data-[state=closed]:fade-out-0',
          )}
        >
          <CoverMark />
        </AlertPrimitive.Overlay>
        <AlertPrimitive.Content
          ref={ref}
          className={cn(dialogContentClasses, 'border bg-background shadow-lg', className)}
          {...props}
        />
      </DialogLayers>
    );
  },
);

export function AlertDialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-col gap-2 text-center sm:text-start', className)} {...props} />;
}

export function AlertDialogFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-dialog-actions="" className={cn('flex flex-col-reverse sm:flex-row sm:justify-end sm:gap-2', className)} {...props} />;
}

export const AlertDialogTitle = forwardRef<HTMLHeadingElement, ComponentPropsWithoutRef<typeof AlertPrimitive.Title>>(
  function AlertDialogTitle({ className, ...props }, ref) {
    return <AlertPrimitive.Title ref={ref} className={cn('text-lg font-medium', className)} {...props} />;
  },
);

export const AlertDialogDescription = forwardRef<
  HTMLParagraphElement,
  ComponentPropsWithoutRef<typeof AlertPrimitive.Description>
>(function AlertDialogDescription({ className, ...props }, ref) {
  return (
    <AlertPrimitive.Description ref={ref} className={cn('text-sm text-muted-foreground', className)} {...props} />
  );
});

export const AlertDialogAction = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof AlertPrimitive.Action>>(
  function AlertDialogAction({ className, ...props }, ref) {
    return <AlertPrimitive.Action ref={ref} className={buttonClasses('default', 'default', className)} {...props} />;
  },
);

export const AlertDialogCancel = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof AlertPrimitive.Cancel>>(
  function AlertDialogCancel({ className, ...props }, ref) {
    return (
      <AlertPrimitive.Cancel
        ref={ref}
        className={buttonClasses('outline', 'default', cn('mt-2 sm:mt-0', className))}
        {...props}
      />
    );
  },
);
