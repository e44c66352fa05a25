import { useEffect, useState, type ReactNode } from 'react';
import { Direction } from 'radix-ui';
import { I18nextProvider } from 'react-i18next';
import { i18n, onLanguageChanged, textDirection } from '@/i18n/i18n';

/** The translation service and the text direction the kit's primitives follow. */
export function PageProviders({ children }: { children: ReactNode }) {
  const [dir, setDir] = useState(textDirection());
  useEffect(() => onLanguageChanged(() => setDir(textDirection())), []);
  return (
    <I18nextProvider i18n={i18n}>
      <Direction.Provider dir={dir}>{children}</Direction.Provider>
    </I18nextProvider>
  );
}
