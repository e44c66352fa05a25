import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@/styles/index.css';
import { applyInitialLanguage } from '@/i18n/i18n';
import { Gallery } from './Gallery';
import { SidebarHarness } from './SidebarHarness';

applyInitialLanguage();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    {new URLSearchParams(window.location.search).get('view') === 'sidebar' ? <SidebarHarness /> : <Gallery />}
  </StrictMode>,
);
