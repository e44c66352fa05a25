import { useEffect } from 'react';
import type { ExtensionOrigin } from '@/bridge/commands';
import { Button } from '@/kit/Button';
import { Icon } from '@/icons/Icon';
import { installFacts, useExtensionOriginsStore } from '@/stores/extensionOriginsStore';
import { Hint, Section, useT } from './fields';

/**
 * One Firefox install: its browser, answer, what tells it from another
 * install (its UUID in short, when it first asked, a warning when another
 * install of the browser asked too), and the button that changes the answer.
 */
function OriginRow({ entry, origins }: { entry: ExtensionOrigin; origins: ExtensionOrigin[] }) {
  const t = useT();
  const answer = useExtensionOriginsStore((s) => s.answer);
  const { asked, sibling } = installFacts(entry, origins);
  return (
    <li data-extension-origin={entry.origin} data-state={entry.state} className="flex items-center justify-between gap-3">
      <div className="flex min-w-0 flex-col">
        <span className="text-sm text-dark-900 dark:text-dark-100">
          {entry.browser} · {t(`settings.extensionOriginState.${entry.state}`)}
        </span>
        <span className="text-xs text-muted-foreground" title={entry.origin} data-install-facts="">
          {asked}
        </span>
        {sibling && (
          <span data-install-sibling="" className="flex items-start gap-1 text-xs text-amber-700 dark:text-amber-400">
            <Icon name="exclamation-circle" className="mt-0.5 size-3.5 shrink-0" />
            <span>{sibling}</span>
          </span>
        )}
      </div>
      <div className="flex shrink-0 gap-2">
        {entry.state !== 'allowed' && (
          <Button size="sm" onClick={() => void answer(entry.origin, true)}>
            {t('extensionApproval.allow')}
          </Button>
        )}
        {entry.state !== 'denied' && (
          <Button size="sm" variant="secondary" onClick={() => void answer(entry.origin, false)}>
            {entry.state === 'allowed' ? t('settings.extensionOriginRevoke') : t('extensionApproval.deny')}
          </Button>
        )}
      </div>
    </li>
  );
}

/** The Firefox installs that asked to use the program, with the user's answers. */
export function ExtensionOriginsList() {
  const t = useT();
  const origins = useExtensionOriginsStore((s) => s.origins);
  useEffect(() => {
    void useExtensionOriginsStore.getState().load();
  }, []);
  return (
    <Section icon="lock-closed" title={t('settings.extensionOrigins')}>
      <Hint>{t('settings.extensionOriginsHint')}</Hint>
      {origins.length === 0 ? (
        <Hint>{t('settings.extensionOriginsNone')}</Hint>
      ) : (
        <ul data-extension-origins="" className="flex flex-col gap-3">
          {origins.map((entry) => (
            <OriginRow key={entry.origin} entry={entry} origins={origins} />
          ))}
        </ul>
      )}
    </Section>
  );
}
