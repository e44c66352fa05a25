import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const ui = path.resolve(import.meta.dirname, '../..');
const locales = path.join(ui, 'src/i18n/locales');
let temp: string;

function scratch(): string {
  temp = mkdtempSync(path.join(tmpdir(), 'velmora-lint-'));
  return temp;
}
afterEach(() => {
  if (temp) rmSync(temp, { recursive: true, force: true });
});

function run(script: string, args: string[]) {
  const r = spawnSync(process.execPath, [path.join(ui, 'scripts', script), ...args], { encoding: 'utf8' });
  return { status: r.status, output: r.stdout + r.stderr };
}

function lintWithFrench(edit: (fr: Record<string, Record<string, unknown>>) => void) {
  const dir = scratch();
  const fr = JSON.parse(readFileSync(path.join(locales, 'fr.json'), 'utf8'));
  edit(fr);
  writeFileSync(path.join(dir, 'fr.json'), JSON.stringify(fr));
  return run('lint-dictionaries.mjs', [path.join(locales, 'en.json'), path.join(dir, 'fr.json'), path.join(locales, 'ar.json')]);
}

describe('dictionary lint', () => {
  it('passes on the dictionaries', () => {
    expect(run('lint-dictionaries.mjs', []).status).toBe(0);
  });

  it('names a missing key, a renamed placeholder and an ASCII apostrophe', () => {
    const { status, output } = lintWithFrench((fr) => {
      delete fr.common.cancel;
      fr.appMenu.startQueue = 'Démarrer : {{nom}}';
      fr.common.close = "Fermer l'onglet";
    });
    expect(status).toBe(1);
    expect(output).toContain('fr: missing key common.cancel');
    expect(output).toContain('fr: appMenu.startQueue: placeholders {nom} differ from English {name}');
    expect(output).toContain('fr: common.close: ASCII apostrophe');
  });

  it.each([
    ['a colon without a space', 'appMenu', 'startQueue', 'Démarrer: {{name}}', 'no space before ":"'],
    ['three dots', 'common', 'searchPlaceholder', 'Rechercher...', '"..." instead of the ellipsis'],
    ['a lost ellipsis', 'common', 'searchPlaceholder', 'Rechercher', 'lacks the ellipsis character'],
    ['markup', 'common', 'close', '<b>Fermer</b>', 'markup character'],
    ['an empty text', 'common', 'close', ' ', 'empty text'],
    ['a key not in the list', 'common', 'extra', 'En trop', 'key not in the list: common.extra'],
    // In an Arabic sentence a bare "~/" reads "/~".
    ['the home folder outside an isolate', 'common', 'fullFolderPath', 'Commençant par ~/ pour votre dossier', 'path "~/" outside a left-to-right isolate'],
    ['a command outside an isolate', 'queueDialog', 'commandPlaceholder', "p. ex. /usr/bin/say 'Fini'", 'path "/usr/bin/say" outside a left-to-right isolate'],
  ])('fails on %s', (_name, ns, key, text, message) => {
    const { status, output } = lintWithFrench((fr) => {
      fr[ns][key] = text;
    });
    expect(status).toBe(1);
    expect(output).toContain(message);
  });

  it('lets the command sample keep its ASCII apostrophe', () => {
    const { status } = lintWithFrench((fr) => {
      (fr.queueDialog as Record<string, string>).commandPlaceholder = "p. ex. notify-send 'Fini'";
    });
    expect(status).toBe(0);
  });
});

describe('source guards', () => {
  function tree(files: Record<string, string>): string {
    const dir = scratch();
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      writeFileSync(path.join(dir, name), text);
    }
    return dir;
  }

  it.each([
    ['sonner in a view', { 'views/a.tsx': "import { toast } from 'sonner';" }, 1],
    ['sonner in the toast module only', { 'kit/toast.ts': "import { toast } from 'sonner';" }, 0],
    ['a dynamic import of sonner', { 'lib/b.ts': "await import('sonner')" }, 1],
  ])('toast guard: %s', (_name, files, status) => {
    expect(run('guard-toast.mjs', [tree(files)]).status).toBe(status);
  });

  it.each([
    ['innerHTML', 'el.innerHTML = text;', 1],
    ['dangerouslySetInnerHTML', '<div dangerouslySetInnerHTML={{ __html: x }} />', 1],
    ['document.write', 'document.write(x)', 1],
    ['insertAdjacentHTML', "el.insertAdjacentHTML('beforeend', x)", 1],
    ['textContent', 'el.textContent = text;', 0],
  ])('markup guard: %s', (_name, line, status) => {
    expect(run('guard-markup.mjs', [tree({ 'views/a.tsx': line })]).status).toBe(status);
  });

  it('the real sources pass both guards', () => {
    expect(run('guard-toast.mjs', []).status).toBe(0);
    expect(run('guard-markup.mjs', []).status).toBe(0);
  });
});

