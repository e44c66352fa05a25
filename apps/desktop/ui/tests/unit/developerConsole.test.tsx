import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConsoleEntryBlock } from '@/console/ConsoleEntryBlock';
import { DeveloperConsole } from '@/console/DeveloperConsole';
import { changeLanguage } from '@/i18n/i18n';
import { dataBlock, entryLine, entryTime, shownData, visibleEntries, type ConsoleFilter } from '@/console/consoleLines';
import { clickSelection, copySelectedTargets, NO_SELECTION, selectAllVisible } from '@/console/consoleSelection';
import { trimConsoleLogs, useSettingsStore, useUiStore, type ConsoleLogEntry } from '@/stores';
import { fakeCalls, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

const initialUi = useUiStore.getState();
const initialSettings = useSettingsStore.getState();

beforeEach(() => {
  useUiStore.setState(initialUi, true);
  useSettingsStore.setState(initialSettings, true);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.restoreAllMocks();
});

const add = (level: string, message: string, data?: unknown) =>
  useUiStore.getState().addConsoleLog({ level, message, data: data as Record<string, unknown> | undefined });
const logs = () => useUiStore.getState().consoleLogs;

describe('the kept entries', () => {
  it('drops the oldest info entry at the 201st and leaves the warnings', () => {
    add('warn', 'w1');
    for (let i = 1; i <= 201; i += 1) add('info', `i${i}`);
    const info = logs().filter((e) => e.level === 'info');
    expect(info[0].message).toBe('i2');
    expect(info.at(-1)?.message).toBe('i201');
    expect(logs().filter((e) => e.level === 'warn').map((e) => e.message)).toEqual(['w1']);
  });

  it('trims a lowered limit only at the next entry', () => {
    for (let i = 1; i <= 50; i += 1) add('info', `i${i}`);
    useUiStore.getState().setConsoleLogLimits({ info: 10 });
    expect(logs()).toHaveLength(50);
    add('debug', 'd');
    expect(logs().filter((e) => e.level === 'info').map((e) => e.message)).toEqual(
      Array.from({ length: 10 }, (_, i) => `i${41 + i}`),
    );
  });

  it.each([
    [{ info: 200, warn: 100, error: 100, debug: 100 }, 500],
    [{ info: 1000, warn: 1000, error: 1000, debug: 1000 }, 4000],
  ])('keeps a burst of 10,000 within the limits %j', (limits, most) => {
    const levels = ['info', 'warn', 'error', 'debug'] as const;
    const burst = Array.from({ length: 10_000 }, (_, i) => entry(`m${i}`, levels[i % 4]));
    const kept = trimConsoleLogs(burst, limits);
    expect(kept).toHaveLength(most);
    expect(kept.at(-1)?.id).toBe('m9999');
  });
});

const entry = (id: string, level: ConsoleLogEntry['level'], data?: unknown): ConsoleLogEntry => ({
  id,
  level,
  message: `${level} ${id}`,
  timestamp: new Date(2026, 0, 2, 3, 4, 5),
  ...(data === undefined ? {} : { data: data as Record<string, unknown> }),
});

describe('lines', () => {
  it.each([
    ['an object', { context: 'x', n: 1 }, ' {"context":"x","n":1}', '{\n  "context": "x",\n  "n": 1\n}'],
    ['a string', 'plain', ' plain', 'plain'],
    ['a number', 42, ' 42', '42'],
    ['an array', [1, 'a'], ' [1,"a"]', '[\n  1,\n  "a"\n]'],
    ['null', null, ' null', 'null'],
    ['no data', undefined, '', null],
  ])('writes %s', (_name, data, tail, block) => {
    const e = entry('a', 'warn', data);
    expect(entryLine(e)).toBe(`[${entryTime(e)}] WARN warn a${tail}`);
    if (block !== null) expect(dataBlock(data)).toBe(block);
  });
});

describe('an entry in the page\'s language', () => {
  afterEach(() => changeLanguage('en'));

  it.each([
    ['en', '9:20:42 PM', 'warn', 'No warn logs.'],
    ['fr', '21:20:42', 'avertissement', 'Aucun journal de niveau avertissement.'],
    // Latin digits, as every figure of the page.
    ['ar', '9:20:42 م', 'تحذير', 'لا توجد سجلات من نوع تحذير.'],
  ])('%s: its time %s, its level %s, the filtered empty list "%s"', async (language, time, level, empty) => {
    await changeLanguage(language);
    const e = { ...entry('a', 'warn'), timestamp: new Date(2026, 2, 1, 21, 20, 42) };
    const block = render(<ConsoleEntryBlock entry={e} selected={false} onClick={() => undefined} onContextMenu={() => undefined} />);
    expect(block.container.querySelector('[data-entry-time]')!.textContent).toBe(time);
    expect(block.container.querySelector('[data-level] .font-semibold')!.textContent).toBe(level);
    block.unmount();
    installFakeBridge(window);
    useSettingsStore.getState().updateSettings({ dev_mode: true });
    render(<DeveloperConsole collapsed={false} onToggleCollapsed={() => undefined} />);
    // All, Errors, Warnings: the third filter.
    fireEvent.click(screen.getAllByRole('radio')[2]);
    expect(screen.getByTestId('console-body').textContent).toBe(empty);
  });
});

describe('selection', () => {
  const all = [entry('1', 'info'), entry('2', 'error'), entry('3', 'info'), entry('4', 'warn'), entry('5', 'info')];
  const ids = (filter: ConsoleFilter) => visibleEntries(all, filter).map((e) => e.id);
  const plain = { toggle: false, range: false };

  it.each([
    ['a click selects one', ids('all'), { selected: new Set(['1', '2']), anchor: '1' }, '3', plain, ['3'], '3'],
    ['Ctrl-click prunes hidden ids', ids('info'), { selected: new Set(['2', '1']), anchor: '1' }, '3', { toggle: true, range: false }, ['1', '3'], '3'],
    ['Ctrl-click unselects', ids('all'), { selected: new Set(['1', '3']), anchor: '1' }, '3', { toggle: true, range: false }, ['1'], '3'],
    ['Shift-click ranges from the anchor', ids('all'), { selected: new Set(['2']), anchor: '2' }, '4', { toggle: false, range: true }, ['2', '3', '4'], '2'],
    ['Shift-click backwards', ids('all'), { selected: new Set(['4']), anchor: '4' }, '1', { toggle: false, range: true }, ['1', '2', '3', '4'], '4'],
    ['Shift-click with a hidden anchor', ids('info'), { selected: new Set(['2']), anchor: '2' }, '5', { toggle: false, range: true }, ['5'], '5'],
  ] as const)('%s', (_name, visible, current, id, keys, selected, anchor) => {
    const next = clickSelection(visible, current, id, keys);
    expect([...next.selected].sort()).toEqual([...selected].sort());
    expect(next.anchor).toBe(anchor);
  });

  it('selects every visible entry with the first as anchor', () => {
    expect(selectAllVisible(ids('info'))).toEqual({ selected: new Set(['1', '3', '5']), anchor: '1' });
    expect(selectAllVisible([])).toEqual({ selected: new Set(), anchor: null });
  });

  it('copies only the visible part of a selection, in visible order', () => {
    const visible = visibleEntries(all, 'info');
    expect(copySelectedTargets(visible, new Set(['5', '2', '1']), visible[1]).map((e) => e.id)).toEqual(['1', '5']);
    expect(copySelectedTargets(visible, NO_SELECTION.selected, visible[1]).map((e) => e.id)).toEqual(['3']);
  });
});

describe('the panel', () => {
  it('counts over every level, filters with one choice always on and turns developer mode off', async () => {
    installFakeBridge(window);
    useSettingsStore.getState().updateSettings({ dev_mode: true });
    add('error', 'e');
    add('warn', 'w');
    add('info', 'i');
    render(<DeveloperConsole collapsed={false} onToggleCollapsed={() => undefined} />);
    expect(screen.getByText('1 error(s)')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /Debug/ }));
    expect(screen.getByText('No debug logs.')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /Debug/ }));
    expect(screen.getByRole('radio', { name: /Debug/ }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('1 warning(s)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Turn off developer mode' }));
    await act(async () => undefined);
    expect(useSettingsStore.getState().settings.dev_mode).toBe(false);
    expect(fakeCalls().filter((c) => c.name === 'update_settings').at(-1)?.args.settings).toMatchObject({ dev_mode: false });
  });
});

describe('the data shown under an entry', () => {
  it.each([
    ['an engine line with nothing beside its message', { module: null, file: null, line: null, fields: {} }, undefined],
    ['an engine line with a place', { module: 'net', file: null, line: 12, fields: {} }, { module: 'net', line: 12 }],
    ['an engine line with fields', { module: null, file: null, line: null, fields: { id: 'a' } }, { fields: { id: 'a' } }],
    ['a context', { context: 'save' }, { context: 'save' }],
    ['no data', undefined, undefined],
    ['a text', 'plain', 'plain'],
  ])('%s', (_name, data, shown) => expect(shownData(data)).toEqual(shown));
});
