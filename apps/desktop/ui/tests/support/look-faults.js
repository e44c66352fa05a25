// What a person would see wrong in the page as it stands, run inside the
// browser (chromium for the page's checks, WebKit for the real window's).
// One expression; it returns
//   cut:          texts cut off by their own box, and controls cut off by a
//                 box that hides what overflows it: fixed texts must fit; a
//                 text of the user's own (marked dir="auto") may be cut when
//                 a tooltip holds it whole; data-allow-clip marks cuts made
//                 on purpose,
//   cramped:      texts of the user's own cut to less than eight characters,
//   placeholders: empty one-line fields whose hint does not fit,
//   figures:      sizes, speeds and durations that do not read left to right
//                 (right to left with Arabic unit letters),
//   actions:      dialog action buttons (a footer's, an action row's, a
//                 form's submit and its neighbours) outside the window,
//                 scrolled away or covered where a click would land,
//   overlaps:     two controls or labels of the header, a dialog's footer
//                 or a sidebar row drawn over each other,
//   emptied:      dialogs mostly empty while part of their content is out
//                 of reach (clipped, not scrollable into view),
//   roomy:        texts cut while the row they stand in has room to spare,
//   short:        lists in a dialog that scroll yet show fewer than three
//                 of their rows,
//   danger:       buttons of a dialog's actions that remove, delete or reset
//                 and are not in the page's one red,
//   digits:       dialogs that write numbers in two digit systems (Latin
//                 figures beside Arabic-Indic ones),
//   units:        English unit letters, durations or decimal points in a
//                 French or Arabic page ("12 KB", "(KB/s)", "9h 1m", "1.5 Mo"),
//   covering:     a toast over a control of the header or the filter bar
//                 (search box, sort controls) or over an open dialog, or a pop-up (a
//                 picker, a menu) over a dialog's action button,
//   sides:        what runs from the wrong side of the page: a bar filling
//                 from its end side (from the left in a right-to-left
//                 page), a segment map whose blocks stand in the reverse of
//                 their order, a "done / total" with done at the end.
(() => {
  const visible = (el) => {
    if (el.closest('.sr-only,[aria-hidden="true"]')) return false;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    if (el.offsetParent === null && style.position !== 'fixed') return false;
    const rect = el.getBoundingClientRect();
    // What is kept for screen readers only (a 1 px box) is not seen.
    return rect.width > 0 && rect.height > 0 && (rect.width > 1 || rect.height > 1);
  };
  const ownText = (el) =>
    [...el.childNodes]
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent)
      .join('')
      .trim();
  const tooltipHolds = (el, text) => {
    for (let at = el; at && at !== document.body; at = at.parentElement) {
      const title = at.getAttribute('title');
      if (title && title.includes(text)) return true;
    }
    return false;
  };
  const scrolls = (style) => style.overflowX === 'auto' || style.overflowX === 'scroll';
  const describe = (el) => `${el.tagName.toLowerCase()}: ${(el.textContent ?? '').trim().slice(0, 60)}`;
  const labelled = 'button, label, [role="menuitem"], [role="option"], [role="button"]';

  const canvas = document.createElement('canvas').getContext('2d');
  const fontOf = (style) => `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const eightCharacters = (el) => {
    canvas.font = fontOf(getComputedStyle(el));
    return canvas.measureText('00000000').width;
  };

  // Room a flex row leaves unused beside its children, in pixels.
  const spareRoom = (row) => {
    const style = getComputedStyle(row);
    if (!style.display.endsWith('flex') || style.flexDirection !== 'row' || style.flexWrap !== 'nowrap') return 0;
    // Every child in the flow takes its gap, an empty one too.
    const shown = [...row.children].filter((child) => !['absolute', 'fixed'].includes(getComputedStyle(child).position) && getComputedStyle(child).display !== 'none');
    const gap = parseFloat(style.columnGap) || 0;
    const used = shown.reduce((sum, child) => {
      const own = getComputedStyle(child);
      return sum + child.getBoundingClientRect().width + parseFloat(own.marginLeft) + parseFloat(own.marginRight);
    }, gap * Math.max(0, shown.length - 1));
    return row.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - used;
  };

  const cut = [];
  const cramped = [];
  const roomy = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (!(el instanceof HTMLElement) || el.matches('input, textarea, select, svg *')) continue;
    if (el.scrollWidth <= el.clientWidth + 1) continue;
    const text = ownText(el);
    if (!text && !el.matches(labelled)) {
      // A box that hides what overflows it, a toolbar's say: the controls
      // it leaves partly or wholly out of sight are cut too.
      const style = getComputedStyle(el);
      if (!['hidden', 'clip'].includes(style.overflowX) || !visible(el) || el.closest('[data-allow-clip]')) continue;
      const box = el.getBoundingClientRect();
      for (const control of el.querySelectorAll(labelled)) {
        const rect = control.getBoundingClientRect();
        if (!visible(control) || cut.includes(describe(control))) continue;
        if (rect.right > box.right + 1 || rect.left < box.left - 1) cut.push(describe(control));
      }
      continue;
    }
    if (!visible(el) || el.closest('[data-allow-clip]') || scrolls(getComputedStyle(el))) continue;
    // A tooltip is no excuse for a cut that the room beside it would have spared.
    if (el.parentElement && spareRoom(el.parentElement) > 24) roomy.push(describe(el));
    const users = el.closest('[dir="auto"]');
    if (users && el.clientWidth < eightCharacters(el) - 1) cramped.push(describe(el));
    if (users && tooltipHolds(el, (el.textContent ?? '').trim())) continue;
    cut.push(describe(el));
  }

  const placeholders = [];
  for (const el of document.querySelectorAll('input[placeholder]')) {
    if (el.value !== '' || !visible(el)) continue;
    const style = getComputedStyle(el);
    canvas.font = fontOf(style);
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    if (canvas.measureText(el.placeholder).width > room + 1) placeholders.push(el.placeholder);
  }

  // A figure reads left to right when its first character stands left of its last.
  const figure =
    /\d+([.,]\d+)? (B|KB|MB|GB|TB|o|ko|Mo|Go|To|بايت|ك\.ب|م\.ب|غ\.ب|ت\.ب)(\/s|\/ث)?|\d+m \d+s|\d+h \d+m|\d+d \d+h|\d+ min \d+ s|\d+ h \d+ min|\d+ د \d+ ث|\d+ س \d+ د|\d+س \d+د|\d+ي \d+س|\d+ j \d+ h/g;
  const figures = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement || !visible(node.parentElement)) continue;
    for (const match of node.textContent.matchAll(figure)) {
      const edge = (offset) => {
        const range = document.createRange();
        range.setStart(node, offset);
        range.setEnd(node, offset + 1);
        return range.getBoundingClientRect();
      };
      const first = edge(match.index);
      const last = edge(match.index + match[0].length - 1);
      if (first.width === 0 || last.width === 0 || Math.abs(first.top - last.top) > first.height / 2) continue;
      // One with Arabic unit letters reads as Arabic does, right to left.
      // Compared by their middles: WebKit gives a character at a change of
      // direction a box that reaches back to the line's start.
      const rightToLeft = /[\u0600-\u06FF]/.test(match[0]);
      const [from, to] = [first.left + first.width / 2, last.left + last.width / 2];
      if (rightToLeft ? from <= to : from >= to) figures.push(match[0]);
    }
  }

  // What a click at a point would hit. A disabled button takes no pointer
  // events, yet it is still what the person aims at there.
  const hitsItself = (el) => {
    const rect = el.getBoundingClientRect();
    const before = el.style.pointerEvents;
    el.style.pointerEvents = 'auto';
    const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
    el.style.pointerEvents = before;
    return !!hit && (hit === el || el.contains(hit));
  };
  const insideWindow = (rect) => rect.top >= -1 && rect.left >= -1 && rect.bottom <= innerHeight + 1 && rect.right <= innerWidth + 1;

  const dialogs = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')].filter(visible);
  // A dialog's action rows: the kit's footer, a form's submit button with
  // its neighbours, and the last row of two or more buttons, whatever marks it.
  const actionRows = (dialog) => {
    const rows = new Set([...dialog.querySelectorAll('[data-dialog-actions]')]);
    for (const submit of dialog.querySelectorAll('button[type="submit"]')) rows.add(submit.parentElement);
    const buttonRows = [...dialog.querySelectorAll('*')].filter((el) => el.querySelectorAll(':scope > button').length >= 2);
    if (buttonRows.length) rows.add(buttonRows.at(-1));
    return [...rows].filter((row) => row && visible(row));
  };

  const actions = [];
  for (const dialog of dialogs) {
    for (const row of actionRows(dialog)) {
      for (const button of row.querySelectorAll(':scope > button')) {
        if (!visible(button)) continue;
        const rect = button.getBoundingClientRect();
        let shown = insideWindow(rect);
        for (let at = button.parentElement; shown && at && at !== dialog.parentElement; at = at.parentElement) {
          const style = getComputedStyle(at);
          if (style.overflowY === 'visible' && style.overflowX === 'visible') continue;
          const box = at.getBoundingClientRect();
          shown = rect.top >= box.top - 1 && rect.bottom <= box.bottom + 1 && rect.left >= box.left - 1 && rect.right <= box.right + 1;
        }
        if (!shown || !hitsItself(button)) actions.push(describe(button));
      }
    }
  }

  // Controls and labels of one region that are drawn over each other. A
  // text counts by its glyphs, not its box; an element over its own part
  // and what is faded out (a row's menu button until hovered) do not count.
  const seen = (el) => {
    for (let at = el; at && at !== document.body; at = at.parentElement) {
      if (parseFloat(getComputedStyle(at).opacity) === 0) return false;
    }
    return visible(el);
  };
  // A text cut with an ellipsis shows only what its boxes let through.
  const clipped = (rect, el, region) => {
    let { left, top, right, bottom } = rect;
    for (let at = el; at && at !== region.parentElement; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const box = at.getBoundingClientRect();
      [left, top, right, bottom] = [Math.max(left, box.left), Math.max(top, box.top), Math.min(right, box.right), Math.min(bottom, box.bottom)];
    }
    return { left, top, right, bottom, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
  };
  const control = 'button, a[href], input, select, textarea, label, [role="button"], [role="switch"], [role="combobox"]';
  const parts = (region) => {
    const found = [];
    for (const el of [region, ...region.querySelectorAll('*')]) {
      if (!(el instanceof HTMLElement) || !seen(el)) continue;
      if (el !== region && el.matches(control)) found.push({ el, rect: el.getBoundingClientRect() });
      for (const node of el.childNodes) {
        if (node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        found.push({ el, rect: clipped(range.getBoundingClientRect(), el, region) });
      }
    }
    return found.filter((p) => p.rect.width > 0 && p.rect.height > 0);
  };
  const overlapping = (a, b) =>
    Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  const regions = [
    ...document.querySelectorAll('[data-header-bar]'),
    ...dialogs.flatMap(actionRows),
    ...document.querySelectorAll('aside [role="button"]'),
  ];
  const overlaps = [];
  for (const region of regions) {
    const found = parts(region);
    for (let i = 0; i < found.length; i++) {
      for (let j = i + 1; j < found.length; j++) {
        const [a, b] = [found[i], found[j]];
        if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el)) continue;
        const pair = `${describe(a.el)} × ${describe(b.el)}`;
        if (overlapping(a.rect, b.rect) && !overlaps.includes(pair)) overlaps.push(pair);
      }
    }
  }

  // Content no scrolling brings into view: outside a clipping box that does
  // not scroll, or outside the window. A scrolling box passes its content
  // on as its own box: what it holds is in reach as far as the box is.
  const inReach = (el, dialog) => {
    let rect = el.getBoundingClientRect();
    for (let at = el.parentElement; at && at !== dialog.parentElement; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const box = at.getBoundingClientRect();
      if (scrolls(style) || style.overflowY === 'auto' || style.overflowY === 'scroll') {
        rect = box;
        continue;
      }
      if (!overlapping(rect, box)) return false;
    }
    return overlapping(rect, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  };
  // How much of the dialog's shown box holds something, on a grid of 8 × 8.
  const filled = (dialog, items) => {
    const box = dialog.getBoundingClientRect();
    const top = Math.max(box.top, 0);
    const bottom = Math.min(box.bottom, innerHeight);
    const left = Math.max(box.left, 0);
    const right = Math.min(box.right, innerWidth);
    const cells = 8;
    let used = 0;
    for (let row = 0; row < cells; row++) {
      for (let column = 0; column < cells; column++) {
        const cell = {
          left: left + ((right - left) * column) / cells,
          right: left + ((right - left) * (column + 1)) / cells,
          top: top + ((bottom - top) * row) / cells,
          bottom: top + ((bottom - top) * (row + 1)) / cells,
        };
        if (items.some((rect) => overlapping(rect, cell))) used++;
      }
    }
    return used / (cells * cells);
  };
  const emptied = [];
  for (const dialog of dialogs) {
    const found = parts(dialog);
    const shown = found.filter((p) => inReach(p.el, dialog) && overlapping(p.rect, dialog.getBoundingClientRect()));
    const lost = found.filter((p) => !inReach(p.el, dialog));
    if (lost.length && filled(dialog, shown.map((p) => p.rect)) < 0.5) {
      emptied.push(`${describe(dialog).slice(0, 40)}: ${lost.length} out of reach, first ${describe(lost[0].el)}`);
    }
  }
  // Lists in a dialog: when they scroll, at least three rows show at once.
  const short = [];
  for (const dialog of dialogs) {
    for (const list of dialog.querySelectorAll('[role="listbox"], [role="list"], [role="grid"], ul, ol')) {
      if (!visible(list) || list.scrollHeight <= list.clientHeight + 1) continue;
      const rows = [...list.children].filter(visible).slice(0, 3);
      if (rows.length < 3) continue;
      const needed = rows.at(-1).getBoundingClientRect().bottom - rows[0].getBoundingClientRect().top;
      if (list.clientHeight < needed - 1) short.push(`${describe(list).slice(0, 40)}: ${Math.round(list.clientHeight)} of ${Math.round(needed)} px`);
    }
  }

  // The page's one red, as the browser writes it (the hover shade counts too).
  const paint = (variable) => {
    const probe = document.createElement('div');
    probe.style.backgroundColor = `var(${variable})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return colour;
  };
  const reds = new Set([paint('--color-danger-600'), paint('--color-danger-700')]);
  const destructive = /^(Remove|Delete|Reset|Retirer|Supprimer|Réinitialiser|Tout réinitialiser|إزالة|حذف|إعادة)(\s|$)/;
  const danger = [];
  for (const dialog of dialogs) {
    for (const row of actionRows(dialog)) {
      for (const button of row.querySelectorAll(':scope > button')) {
        const label = (button.textContent ?? '').trim();
        if (visible(button) && destructive.test(label) && !reds.has(getComputedStyle(button).backgroundColor)) danger.push(describe(button));
      }
    }
  }
  const digits = dialogs
    .filter((dialog) => /[0-9]/.test(dialog.innerText) && /[\u0660-\u0669\u06F0-\u06F9]/.test(dialog.innerText))
    .map((dialog) => describe(dialog).slice(0, 40));

  // The page's own texts only: a file name or an address may hold anything.
  const language = document.documentElement.lang;
  const english =
    language === 'fr'
      ? /\d\s?(B|KB|MB|GB|TB)(\/s)?(?![\p{L}])|\bKB\/s\b|\d+[hms]\b|\d+h \d+m|\d\.\d+\s?(o|ko|Mo|Go|To)\b/u
      : language === 'ar'
        ? /\d\s?(B|KB|MB|GB|TB)(\/s)?(?![\p{L}])|\bKB\/s\b|\d+[hmsd]\b/u
        : null;
  const units = [];
  if (english) {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (!parent || !visible(parent) || parent.closest('[dir="auto"], input, textarea, [data-allow-english]')) continue;
      // A path or a name the page sets in a bidi isolate is the user's, not
      // a translated text: a folder such as /tmp/x8s is not "8 s".
      const match = node.textContent.replace(/[\u2066-\u2068][^\u2069]*(\u2069|$)/gu, ' ').match(english);
      if (match) units.push(`${describe(parent).slice(0, 60)} (${match[0]})`);
    }
  }

  // Toasts over the header's controls, the filter bar's (the search box and
  // the sort controls among them) or an open dialog; a pop-up over a
  // dialog's action.
  const covering = [];
  const boxOf = (el) => el.getBoundingClientRect();
  const barControls = [...document.querySelectorAll('[data-header-bar], [data-filter-bar]')].flatMap((bar) => [...bar.querySelectorAll(control)].filter(seen));
  for (const toast of [...document.querySelectorAll('[data-sonner-toast]')].filter(visible)) {
    for (const target of barControls) if (overlapping(boxOf(toast), boxOf(target))) covering.push(`toast over ${describe(target)}`);
    for (const dialog of dialogs) if (overlapping(boxOf(toast), boxOf(dialog))) covering.push(`toast over the dialog ${(dialog.getAttribute('data-dialog') ?? describe(dialog)).slice(0, 40)}`);
  }
  const popups = [...document.querySelectorAll('[data-radix-popper-content-wrapper]')].filter((el) => visible(el.firstElementChild ?? el));
  for (const dialog of dialogs) {
    for (const row of actionRows(dialog)) {
      for (const button of row.querySelectorAll(':scope > button')) {
        if (!visible(button)) continue;
        for (const popup of popups) {
          if (!dialog.contains(popup) && !popup.contains(button) && overlapping(boxOf(popup), boxOf(button))) covering.push(`pop-up over ${describe(button)}`);
        }
      }
    }
  }
  // Bars and the lines that go with them start where the page's reading
  // starts: a bar marked by its fill (data-bar-fill), a segment map
  // (data-segment-map, its blocks in segment order) and a "done / total"
  // pair (data-done-total). The page's direction counts, not a box's own:
  // a bar in a left-to-right box of an Arabic page still reads wrong.
  const rightToLeftPage = getComputedStyle(document.documentElement).direction === 'rtl';
  const startSide = rightToLeftPage ? 'right' : 'left';
  const where = (el) => {
    const owner = el.closest('[data-download-id], [data-active-download], [data-details-dialog]');
    const name = owner ? [...owner.attributes].find((a) => a.name.startsWith('data-'))?.value : '';
    return `${name ?? ''} ${describe(el).slice(0, 40)}`.trim();
  };
  const sides = [];
  for (const fill of document.querySelectorAll('[data-bar-fill]')) {
    const track = fill.parentElement;
    if (!track || !visible(track)) continue;
    const box = boxOf(track);
    const inner = { left: box.left + track.clientLeft, right: box.left + track.clientLeft + track.clientWidth };
    const own = boxOf(fill);
    const [left, right] = [Math.max(own.left, inner.left), Math.min(own.right, inner.right)];
    // An empty or a full bar has no side.
    if (right - left < 1 || right - left > inner.right - inner.left - 1) continue;
    const fromStart = rightToLeftPage ? Math.abs(right - inner.right) <= 1 : Math.abs(left - inner.left) <= 1;
    if (!fromStart) sides.push(`bar not filling from the ${startSide}: ${where(track)}`);
  }
  for (const map of [...document.querySelectorAll('[data-segment-map]')].filter(visible)) {
    const middles = [...map.children].filter(visible).map((block) => {
      const box = boxOf(block);
      return box.left + box.width / 2;
    });
    if (middles.some((x, i) => i > 0 && (rightToLeftPage ? x > middles[i - 1] + 1 : x < middles[i - 1] - 1))) {
      sides.push(`segment 1 not at the ${startSide}: ${where(map)}`);
    }
  }
  for (const pair of [...document.querySelectorAll('[data-done-total]')].filter(visible)) {
    const [done, total] = [pair.querySelector(':scope > [data-done]'), pair.querySelector(':scope > [data-total]')];
    if (!done || !total) continue;
    const [a, b] = [boxOf(done), boxOf(total)];
    if (Math.abs(a.top - b.top) > a.height / 2) continue;
    if (rightToLeftPage ? a.left < b.left : a.left > b.left) sides.push(`done after its total: ${where(pair)}`);
  }
  return { cut, cramped, placeholders, figures, actions, overlaps, emptied, roomy, short, danger, digits, units, covering, sides };
})()
