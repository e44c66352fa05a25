import { useId, type FormEvent } from 'react';
import { toError } from '@/bridge/client';
import { Button } from '@/kit/Button';
import { Switch } from '@/kit/controls';
import { Input, Label } from '@/kit/Input';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/kit/Select';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { EMPTY_LOGIN_FORM, editedCredential, loginFormComplete, newCredential, protocolChoices } from './credentialRecord';
import { FORM_REVEAL_MARK, useSettingsDraft } from './draftStore';
import { Glyph } from '@/icons/Glyph';
import { useT } from './fields';

/** Saves the form: an edit keeps its identity, an addition is a new login. Failures keep the form. */
export async function saveLoginForm(): Promise<void> {
  const { login, setLogin } = useSettingsDraft.getState();
  if (!loginFormComplete(login.fields)) return;
  const store = useCredentialsStore.getState();
  try {
    if (login.editing) await store.updateCredential(editedCredential(login.editing, login.fields));
    else await store.addCredential(newCredential(login.fields));
    setLogin({ shown: false, editing: null, fields: { ...EMPTY_LOGIN_FORM } });
  } catch (error) {
    console.error('Failed to save credential:', toError(error).message);
  }
}

export function LoginForm() {
  const t = useT();
  const login = useSettingsDraft((s) => s.login);
  const setFields = useSettingsDraft((s) => s.setLoginFields);
  const setLogin = useSettingsDraft((s) => s.setLogin);
  const revealed = useSettingsDraft((s) => s.revealed.has(FORM_REVEAL_MARK));
  const toggleReveal = useSettingsDraft((s) => s.toggleReveal);
  const ids = { domain: useId(), protocol: useId(), username: useId(), password: useId(), notes: useId(), enabled: useId() };
  const { fields } = login;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void saveLoginForm();
  };
  return (
    <form
      onSubmit={submit}
      data-testid="login-form"
      className="flex flex-col gap-4 rounded-lg border border-dark-200 bg-dark-50 p-4 dark:border-dark-700 dark:bg-dark-900"
    >
      <h4 className="text-sm font-semibold">{login.editing ? t('settings.editLogin') : t('settings.addNewLogin')}</h4>
      <div className="grid grid-cols-2 gap-3">
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={ids.domain}>{t('settings.domain')}</Label>
          <Input id={ids.domain} dir="ltr" value={fields.domain} placeholder={t('settings.domainPlaceholder')} onChange={(e) => setFields({ domain: e.target.value })} />
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={ids.protocol}>{t('settings.protocol')}</Label>
          <Select value={fields.protocol} onValueChange={(protocol) => setFields({ protocol })}>
            <SelectTrigger id={ids.protocol}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {protocolChoices(fields.protocol).map((p) => (
                <SelectItem key={p} value={p}>
                  {['https', 'http', 'ftp'].includes(p) ? p.toUpperCase() : p}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={ids.username}>{t('settings.username')}</Label>
          <Input id={ids.username} dir="auto" autoComplete="off" value={fields.username} placeholder={t('settings.usernamePlaceholder')} onChange={(e) => setFields({ username: e.target.value })} />
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={ids.password}>{t('settings.password')}</Label>
          <div className="relative">
            <Input
              id={ids.password}
              type={revealed ? 'text' : 'password'}
              dir="ltr"
              autoComplete="new-password"
              className="pe-9"
              value={fields.password}
              placeholder={t('settings.passwordPlaceholder')}
              onChange={(e) => setFields({ password: e.target.value })}
            />
            <button
              type="button"
              aria-pressed={revealed}
              aria-label={t('settings.showPassword')}
              data-testid="form-reveal"
              onClick={() => toggleReveal(FORM_REVEAL_MARK)}
              className="absolute inset-y-0 end-0 flex w-9 items-center justify-center text-dark-400 hover:text-dark-600"
            >
              <Glyph name={revealed ? 'eye-off' : 'eye'} className="size-4" />
            </button>
          </div>
        </div>
      </div>
      <div className="flex flex-col gap-1.5">
        <Label htmlFor={ids.notes}>{t('settings.notesOptional')}</Label>
        <Input id={ids.notes} dir="auto" value={fields.notes} placeholder={t('settings.notesPlaceholder')} onChange={(e) => setFields({ notes: e.target.value })} />
      </div>
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-2">
          <Switch id={ids.enabled} checked={fields.enabled} onCheckedChange={(enabled) => setFields({ enabled })} />
          <Label htmlFor={ids.enabled}>{t('settings.enabled')}</Label>
        </div>
        {/* Named for the login: the dialog's own Save, below, is the settings'. */}
        <div className="flex gap-2">
          <Button variant="outline" onClick={() => setLogin({ shown: false, editing: null, fields: { ...EMPTY_LOGIN_FORM } })}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" disabled={!loginFormComplete(fields)}>
            {login.editing ? t('settings.updateLogin') : t('settings.saveLogin')}
          </Button>
        </div>
      </div>
    </form>
  );
}
