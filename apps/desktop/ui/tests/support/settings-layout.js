// Whether the open settings dialog can be used with the mouse, run inside
// the browser (chromium for the page's checks, WebKit for the real window's).
// One expression; it returns what is wrong with the tab shown, as texts:
// its title or Save outside the window, Save covered where a click on it
// would land, or the tab's column not beside the navigation (after its end:
// right of it in left-to-right pages, left of it in right-to-left ones).
// The about tab has no footer: only its title counts there.
(() => {
  const dialog = document.querySelector('[data-testid="settings-dialog"]');
  if (!dialog) return ['no settings dialog open'];
  const nav = dialog.querySelector('[data-testid="settings-nav"]');
  const title = dialog.querySelector('[data-testid="settings-tab-title"]');
  const body = dialog.querySelector('[data-testid="settings-body"]');
  const tab = nav?.querySelector('[aria-current="page"]')?.dataset.tab ?? '?';
  const faults = [];
  const inWindow = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.top >= -1 && r.left >= -1 && r.bottom <= innerHeight + 1 && r.right <= innerWidth + 1;
  };
  if (!title || !inWindow(title)) faults.push(`${tab}: title outside the window`);
  if (tab !== 'about') {
    const save = dialog.querySelector('[data-testid="settings-footer"] button:last-of-type');
    if (!save || !inWindow(save)) faults.push(`${tab}: Save outside the window`);
    else {
      // A disabled Save takes no pointer events, yet it is what the person aims at.
      const r = save.getBoundingClientRect();
      const before = save.style.pointerEvents;
      save.style.pointerEvents = 'auto';
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      save.style.pointerEvents = before;
      if (!hit || !(hit === save || save.contains(hit))) faults.push(`${tab}: Save covered by ${hit?.tagName ?? 'nothing'}`);
    }
  }
  const rtl = getComputedStyle(dialog).direction === 'rtl';
  const end = nav.getBoundingClientRect();
  for (const [name, el] of [['title', title], ['content', body]]) {
    if (!el) continue;
    const r = el.getBoundingClientRect();
    if (rtl ? r.right > end.left + 1 : r.left < end.right - 1) faults.push(`${tab}: ${name} not beside the navigation`);
  }
  return faults;
})()
