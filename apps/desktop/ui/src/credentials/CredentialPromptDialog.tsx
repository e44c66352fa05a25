import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Glyph } from '@/icons/Glyph';
import { Button } from '@/kit/Button';
import { Switch } from '@/kit/controls';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/kit/Dialog';
import { Input, Label } from '@/kit/Input';
import { Icon } from '@/icons/Icon';
import { decodedLastSegment } from '@/lib/addressText';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { CredentialRequiredPayload } from '@/types';
import { prefillCredential, promptHost } from './credentialMatch';
import { retryAnsweredRequests, submitCredentials } from './submitCredentials';

interface PromptFields {
  username: string;
  password: string;
  remember: boolean;
  showPassword: boolean;
  submitting: boolean;
  existingId: string | null;
}

const EMPTY: PromptFields = { username: '', password: '', remember: true, showPassword: false, submitting: false, existingId: null };

/**
 * Which download asks: its file and its address. Two prompts for one host
 * looked alike, and the user could not tell which file a login was for.
 */
function AskingDownload({ request }: { request: CredentialRequiredPayload | null }) {
  const { t } = useTranslation();
  const filename = useDownloadsStore((s) => (request ? s.downloads.get(request.downloadId)?.filename : undefined));
  if (!request) return null;
  const name = filename || decodedLastSegment(request.url) || t('toasts.unknownFile');
  return (
    <div data-asking-download="" className="flex min-w-0 items-center gap-3 rounded-md border border-dark-200 p-3 dark:border-dark-700">
      <Icon name="document" className="size-6 shrink-0 text-dark-400" />
      <div className="flex min-w-0 flex-1 flex-col items-start">
        {/* Whole, not cut: two lectures' names, or addresses, often differ only at their end. */}
        <span dir="auto" data-asking-name="" className="max-w-full text-sm font-medium break-words text-dark-900 dark:text-dark-100">
          {name}
        </span>
        {/* An address reads left to right in every language. */}
        <span dir="ltr" data-asking-url="" className="line-clamp-3 max-w-full text-xs break-all text-dark-500 dark:text-dark-400" title={request.url}>
          {request.url}
        </span>
      </div>
    </div>
  );
}

/** Asks for a login when a server refused a download, saves it and retries. */
export function CredentialPromptDialog() {
  const { t } = useTranslation();
  const request = useCredentialsStore((s) => s.pendingRequest);
  const credentials = useCredentialsStore((s) => s.credentials);
  const [fields, setFields] = useState<PromptFields>(EMPTY);

  const submitting = useRef(false);

  // Runs for each new request, and again when the saved logins change under it.
  // The prompt's own save changes them too: then only the saved login's id is
  // taken, so a failed retry keeps the typed values and a second try updates it.
  useEffect(() => {
    if (!request) return;
    const found = prefillCredential(credentials, request);
    if (submitting.current) setFields((f) => ({ ...f, existingId: found ? found.id : null }));
    else setFields((f) => ({ ...f, username: found ? found.username : '', password: '', existingId: found ? found.id : null }));
  }, [request, credentials]);

  // The next download waiting for a login, if any, is asked for at once.
  const reset = (answered: CredentialRequiredPayload | null) => {
    setFields(EMPTY);
    if (answered) useCredentialsStore.getState().finishLoginRequest(answered);
  };
  const filled = fields.username !== '' && fields.password !== '';

  const submit = async () => {
    if (!request || !filled || fields.submitting) return;
    setFields((f) => ({ ...f, submitting: true }));
    submitting.current = true;
    try {
      const saved = await submitCredentials(request, fields);
      if (saved) await retryAnsweredRequests(saved);
      reset(request);
    } catch (error) {
      console.error('Failed to submit credentials:', (error as Error).message);
      setFields((f) => ({ ...f, submitting: false }));
    } finally {
      submitting.current = false;
    }
  };

  return (
    <Dialog open={request !== null} onOpenChange={(open) => (open ? undefined : reset(request))}>
      <DialogContent data-dialog="credential-prompt" className="max-w-[420px]">
        {/* Drawn anew for each download asked about: the next one's name field takes the focus. */}
        <div key={request?.downloadId} className="flex flex-col gap-4">
          <DialogHeader className="pe-8">
            <DialogTitle className="flex items-center gap-2">
              <Icon name="key" className="size-5" />
              {t('newDownload.authRequired')}
            </DialogTitle>
            <DialogDescription>
              {t('credentialPrompt.descPre')}{' '}
              <span className="font-medium text-dark-900 dark:text-dark-100">{request ? promptHost(request) : ''}</span>{' '}
              {t('credentialPrompt.descPost')}
            </DialogDescription>
          </DialogHeader>
          <AskingDownload request={request} />
          {fields.existingId && (
            <div
              data-failed-warning
              className="flex gap-2 rounded-md border border-amber-400 bg-amber-100 p-3 text-sm text-amber-700 dark:bg-amber-700/15 dark:text-amber-400"
            >
              <Glyph name="warning-triangle" className="mt-0.5 size-4 shrink-0" />
              <span>{t('credentialPrompt.failedWarning')}</span>
            </div>
          )}
          <div className="flex flex-col gap-2">
            <Label htmlFor="promptUsername">{t('credentialPrompt.username')}</Label>
            <Input
              id="promptUsername"
              autoFocus
              autoComplete="username"
              value={fields.username}
              placeholder={t('credentialPrompt.usernamePlaceholder')}
              onChange={(e) => setFields((f) => ({ ...f, username: e.target.value }))}
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="promptPassword">{t('credentialPrompt.password')}</Label>
            <div className="relative">
              <Input
                id="promptPassword"
                type={fields.showPassword ? 'text' : 'password'}
                autoComplete="current-password"
                value={fields.password}
                placeholder={t('credentialPrompt.passwordPlaceholder')}
                onChange={(e) => setFields((f) => ({ ...f, password: e.target.value }))}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    void submit();
                  }
                }}
                className="pe-10"
              />
              <button
                type="button"
                aria-pressed={fields.showPassword}
                aria-label={t('credentialPrompt.password')}
                onClick={() => setFields((f) => ({ ...f, showPassword: !f.showPassword }))}
                className="absolute inset-y-0 end-2 flex items-center text-dark-400 outline-none hover:text-dark-600 focus-visible:text-primary-600"
              >
                <Glyph name={fields.showPassword ? 'eye-off' : 'eye'} className="size-4" />
              </button>
            </div>
          </div>
          <label className="flex items-center gap-2 text-sm text-dark-600 dark:text-dark-300">
            <Switch id="rememberCred" checked={fields.remember} onCheckedChange={(remember) => setFields((f) => ({ ...f, remember }))} />
            {fields.existingId ? t('credentialPrompt.updateLogin') : t('credentialPrompt.rememberLogin')}
          </label>
          <DialogFooter>
            <Button variant="ghost" disabled={fields.submitting} onClick={() => reset(request)}>
              {t('common.cancel')}
            </Button>
            <Button disabled={!filled || fields.submitting} onClick={() => void submit()}>
              {fields.submitting ? t('credentialPrompt.retrying') : t('credentialPrompt.signInRetry')}
            </Button>
          </DialogFooter>
        </div>
      </DialogContent>
    </Dialog>
  );
}
