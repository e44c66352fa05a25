import { describe, expect, it } from 'vitest';
import { changeLanguage, translate } from '@/i18n/i18n';
import { parseExtensions, initialCategoryForm, categoryFields } from '@/categories/categoryForm';
import { intersectionOverUnion, rankTargets } from '@/dnd/collision';
import { DragEnterCounter, isDroppableDrag } from '@/dnd/nativeDrag';
import { draggedIds } from '@/dnd/dropActions';
import { countdownsFromAnswer, tickCountdowns } from '@/queues/scheduleCountdowns';
import { activeEntries, totalSpeed } from '@/sidebar/activeDownloads';
import type { Download } from '@/types';

describe('the extensions text', () => {
  it.each([
    ['.MP3, flac, , .Ogg', ['mp3', 'flac', 'ogg']],
    ['..', ['.']],
    ['   ', []],
    ['mp3,mp3, .mp3', ['mp3', 'mp3', 'mp3']],
    ['tar.gz, .TGZ', ['tar.gz', 'tgz']],
  ])('"%s" gives %j', (text, list) => {
    expect(parseExtensions(text)).toEqual(list);
  });
});

describe('the category editor at opening', () => {
  it.each([
    ['create mode', null, { name: '', color: '#49ab84', icon: 'folder', extensionsText: '', customPath: '' }],
    [
      'a built-in category takes the palette key of its loose icon',
      { id: '00000000-0000-0000-0000-000000000001', name: 'Music', icon: 'music', color: '#16a34a', extensions: ['mp3', 'ogg'] },
      { name: 'Music', icon: 'music-note', extensionsText: 'mp3, ogg', customPath: '' },
    ],
    [
      'a custom folder is kept as typed',
      { id: 'x', name: 'Misc', icon: 'rocket', color: '#000000', extensions: [], customPath: '~bob/x' },
      { icon: 'folder', customPath: '~bob/x' },
    ],
  ])('%s', (_name, category, expected) => {
    expect(initialCategoryForm(category)).toMatchObject(expected);
  });

  it.each([
    ['saved as shown keeps its stored name', 'fr', (shown: string) => shown, 'Music'],
    ['renamed takes the name typed', 'fr', () => 'Ma musique', 'Ma musique'],
    ['in English, the same name either way', 'en', (shown: string) => shown, 'Music'],
  ])('a built-in category %s (%s)', async (_name, language, typed, stored) => {
    await changeLanguage(language);
    try {
      const music = { id: '00000000-0000-0000-0000-000000000001', name: 'Music', icon: 'music', color: '#16a34a', extensions: ['mp3'] };
      const form = initialCategoryForm(music);
      expect(form.name).toBe(translate('defaultNames.music'));
      expect(categoryFields({ ...form, name: typed(form.name) }).name).toBe(stored);
    } finally {
      await changeLanguage('en');
    }
  });

  it('an empty folder text leaves the custom folder out', () => {
    const fields = categoryFields({ name: ' A ', color: '#49ab84', icon: 'star', extensionsText: '.A', customPath: '' });
    expect(fields).toEqual({ name: ' A ', color: '#49ab84', icon: 'star', extensions: ['a'] });
  });
});

describe('the pill overlap', () => {
  const pill = { left: 0, top: 0, width: 10, height: 10 };
  it.each([
    ['no overlap', { left: 20, top: 0, width: 10, height: 10 }, 0],
    ['touching edges only', { left: 10, top: 0, width: 10, height: 10 }, 0],
    ['the same rectangle', { left: 0, top: 0, width: 10, height: 10 }, 1],
    ['half overlap', { left: 5, top: 0, width: 10, height: 10 }, 0.3333],
    ['a target inside the pill', { left: 0, top: 0, width: 5, height: 10 }, 0.5],
  ])('%s', (_name, target, value) => {
    expect(intersectionOverUnion(pill, target)).toBe(value);
  });

  it('ranks by overlap, drops targets without overlap, and a tie goes to the earlier target', () => {
    const ranked = rankTargets(pill, [
      { id: 'far', rect: { left: 50, top: 50, width: 10, height: 10 } },
      { id: 'first-tie', rect: { left: 5, top: 0, width: 10, height: 10 } },
      { id: 'second-tie', rect: { left: -5, top: 0, width: 10, height: 10 } },
      { id: 'best', rect: { left: 1, top: 0, width: 10, height: 10 } },
      { id: 'unmeasured', rect: null },
    ]);
    expect(ranked.map((r) => r.id)).toEqual(['best', 'first-tie', 'second-tie']);
  });
});

