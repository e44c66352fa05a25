import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '@/kit/AlertDialog';
import { buttonClasses } from '@/kit/Button';
import { useUiStore } from '@/stores/uiStore';

// The kit's own button looks: one red for every destructive action of the page.
const VARIANT_CLASSES: Record<string, string> = {
  destructive: buttonClasses('destructive'),
  primary: buttonClasses('default'),
};

async function confirm(): Promise<void> {
  const { confirmDialogConfig: config, closeConfirmDialog } = useUiStore.getState();
  if (!config) return;
  closeConfirmDialog();
  try {
    await config.onConfirm();
  } catch (error) {
    console.error('[Confirm] The confirmed action failed:', (error as Error).message);
  }
}

function cancel(): void {
  const { confirmDialogConfig: config, closeConfirmDialog } = useUiStore.getState();
  closeConfirmDialog();
  config?.onCancel?.();
}

/** The page's one shared yes/no dialog, driven by the ui store. */
export function ConfirmDialog() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.confirmDialogOpen);
  const config = useUiStore((s) => s.confirmDialogConfig);
  // Opened from the store, the dialog has no trigger of its own to give the
  // focus back to: it returns to whatever had it when the dialog opened.
  const returnFocusTo = useRef<HTMLElement | null>(null);

  // Enter confirms whichever control has the focus, Cancel included.
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      event.stopPropagation();
      void confirm();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open]);

  if (!config) return null;
  return (
    <AlertDialog open={open} onOpenChange={(next) => (next ? undefined : cancel())}>
      <AlertDialogContent
        onOpenAutoFocus={() => {
          returnFocusTo.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        }}
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          returnFocusTo.current?.focus();
          returnFocusTo.current = null;
        }}
      >
        <AlertDialogHeader>
          <AlertDialogTitle>{config.title}</AlertDialogTitle>
          <AlertDialogDescription>{config.description}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel
            onClick={(event) => {
              event.preventDefault();
              cancel();
            }}
          >
            {config.cancelLabel ?? t('common.cancel')}
          </AlertDialogCancel>
          <AlertDialogAction
            className={config.variant ? VARIANT_CLASSES[config.variant] : undefined}
            onClick={(event) => {
              event.preventDefault();
              void confirm();
            }}
          >
            {config.confirmLabel ?? t('common.confirm')}
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
