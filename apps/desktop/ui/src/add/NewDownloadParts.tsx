import { useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { clipboard } from '@/bridge/facilities';
import { Button } from '@/kit/Button';
import { Input, Label } from '@/kit/Input';
import { FileNameText } from '@/kit/FileNameText';
import { Badge } from '@/kit/layout';
import { Icon } from '@/icons/Icon';
import { cleanTypedText, shownAddress } from '@/lib/addressText';
import { ownName } from '@/lib/bidi';
import { replaceForbidden, shortenMiddle } from '@/lib/fileNames';
import { useUiStore } from '@/stores/uiStore';
import { cn } from '@/kit/cn';
import { useSettling } from '@/kit/settling';
import { leftToRight } from '@/lib/bidi';
import { useSettingsDraft } from '@/settings/draftStore';
import type { SiteCredential } from '@/types';
import { fileCardSize } from './sizeText';
import { Glyph } from '@/icons/Glyph';
import { Spinner } from '@/icons/Spinner';
import { shownFileName, takenName, type NewDownloadForm, type Patch } from './useNewDownloadForm';

/** What the glyph at the field's end says, also named on its box for the end-to-end checks. */
function probeStatus(form: NewDownloadForm, loginSaved: boolean): 'probing' | 'error' | 'login' | 'found' | '' {
  if (form.probing) return 'probing';
  if (form.probeError) return 'error';
  // A login the download will send needs nothing of the user: no warning.
  if (form.loginRequired && !loginSaved) return 'login';
  return form.detectedName ? 'found' : '';
}

function StatusGlyph({ status }: { status: ReturnType<typeof probeStatus> }) {
  if (status === 'probing') return <Spinner className="text-dark-400" />;
  if (status === 'error') return <Glyph name="x-circle" className="size-5 text-danger-600" />;
  if (status === 'login') return <Glyph name="shield-exclamation" className="size-5 text-amber-500" />;
  if (status === 'found') return <Icon name="check-circle" className="size-5 text-primary-600" />;
  return null;
}

async function pasteUrl(patch: Patch): Promise<void> {
  try {
    const text = (await clipboard.readText()) ?? '';
    if (text.startsWith('http://') || text.startsWith('https://')) patch({ url: text });
  } catch (error) {
    console.error('Failed to read clipboard:', (error as Error).message);
  }
}

interface UrlFieldProps {
  form: NewDownloadForm;
  patch: Patch;
  savedLogin: SiteCredential | null;
  /** What the dialog shows (its intake): a new one is waited for again. */
  settleKey: unknown;
  /** Enter: what Start does. */
  onEnter: () => void;
}

export function UrlField({ form, patch, savedLogin, settleKey, onEnter }: UrlFieldProps) {
  const { t } = useTranslation();
  const status = probeStatus(form, savedLogin !== null);
  // Enter waits the second Start waits after the dialog, or the download it
  // shows, is drawn: an Enter meant for what stood there before starts
  // nothing. Start's own moves (a card or a notice coming above it) do not
  // count: a key goes to the field, not to a place on the screen, and a
  // paste followed at once by Enter would start nothing.
  const field = useRef<HTMLInputElement>(null);
  const { settling } = useSettling(field, settleKey);
  const enter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    if (!settling) onEnter();
  };
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor="newDownloadUrl" className="flex items-center gap-1.5">
        <Glyph name="link" className="size-4" />
        {t('newDownload.url')}
      </Label>
      <div className="flex items-center gap-2">
        {/* Addresses read left to right in every language; the glyph keeps to their end. */}
        <div className="relative min-w-0 flex-1" dir="ltr">
          <Input
            ref={field}
            id="newDownloadUrl"
            value={shownAddress(form.url)}
            placeholder={t('newDownload.urlPlaceholder')}
            onChange={(e) => patch({ url: cleanTypedText(e.target, shownAddress) })}
            onKeyDown={enter}
            className="h-11 pe-10"
            autoComplete="off"
            spellCheck={false}
          />
          <span data-probe-status={status} className="pointer-events-none absolute inset-y-0 end-3 flex items-center">
            <StatusGlyph status={status} />
          </span>
        </div>
        <Button
          variant="outline"
          size="icon"
          className="size-11"
          title={t('newDownload.pasteClipboard')}
          aria-label={t('newDownload.pasteClipboard')}
          onClick={() => void pasteUrl(patch)}
        >
          <Icon name="clipboard-copy" className="size-5" />
        </Button>
      </div>
      {form.probeError && (
        <p role="alert" dir="auto" className="break-all text-sm text-danger-600">
          {form.probeError}
        </p>
      )}
      {form.startError && (
        <p role="alert" dir="auto" data-start-refusal className="break-all text-sm text-danger-600">
          {form.startError}
        </p>
      )}
    </div>
  );
}

/** Settings, opened over the dialog on the tab where logins are kept. */
function openSavedLogins(): void {
  useSettingsDraft.getState().setTab('saved-logins');
  useUiStore.getState().setShowSettingsDialog(true);
}

/**
 * The address asks for a login. With a saved login that the download will
 * send (the engine's own choice, as the batch review tells it), the banner
 * says so; it told the user to add a login they already had.
 */
