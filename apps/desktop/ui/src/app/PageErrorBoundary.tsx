import { Component, type ErrorInfo, type ReactNode } from 'react';
import { ConfirmDialog } from '@/dialogs/ConfirmDialog';
import { confirmResetPageStorage } from '@/header/developerTools';
import { textDirection, translate } from '@/i18n/i18n';
import { Button } from '@/kit/Button';
import { showErrorViewMenu } from '@/native/appMenu';
import { PageProviders } from './PageProviders';

interface Props {
  children: ReactNode;
  /** Starts the page again; tests pass their own. */
  reload?: () => void;
}

const reloadPage = () => window.location.reload();

/**
 * Whatever a view throws while rendering ends here instead of blanking the
 * whole window: a short message with the two ways out. It sits outside every
 * provider, so it reads translations and direction directly; the shared
 * confirmation dialog went with the root, so the view mounts its own.
 */
export class PageErrorBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[Page] The page stopped after an error:', error, info.componentStack);
    // The window keeps a menu bar, and with it Quit, whatever stopped the page.
    void showErrorViewMenu();
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const reload = this.props.reload ?? reloadPage;
    return (
      <div
        role="alert"
        dir={textDirection()}
        className="flex h-screen flex-col items-center justify-center gap-4 bg-white p-6 text-center text-sm text-dark-800 dark:bg-dark-900 dark:text-dark-100"
      >
        <p>{translate('shell.pageFailed')}</p>
        <div className="flex gap-2">
          <Button onClick={reload}>{translate('shell.reload')}</Button>
          <Button variant="ghost" onClick={() => confirmResetPageStorage(reload)}>
            {translate('shell.resetPageData')}
          </Button>
        </div>
        <PageProviders>
          <ConfirmDialog />
        </PageProviders>
      </div>
    );
  }
}
