import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@/styles/index.css';
import { applyInitialLanguage } from '@/i18n/i18n';
import '@/stores';
import '@/native';
import { AppRoot } from './AppRoot';
import { PageErrorBoundary } from './PageErrorBoundary';
import { PageProviders } from './PageProviders';
import { DownloadDragLayer, PageContextMenuProvider } from './passThrough';

applyInitialLanguage();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PageErrorBoundary>
      <PageProviders>
        <PageContextMenuProvider>
          <DownloadDragLayer>
            <AppRoot />
          </DownloadDragLayer>
        </PageContextMenuProvider>
      </PageProviders>
    </PageErrorBoundary>
  </StrictMode>,
);
