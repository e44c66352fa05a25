import { useEffect, useState } from 'react';

const isDark = () => document.documentElement.classList.contains('dark');

/** Follows the dark class of the document root, whoever sets it. */
export function useRootIsDark(): boolean {
  const [dark, setDark] = useState(isDark);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(isDark()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    setDark(isDark());
    return () => observer.disconnect();
  }, []);
  return dark;
}
