import {
  createContext,
  forwardRef,
  useContext,
  useEffect,
  useRef,
  useState,
  type ComponentPropsWithoutRef,
  type HTMLAttributes,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { withdrawTooltip } from '@/bridge/facilities';
import { Icon } from '@/icons/Icon';
import { cn } from './cn';
import { CoverMark } from './pageCover';
import { DialogNotice } from './DialogNotice';

/**
 * Counts a dialog's openings. A dialog opened again while it still fades out
 * kept its old place among the page's layers, under a dialog that opened
 * after it and now fades out in turn: Escape went to that closing one, and
 * the dialog on screen ignored it (an intake shown as the batch review
 * closed). Each opening therefore draws a fresh box, last in the page.
 */
const DialogOpening = createContext(0);

/** A dialog that closes takes its tooltip with it, also when it closes on its own. */
export function Dialog(props: ComponentPropsWithoutRef<typeof DialogPrimitive.Root>) {
  const wasOpen = useRef(props.open === true);
  useEffect(() => {
    if (wasOpen.current && props.open !== true) withdrawTooltip();
    wasOpen.current = props.open === true;
  }, [props.open]);
  const [opening, setOpening] = useState(0);
  const [seenOpen, setSeenOpen] = useState(props.open === true);
  if ((props.open === true) !== seenOpen) {
    setSeenOpen(props.open === true);
    if (props.open === true) setOpening(opening + 1);
  }
  return (
    <DialogOpening.Provider value={opening}>
      <DialogPrimitive.Root {...props} />
    </DialogOpening.Provider>
  );
}
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;

/**
 * Shared by the dialog and the alert dialog: centred, at most 512 px wide,
 * and never taller than the window; a `DialogBody` between the header and
 * the actions is what scrolls, so the actions stay in reach.
 */
export const dialogContentClasses =
  'fixed left-1/2 top-1/2 z-50 flex max-h-[calc(100dvh-2rem)] w-full max-w-lg -translate-x-1/2 -translate-y-1/2 flex-col gap-4 p-6 duration-200 sm:rounded-lg ' +
  'data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=open]:zoom-in-95 data-[state=open]:slide-in-dialog ' +
  'data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95 data-[state=closed]:slide-out-dialog';

/**
 * Puts a dialog's backdrop and box into the page through one portal, the
 * backdrop first. Radix's own portal gives each of them a portal of its own:
 * the backdrop fades out faster than the box, so a dialog reopened in
 * between (a link handed over just after Escape) got a new backdrop at the
 * end of the page, above the still-present box, and no click reached the
 * box. In one portal a new backdrop goes in before its box.
 */
export function DialogLayers({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}

const DialogOverlay = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof DialogPrimitive.Overlay>>(
  function DialogOverlay({ className, ...props }, ref) {
    return (
      <DialogPrimitive.Overlay
        ref={ref}
        data-dialog-overlay=""
        className={cn(
          'fixed inset-0 z-50 bg-dark-500/50 dark:bg-dark-900/75 backdrop-blur-[2px]',
          'data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=closed]:animate-out data-[state=closed]:fade-out-0',
          className,
        )}
        {...props}
      >
        <CoverMark />
      </DialogPrimitive.Overlay>
    );
  },
);

type ContentProps = ComponentPropsWithoutRef<typeof DialogPrimitive.Content>;

export const DialogContent = forwardRef<HTMLDivElement, ContentProps>(function DialogContent(
  { className, children, onPointerDownOutside, ...props },
  ref,
) {
  const { t } = useTranslation();
  const opening = useContext(DialogOpening);
  return (
    <DialogLayers key={opening}>
      <DialogOverlay />
      <DialogPrimitive.Content
        ref={ref}
        className={cn(dialogContentClasses, 'bg-white dark:bg-dark-950 shadow-xl', className)}
        onPointerDownOutside={(event) => {
          // Only a plain left click outside dismisses the dialog.
          const pointer = event.detail.originalEvent;
          if (pointer.button !== 0 || pointer.ctrlKey) event.preventDefault();
          onPointerDownOutside?.(event);
        }}
        {...props}
      >
        {children}
        <DialogPrimitive.Close
          className={cn(
            'absolute end-4 top-4 rounded-md text-dark-400 transition-colors duration-150 outline-none',
            'hover:text-dark-500 dark:hover:text-dark-300 focus-visible:ring-2 focus-visible:ring-primary-700',
          )}
        >
          <Icon name="x" className="size-5" />
          <span className="sr-only">{t('common.close')}</span>
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogLayers>
  );
});

export function DialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex shrink-0 flex-col gap-1.5 text-start', className)} {...props} />;
}

/** The part of a dialog that scrolls when the window is too short for it. */
export function DialogBody({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  // The side padding gives focus rings room inside the scrolling box.
  return <div data-dialog-body="" className={cn('-mx-6 -my-1 min-h-0 flex-1 overflow-y-auto px-6 py-1', className)} {...props} />;
}

export function DialogFooter({ className, children, ...props }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div data-dialog-actions="" className={cn('flex shrink-0 flex-col-reverse gap-3 sm:flex-row sm:justify-end', className)} {...props}>
      <DialogNotice />
      {children}
    </div>
  );
}

export const DialogTitle = forwardRef<HTMLHeadingElement, ComponentPropsWithoutRef<typeof DialogPrimitive.Title>>(
  function DialogTitle({ className, ...props }, ref) {
    return (
      <DialogPrimitive.Title
        ref={ref}
        className={cn('text-lg leading-6 font-medium text-dark-900 dark:text-dark-100', className)}
        {...props}
      />
    );
  },
);

export const DialogDescription = forwardRef<
  HTMLParagraphElement,
  ComponentPropsWithoutRef<typeof DialogPrimitive.Description>
>(function DialogDescription({ className, ...props }, ref) {
  return (
    <DialogPrimitive.Description
      ref={ref}
      className={cn('text-sm text-dark-500 dark:text-dark-400', className)}
      {...props}
    />
  );
});
