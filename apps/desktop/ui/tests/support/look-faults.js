// What a person would see wrong in the page as it stands, run inside the
// browser (chromium for the page's checks, WebKit for the real window's).
// One expression; it returns
//   cut:          texts cut off by their own box: fixed texts must fit; a
//                 text of the user's own (marked dir="auto") may be cut when
//                 a tooltip holds it whole; data-allow-clip marks cuts made
//                 on purpose,
//   cramped:      texts of the user's own cut to less than eight characters,
//   placeholders: empty one-line fields whose hint does not fit,
//   figures:      sizes, speeds and durations that do not read left to right,
//   actions:      dialog action buttons (the footer's, a form's submit and
//                 its neighbours) outside the window or scrolled away.
(() => {
  const visible = (el) => {
    if (el.closest('.sr-only,[aria-hidden="true"]')) return false;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    if (el.offsetParent === null && style.position !== 'fixed') return false;
    const rect = el.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0;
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

  const cut = [];
  const cramped = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (!(el instanceof HTMLElement) || el.matches('input, textarea, select, svg *')) continue;
    if (el.scrollWidth <= el.clientWidth + 1) continue;
    const text = ownText(el);
    if (!text && !el.matches(labelled)) continue;
    if (!visible(el) || el.closest('[data-allow-clip]') || scrolls(getComputedStyle(el))) continue;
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
  const figure = /\d+(\.\d+)? (B|KB|MB|GB|TB)(\/s)?|\d+m \d+s|\d+h \d+m|\d+d \d+h/g;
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
      if (first.left >= last.left) figures.push(match[0]);
    }
  }

  const actions = [];
  for (const dialog of document.querySelectorAll('[role="dialog"], [role="alertdialog"]')) {
    // The kit's footer, and any form's submit button with those beside it.
    const submitRows = [...dialog.querySelectorAll('button[type="submit"]')].map((b) => b.parentElement);
    const buttons = new Set([...dialog.querySelectorAll('[data-dialog-actions] button'), ...submitRows.flatMap((row) => [...row.querySelectorAll(':scope > button')])]);
    for (const button of buttons) {
      if (!visible(button)) continue;
      const rect = button.getBoundingClientRect();
      let shown = rect.top >= 0 && rect.left >= 0 && rect.bottom <= innerHeight && rect.right <= innerWidth;
      for (let at = button.parentElement; shown && at && at !== dialog.parentElement; at = at.parentElement) {
        const style = getComputedStyle(at);
        if (style.overflowY === 'visible' && style.overflowX === 'visible') continue;
        const box = at.getBoundingClientRect();
        shown = rect.top >= box.top - 1 && rect.bottom <= box.bottom + 1 && rect.left >= box.left - 1 && rect.right <= box.right + 1;
      }
      if (!shown) actions.push(describe(button));
    }
  }
  return { cut, cramped, placeholders, figures, actions };
})()
