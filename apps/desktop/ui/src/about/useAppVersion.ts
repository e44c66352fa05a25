import { useEffect, useState } from 'react';
import { getAppVersion } from './appVersion';

/** The version text, empty until the lookup answers. */
export function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    void getAppVersion().then((answer) => live && setVersion(answer));
    return () => {
      live = false;
    };
  }, []);
  return version;
}
