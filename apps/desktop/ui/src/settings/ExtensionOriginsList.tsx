import { useEffect } from 'react';
import type { ExtensionOrigin } from '@/bridge/commands';
import { Button } from '@/kit/Button';
import { Icon } from '@/icons/Icon';
import { installFacts, useExtensionOriginsStore } from '@/stores/extensionOriginsStore';
import { Hint, Section, useT } from './fields';
import { useHeldRows } from './heldRows';

/**
 * One Firefox install: its browser, answer, what tells it from another
 * install (its UUID in short, when it first asked, a warning when another
 * install of the browser asked too), and the buttons that change the answer,
 * each sending the whole origin of the install the row shows. A row held in
 * place after its install left the list keeps its buttons' room but shows
 * none: without them it stood 16 px shorter, and the rows below moved up
 * under the pointer. A button that appears (a new row, Allow after Revoke
 * under a double click) or moves takes no click for a moment (`settles`).
 */
function OriginRow({ entry, gone, origins }: { entry: ExtensionOrigin; gone: boolean; origins: ExtensionOrigin[] }) {
  const t = useT();
  const answer = useExtensionOriginsStore((s) => s.answer);
  const { asked, sibling } = installFacts(entry, origins);
  const state = gone ? 'gone' : entry.state;
  const room = gone ? { className: 'invisible', disabled: true, tabIndex: -1, 'aria-hidden': true } : { settles: true };
  return (
    <li data-extension-origin={entry.origin} data-state={state} className="flex items-center justify-between gap-3">
      <div className="flex min-w-0 flex-col">
        <span className="text-sm text-dark-900 dark:text-dark-100">
          {entry.browser} · {t(`settings.extensionOriginState.${state}`)}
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
          <Button size="sm" {...room} onClick={() => void answer(entry.origin, true)}>
            {t('extensionApproval.allow')}
          </Button>
        )}
        {entry.state !== 'denied' && (
          <Button size="sm" variant="secondary" {...room} onClick={() => void answer(entry.origin, false)}>
            {entry.state === 'allowed' ? t('settings.extensionOriginRevoke') : t('extensionApproval.deny')}
          </Button>
        )}
      </div>
    </li>
  );
}

/**
 * The Firefox installs that asked to use the program, with the user's
 * answers; the rows stand still while the user is at them.
 */
export function ExtensionOriginsList() {
  const t = useT();
  const { rows, handlers } = useHeldRows(useExtensionOriginsStore((s) => s.origins));
  const origins = rows.map((row) => row.entry);
  useEffect(() => {
    const { load, showList } = useExtensionOriginsStore.getState();
    showList(true);
    void load();
    return () => showList(false);
  }, []);
  return (
    <Section icon="lock-closed" title={t('settings.extensionOrigins')}>
      <Hint>{t('settings.extensionOriginsHint')}</Hint>
      {rows.length === 0 ? (
        <Hint>{t('settings.extensionOriginsNone')}</Hint>
      ) : (
        <ul data-extension-origins="" className="flex flex-col gap-3" {...handlers}>
          {rows.map(({ entry, gone }) => (
            <OriginRow key={entry.origin} entry={entry} gone={gone} origins={origins} />
          ))}
        </ul>
      )}
    </Section>
  );
}