export function LoginBanner({ saved }: { saved: SiteCredential | null }) {
  const { t } = useTranslation();
  const look = saved
    ? 'border-dark-200 bg-dark-50 text-dark-600 dark:border-dark-700 dark:bg-dark-800 dark:text-dark-300'
    : 'border-amber-400 bg-amber-100 text-amber-700 dark:bg-amber-700/15 dark:text-amber-400';
  return (
    <div data-login-banner={saved ? 'saved' : ''} className={cn('animate-in fade-in-0 flex gap-3 rounded-md border p-3 text-sm', look)}>
      {saved ? <Icon name="key" className="mt-0.5 size-5 shrink-0" /> : <Glyph name="shield-exclamation" className="mt-0.5 size-5 shrink-0" />}
      <div className="flex min-w-0 flex-col gap-2">
        <p className="font-medium">{saved ? t('newDownload.savedLoginUsed') : t('newDownload.authRequired')}</p>
        <p>{saved ? t('newDownload.savedLoginHint', { domain: leftToRight(saved.domain) }) : t('newDownload.authHint')}</p>
        <Button
          size="sm"
          variant="ghost"
          className={cn('self-start border', saved ? 'border-dark-300 dark:border-dark-600' : 'border-amber-400 text-amber-700 dark:text-amber-400')}
          onClick={openSavedLogins}
        >
          <Icon name="key" className="size-4" />
          {t('newDownload.savedLogins')}
        </Button>
      </div>
    </div>
  );
}

/** The probe's name beside Reset: a sentence has no markup to shorten it in its middle. */
const ORIGINAL_NAME_CHARACTERS = 48;

/**
 * The file card's place while the address is still probed: as tall as the
 * card it becomes, so the buttons under it do not move when the answer
 * comes (a dialog still probing stood 40 px shorter).
 */
export function PendingFileCard({ probing }: { probing: boolean }) {
  const { t } = useTranslation();
  return (
    <div data-file-card-pending="" className="flex items-center gap-3 rounded-md border border-dark-200 p-3 dark:border-dark-700">
      <Icon name="document" className="size-8 shrink-0 text-dark-300 dark:text-dark-600" />
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="text-sm">&nbsp;</span>
        <span className="text-xs text-dark-500 dark:text-dark-400">{probing ? t('newDownload.adding') : '\u00a0'}</span>
      </div>
    </div>
  );
}

export function FileCard({ form, patch }: { form: NewDownloadForm; patch: Patch }) {
  const { t } = useTranslation();
  const name = shownFileName(form);
  const sizeLine =
    form.size !== null ? fileCardSize(form.size) : form.probing ? t('newDownload.adding') : '—';
  const differs = form.customNameSet && form.customName !== form.detectedName;
  const taken = takenName(form);
  return (
    <div data-file-card className="flex flex-col gap-3 rounded-md border border-dark-200 p-3 dark:border-dark-700">
      <div className="flex items-center gap-3">
        <Icon name="document" className="size-8 shrink-0 text-dark-400" />
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="flex min-w-0 items-center gap-2">
            <FileNameText name={name} data-shown-name="" className="text-sm font-medium text-dark-900 dark:text-dark-100" />
            {form.customNameSet && <Badge className="shrink-0">{t('newDownload.customBadge')}</Badge>}
          </div>
          {/* "171.66 MB" keeps its order in a right-to-left page. */}
          <span dir="auto" data-file-size className="self-start text-xs text-dark-500 dark:text-dark-400">
            {sizeLine}
          </span>
        </div>
        <Button
          variant="ghost"
          size="sm"
          aria-expanded={form.renameOpen}
          onClick={() => patch((f) => ({ renameOpen: !f.renameOpen }))}
        >
          {form.renameOpen ? t('newDownload.less') : t('newDownload.rename')}
          <Glyph name={form.renameOpen ? 'chevron-up' : 'chevron-down'} className="size-4" />
        </Button>
      </div>
      {taken && (
        // Why the name shown is not the one offered: the save numbers it, as it never writes over a file.
        <p data-name-taken="" className="flex items-start gap-2 text-xs text-dark-500 dark:text-dark-400">
          <Icon name="information-circle" className="size-4 shrink-0" />
          <span className="min-w-0">
            {t('newDownload.nameTaken', {
              name: ownName(shortenMiddle(taken.name, ORIGINAL_NAME_CHARACTERS)),
              saved: ownName(shortenMiddle(taken.savedAs, ORIGINAL_NAME_CHARACTERS)),
            })}
          </span>
        </p>
      )}
      {form.renameOpen && (
        <div className="flex flex-col gap-2">
          <Label htmlFor="newDownloadFileName">{t('newDownload.fileName')}</Label>
          <Input
            id="newDownloadFileName"
            value={form.customName}
            placeholder={t('newDownload.filenamePlaceholder')}
            onChange={(e) => patch({ customName: cleanTypedText(e.target, replaceForbidden), customNameSet: true })}
          />
          {differs && (
            <div className="flex items-center justify-between gap-2 text-xs text-dark-500 dark:text-dark-400">
              <span className="min-w-0 truncate">{t('newDownload.original', { name: ownName(shortenMiddle(form.detectedName, ORIGINAL_NAME_CHARACTERS)) })}</span>
              <Button
                variant="ghost"
                size="sm"
                onClick={() => patch((f) => ({ customName: f.detectedName, customNameSet: false }))}
              >
                {t('newDownload.reset')}
              </Button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
