import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@/styles/index.css';
import { applyInitialLanguage } from '@/i18n/i18n';
import { Gallery } from './Gallery';

applyInitialLanguage();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
