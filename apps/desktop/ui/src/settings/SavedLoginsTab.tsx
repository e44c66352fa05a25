import { useEffect } from 'react';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { useHostStatusStore } from '@/stores/hostStatusStore';
import { EMPTY_LOGIN_FORM } from './credentialRecord';
import { useSettingsDraft } from './draftStore';
import { Hint, Section, useT } from './fields';
import { LoginForm } from './LoginForm';
import { LoginRow } from './LoginRow';

export function SavedLoginsTab() {
  const t = useT();
  const credentials = useCredentialsStore((s) => s.credentials);
  const shown = useSettingsDraft((s) => s.login.shown);
  const setLogin = useSettingsDraft((s) => s.setLogin);
  const inDatabase = useHostStatusStore((s) => s.secretsInDatabase);
  // Asked again after each change of the logins: a keyring can refuse a save.
  useEffect(() => {
    void useHostStatusStore.getState().loadSecretStorage();
  }, [credentials]);
  return (
    <div className="flex flex-col gap-4">
      <Section
        icon="key"
        title={t('settings.savedLoginsTitle')}
        action={
          <Button
            variant="outline"
            size="sm"
            onClick={() => setLogin({ shown: true, editing: null, fields: { ...EMPTY_LOGIN_FORM } })}
          >
            <Icon name="plus" className="size-4" />
            {t('settings.addLogin')}
          </Button>
        }
      >
        <Hint>{t('settings.savedLoginsDesc')}</Hint>
        {inDatabase && (
          <p data-secrets-in-database="" className="text-xs text-muted-foreground">
            {t('settings.savedLoginsInDatabase')}
          </p>
        )}
      </Section>
      {shown && <LoginForm />}
      {credentials.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-10 text-center">
          <Icon name="key" className="size-10 text-dark-300 dark:text-dark-600" />
          <p className="font-medium">{t('settings.noLoginsTitle')}</p>
          <Hint>{t('settings.noLoginsHint')}</Hint>
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {credentials.map((credential) => (
            <LoginRow key={credential.id} credential={credential} />
          ))}
        </ul>
      )}
    </div>
  );
}
