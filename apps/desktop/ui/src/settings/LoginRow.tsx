import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { cn } from '@/kit/cn';
import { useCredentialsStore } from '@/stores/credentialsStore';
import type { SiteCredential } from '@/types';
import { formFromCredential, lastUsedDate } from './credentialRecord';
import { useSettingsDraft } from './draftStore';
import { Glyph } from '@/icons/Glyph';

const MASK = '••••••••';

export function LoginRow({ credential }: { credential: SiteCredential }) {
  const { t, i18n } = useTranslation();
  const revealed = useSettingsDraft((s) => s.revealed.has(credential.id));
  const toggleReveal = useSettingsDraft((s) => s.toggleReveal);
  const setLogin = useSettingsDraft((s) => s.setLogin);
  const lastUsed = lastUsedDate(credential.last_used_at, i18n.language);
  const edit = () => setLogin({ shown: true, editing: credential, fields: formFromCredential(credential) });
  // A failed delete leaves the login listed; nothing else is shown.
  const remove = () => void useCredentialsStore.getState().deleteCredential(credential.id).catch(() => undefined);
  return (
    <li
      data-login={credential.id}
      data-enabled={credential.enabled}
      className={cn(
        'flex items-start gap-3 rounded-lg border border-dark-200 p-3 dark:border-dark-700',
        !credential.enabled && 'bg-muted opacity-60',
      )}
    >
      <div className="flex min-w-0 flex-1 flex-col gap-1 text-sm">
        <div className="flex min-w-0 items-center gap-2">
          <span className="truncate font-medium" dir="ltr">
            {credential.domain}
          </span>
          <span className="rounded bg-dark-100 px-1.5 py-0.5 text-xs dark:bg-dark-750" dir="ltr">
            {credential.protocol}
          </span>
          {!credential.enabled && (
            <span className="rounded bg-dark-200 px-1.5 py-0.5 text-xs dark:bg-dark-700">{t('settings.disabled')}</span>
          )}
        </div>
        <div className="flex items-center gap-2 text-muted-foreground">
          <span dir="ltr" data-testid="login-secret" className={cn(revealed && 'font-mono')}>
            {credential.username} • {revealed ? credential.password : MASK}
          </span>
          <button
            type="button"
            aria-pressed={revealed}
            aria-label={t('settings.showPassword')}
            data-testid="login-reveal"
            onClick={() => toggleReveal(credential.id)}
            className="text-dark-400 hover:text-dark-600"
          >
            <Glyph name={revealed ? 'eye-off' : 'eye'} className="size-4" />
          </button>
        </div>
        {credential.notes && <p className="text-xs text-muted-foreground">{credential.notes}</p>}
        {lastUsed && <p className="text-xs text-muted-foreground">{t('settings.lastUsed', { date: lastUsed })}</p>}
      </div>
      <Button variant="ghost" size="icon" aria-label={t('common.edit')} title={t('common.edit')} onClick={edit}>
        <Icon name="pencil" className="size-4" />
      </Button>
      <Button
        variant="ghost"
        size="icon"
        className="text-danger-600 dark:text-danger-400"
        aria-label={t('common.delete')}
        title={t('common.delete')}
        onClick={remove}
      >
        <Icon name="trash" className="size-4" />
      </Button>
    </li>
  );
}
