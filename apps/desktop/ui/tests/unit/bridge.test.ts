import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, isDesktopShell, listen, toError } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { COMMANDS, ENGINE_EVENTS } from '@/bridge/contract';
import { appWindow, clipboard, dialog, onCloseRequested, path } from '@/bridge/facilities';
import { changeLanguage } from '@/i18n/i18n';
import {
  FAKE_DOWNLOAD_FOLDER,
  fakeCalls,
  fakeControl,
  installFakeBridge,
  uninstallFakeBridge,
  type FakeBridgeConfig,
} from '../support/fakeBridge';

const shell = (config: FakeBridgeConfig = {}) => installFakeBridge(window, config);

afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
});

describe('outside the desktop shell', () => {
  it('is not the shell and refuses to invoke or listen', async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invoke('get_settings')).rejects.toThrow('Not running in the desktop app');
    await expect(commands.startQueue('q')).rejects.toThrow('Not running in the desktop app');
    await expect(listen('download-added', () => undefined)).rejects.toThrow('Not running in the desktop app');
  });
});

describe('invoke rejections become readable errors', () => {
  it.each([
    ['an Error', new Error('Download not found: 7'), 'Download not found: 7'],
    ['a string', 'Database error: locked', 'Database error: locked'],
    ['a number', 42, '42'],
    ['an object with a message', { message: 'Core not initialized' }, 'Core not initialized'],
    ['another object', { code: 5 }, '{"code":5}'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    // The engine's refusals, as the user reads them.
    ['a refusal', 'Invalid operation: Cannot delete default queue', 'Cannot delete default queue'],
    ['a refusal in an Error', new Error('Invalid operation: Unknown extension origin: moz-extension://x'), 'Unknown extension origin: moz-extension://x'],
    ['a refusal quoted', { message: 'Failed to start: Invalid operation: busy' }, 'Failed to start: busy'],
    ["a server's text holding the words", 'Server error: 400 - Invalid operation: x', 'Server error: 400 - Invalid operation: x'],
    ['the words without the colon', 'Invalid operation', 'Invalid operation'],
  ])('%s', async (_kind, reason, message) => {
    expect(toError(reason)).toBeInstanceOf(Error);
    expect(toError(reason).message).toBe(message);
    (window as unknown as Record<string, unknown>).__VELMORA__ = {
      invoke: () => Promise.reject(reason),
    };
    const error = await invoke('pause_download', { id: 'x' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });
});

describe("the engine's refusal of a relative folder", () => {
  afterEach(() => changeLanguage('en'));

  it.each([
    ['en', 'Enter a full folder path, starting with \u2066/\u2069 or with \u2066~/\u2069 for your home folder'],
    ['fr', 'Saisissez le chemin complet d’un dossier, commençant par \u2066/\u2069 ou par \u2066~/\u2069 pour votre dossier personnel'],
    ['ar', 'أدخل المسار الكامل لمجلد، يبدأ بـ \u2066/\u2069 أو بـ \u2066~/\u2069 لمجلد المنزل'],
  ])('reads in the page language (%s), also where a longer text quotes it', async (language, text) => {
    await changeLanguage(language);
    (window as unknown as Record<string, unknown>).__VELMORA__ = {
      invoke: () => Promise.reject('Invalid operation: Not a full folder path (start it with / or ~/): relative/folder'),
    };
    const error = await invoke('update_settings', {}).catch((e: unknown) => e);
    expect((error as Error).message).toBe(text);
    expect(toError('Failed to add: Invalid operation: Not a full folder path (start it with / or ~/): .').message).toBe(`Failed to add: ${text}`);
  });
});

describe("the engine's refusal of a folder that cannot work", () => {
  afterEach(() => changeLanguage('en'));
  const isolated = (text: string) => `\u2066${text}\u2069`;
  const folder = isolated('/data/report.pdf/dl');
  const part = isolated('/data/report.pdf');

  // The engine's text, then what the page says for it in each language.
  it.each([
    [
      'Cannot write to the folder /data/report.pdf/dl: /data/report.pdf is a file, not a folder',
      {
        en: `Cannot save into ${folder}: ${part} is a file, not a folder`,
        fr: `Impossible d’enregistrer dans ${folder} : ${part} est un fichier, pas un dossier`,
        ar: `تعذّر الحفظ في ${folder}: ${part} ملف وليس مجلدًا`,
      },
    ],
    [
      'Cannot write to the folder /data/report.pdf/dl: /data/report.pdf is a link to a place that does not exist',
      {
        en: `Cannot save into ${folder}: ${part} is a link to a place that does not exist`,
        fr: `Impossible d’enregistrer dans ${folder} : ${part} est un lien vers un emplacement qui n’existe pas`,
        ar: `تعذّر الحفظ في ${folder}: ${part} رابط إلى مكان غير موجود`,
      },
    ],
    [
      'Cannot write to the folder /data/report.pdf/dl: no permission to write in /data/report.pdf',
      {
        en: `Cannot save into ${folder}: you have no permission to write in ${part}`,
        fr: `Impossible d’enregistrer dans ${folder} : vous n’avez pas le droit d’écrire dans ${part}`,
        ar: `تعذّر الحفظ في ${folder}: ليس لديك إذن بالكتابة في ${part}`,
      },
    ],
    [
      'The folder of a running download cannot change: pause it first',
      {
        en: 'The folder of a running download cannot change: pause it first',
        fr: 'Le dossier d’un téléchargement en cours ne peut pas changer : mettez-le d’abord en pause',
        ar: 'لا يمكن تغيير مجلد تنزيل قيد التشغيل: أوقفه مؤقتًا أولًا',
      },
    ],
  ])('reads in the page language: %s', async (engineText, said) => {
    for (const language of ['en', 'fr', 'ar'] as const) {
      await changeLanguage(language);
      (window as unknown as Record<string, unknown>).__VELMORA__ = {
        invoke: () => Promise.reject(`Invalid operation: ${engineText}`),
      };
      const error = await invoke('add_download', {}).catch((e: unknown) => e);
      expect((error as Error).message).toBe(said[language]);
      // The start's own wording keeps its prefix; the cause reads translated.
      expect(toError(`IO error: ${engineText}`).message).toBe(`IO error: ${said[language]}`);
    }
  });
});

describe('fake shell bridge', () => {
  it('answers every engine command by default', async () => {
    shell();
    for (const name of COMMANDS) {
      const outcome = await invoke(name, { id: 'x', urls: [], downloads: [], name: 'Q', options: {}, action: 'none' })
        .then(() => 'ok')
        .catch((e: Error) => e.message);
      expect([name, outcome]).toEqual([name, name === 'open_devtools' ? 'DevTools not available in release builds' : 'ok']);
    }
  });

  it('gives the engine defaults, a home folder and records built from the arguments', async () => {
    shell();
    const settings = await commands.getSettings<Record<string, unknown>>();
    expect(settings).toMatchObject({
      default_download_path: FAKE_DOWNLOAD_FOLDER,
      max_concurrent_downloads: 4,
      theme: 'system',
      language: '',
      font: null,
      browser_integration_port: 7899,
    });
    expect(await path.homeDir()).toBe('/home/tester');
    expect(await commands.getCredentials()).toEqual([]);
    expect(await commands.fileExists('/x')).toBe(true);
    const probes = await commands.probeLinks<{ filename: string }>([
      'https://example.com/files/archive.tar.gz?x=1',
      'https://example.com/',
    ]);
    expect(probes.map((p) => p.filename)).toEqual(['archive.tar.gz', 'download']);
    const added = await commands.addDownload<Record<string, unknown>>({
      url: 'https://example.com/a.iso',
      destination: '/tmp/d',
      queue_id: 'q1',
      start_later: true,
    });
    expect(added).toMatchObject({ url: 'https://example.com/a.iso', filename: 'a.iso', destination: '/tmp/d', queue_id: 'q1', status: 'queued' });
    expect(fakeCalls().map((c) => [c.name, c.order])).toEqual([
      ['get_settings', 1],
      ['path:home_dir', 2],
      ['get_credentials', 3],
      ['file_exists', 4],
      ['probe_links', 5],
      ['add_download', 6],
    ]);
  });

  it('takes overrides: value, error, delay, sequence and function', async () => {
    vi.useFakeTimers();
    shell({
      answers: {
        file_exists: { sequence: [{ value: false }, { value: true }] },
        pause_download: { error: 'Download not found: 9' },
        get_credentials: { delay: 5000, then: { value: [{ id: 'c' }] } },
        create_queue: { fn: '(a) => ({ id: "q", name: a.name.toUpperCase() })' },
        add_credential: { fn: (a: Record<string, unknown>) => ({ echoed: a.credential }) },
      },
    });
    expect([await commands.fileExists('a'), await commands.fileExists('b'), await commands.fileExists('c')]).toEqual([
      false,
      true,
      true,
    ]);
    await expect(commands.pauseDownload('9')).rejects.toThrow('Download not found: 9');
    const late = commands.getCredentials();
    let settled = false;
    void late.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await late).toEqual([{ id: 'c' }]);
    expect(await commands.createQueue('night', {})).toEqual({ id: 'q', name: 'NIGHT' });
    expect(await commands.addCredential({ id: 'c' })).toEqual({ echoed: { id: 'c' } });
  });

  it('delivers events to live listeners and forgets released ones', async () => {
    shell();
    const seen: unknown[] = [];
    const release = await listen('download-removed', (p) => seen.push(p));
    const control = fakeControl();
    expect(control.liveListeners('download-removed')).toBe(1);
    control.emit('download-removed', control.envelope(ENGINE_EVENTS['download-removed'], { id: 'd1' }));
    release();
    release();
    control.emit('download-removed', control.envelope('DownloadRemoved', { id: 'd2' }));
    expect(seen).toEqual([{ type: 'DownloadRemoved', payload: { id: 'd1' } }]);
    expect(control.liveListeners('download-removed')).toBe(0);
  });

  it('scripts dialogs, records the badge and serves the clipboard', async () => {
    shell({ openDialog: ['/home/tester/list.txt'], confirm: [false], clipboard: 'https://a.example/x.zip' });
    expect(await dialog.open({ filters: [{ name: 'Text', extensions: ['txt'] }] })).toBe('/home/tester/list.txt');
    expect(await dialog.open()).toBeNull();
    expect(await dialog.confirm('Sure?')).toBe(false);
    expect(await dialog.confirm('Sure?')).toBe(true);
    await appWindow.setBadgeCount(3);
    await appWindow.setBadgeCount(null);
    expect(fakeControl().badge).toEqual([3, null]);
    expect(await clipboard.readText()).toBe('https://a.example/x.zip');
    await clipboard.writeText('copied');
    expect(fakeControl().clipboard.text).toBe('copied');
  });

  it('redefines document visibility', () => {
    shell();
    const seen: boolean[] = [];
    document.addEventListener('visibilitychange', () => seen.push(document.hidden));
    fakeControl().setHidden(true);
    expect(document.visibilityState).toBe('hidden');
    fakeControl().setHidden(false);
    expect(seen).toEqual([true, false]);
  });
});

describe('close request', () => {
  it.each([
    ['keeps the window when asked to', () => true, true],
    ['lets the close go on', () => false, false],
    ['keeps the window when the handler throws', () => {
      throw new Error('boom');
    }, true],
  ])('%s', async (_name, keep, prevent) => {
    shell();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const release = await onCloseRequested(keep);
    expect(await fakeControl().requestClose()).toBe(prevent);
    release();
    vi.restoreAllMocks();
  });
});