const download = (id: string, extra: Partial<Download>): Download =>
  ({ id, filename: `${id}.bin`, size: 100, downloaded: 50, status: 'downloading', ...extra }) as Download;

describe('the active list and the total speed', () => {
  const map = new Map(
    [
      download('run', { speed: 2048 }),
      download('paused', { status: 'paused', speed: 4096 }),
      download('unknown-size', { size: null, downloaded: 999, speed: 1024 }),
      download('no-speed', {}),
      download('done', { status: 'completed', speed: 8192 }),
      download('queued', { status: 'queued' }),
    ].map((d) => [d.id, d]),
  );

  it('lists running and paused downloads in map order with their progress', () => {
    expect(activeEntries(map)).toEqual([
      { id: 'run', filename: 'run.bin', progress: 50, speed: 2048, isPaused: false },
      { id: 'paused', filename: 'paused.bin', progress: 50, speed: 4096, isPaused: true },
      { id: 'unknown-size', filename: 'unknown-size.bin', progress: null, speed: 1024, isPaused: false },
      { id: 'no-speed', filename: 'no-speed.bin', progress: 50, speed: 0, isPaused: false },
    ]);
  });

  it('adds only the speeds of running downloads', () => {
    expect(totalSpeed(map)).toBe(3072);
    expect(totalSpeed(new Map())).toBe(0);
  });
});

describe('countdown maps', () => {
  it.each([
    ['a list', [{ queueId: 'a', secondsUntilStart: 5 }, { queueId: 'b', secondsUntilStart: null }, { secondsUntilStart: 9 }, null], [['a', 5], ['b', null]]],
    ['not a list', { queueId: 'a' }, null],
  ])('the answer as %s', (_name, answer, expected) => {
    const map = countdownsFromAnswer(answer);
    expect(map ? [...map] : null).toEqual(expected);
  });

  it('one second lowers positive values only', () => {
    const next = tickCountdowns(new Map<string, number | null>([['a', 2], ['b', 0], ['c', null], ['d', -4]]));
    expect([...next]).toEqual([['a', 1], ['b', 0], ['c', null], ['d', -4]]);
  });
});

describe('native drags and row drags', () => {
  it.each([
    [['Files'], true],
    [['text/uri-list'], true],
    [['text/plain'], true],
    [['text/html'], true],
    [['application/x-moz-node'], false],
    [[], false],
  ])('types %j droppable: %s', (types, droppable) => {
    expect(isDroppableDrag(types)).toBe(droppable);
  });

  it.each<[string, Array<'enter' | 'over' | 'leave' | 'reset'>, boolean]>([
    ['one enter shows', ['enter'], true],
    ['enter then leave hides', ['enter', 'leave'], false],
    ['two enters need two leaves', ['enter', 'enter', 'leave'], true],
    ['an over without enter shows', ['over'], true],
    ['an over without enter, then a leave, hides', ['over', 'leave'], false],
    ['a stray leave stays hidden and the next enter shows', ['leave', 'leave', 'enter'], true],
  ])('%s', (_name, steps, shown) => {
    const counter = new DragEnterCounter();
    let visible = false;
    for (const step of steps) {
      if (step === 'reset') counter.reset();
      else visible = counter[step]();
    }
    expect(visible).toBe(shown);
  });

  it.each([
    ['a selected row carries the selection', 'b', ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['an unselected row goes alone', 'z', ['a', 'b'], ['z']],
  ])('%s', (_name, dragged, selected, ids) => {
    expect(draggedIds(dragged, new Set(selected))).toEqual(ids);
  });
});
