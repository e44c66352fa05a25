import { expect, test } from '../support/test';
import { galleryUrl, withShell } from '../support/e2e';

test('every icon draws an outline on the 24-unit grid', async ({ page }) => {
  await page.goto(`${galleryUrl()}?view=icons`);
  const icons = await page.locator('[data-icon]').evaluateAll((cells) =>
    cells.map((cell) => {
      const svg = cell.querySelector('svg');
      const box = svg?.getBoundingClientRect();
      return {
        name: cell.getAttribute('data-icon'),
        viewBox: svg?.getAttribute('viewBox'),
        fill: svg?.getAttribute('fill'),
        strokeWidth: svg?.getAttribute('stroke-width'),
        cap: svg?.getAttribute('stroke-linecap'),
        drawn: !!box && box.width > 0 && (svg?.querySelectorAll('path').length ?? 0) > 0,
      };
    }),
  );
  expect(icons).toHaveLength(80);
  for (const icon of icons) {
    expect(icon).toEqual({ name: icon.name, viewBox: '0 0 24 24', fill: 'none', strokeWidth: '2', cap: 'round', drawn: true });
  }
});

test.describe('keyboard', () => {
  test.beforeEach(async ({ page }) => {
    await withShell(page);
    await page.goto(galleryUrl());
    await expect(page.getByTestId('buttons')).toBeVisible();
  });

  test('Tab walks every control in document order', async ({ page }) => {
    // The stops in document order: a roving group (the toggle group) is one
    // stop at its pressed item, and a scroll area that overflows is a stop
    // of its own (Chromium lets the keyboard scroll it).
    const expected = await page.evaluate(() => {
      const all = [
        ...document.querySelectorAll<HTMLElement>(
          'button, input, [tabindex], [role="slider"], [data-radix-scroll-area-viewport]',
        ),
      ];
      const stops = all.filter((el) => {
        if ((el as HTMLButtonElement).disabled || el.offsetParent === null) return false;
        if (el.hasAttribute('data-radix-scroll-area-viewport')) return el.scrollHeight > el.clientHeight;
        if (el.closest('[role="group"][tabindex], [role="radiogroup"][tabindex]') && el.getAttribute('role') !== 'radiogroup' && el.getAttribute('role') !== 'group')
          return false;
        return el.tabIndex >= 0;
      });
      return stops.map((el, i) => {
        const target =
          el.getAttribute('role') === 'radiogroup' || el.getAttribute('role') === 'group'
            ? (el.querySelector<HTMLElement>('[data-state="on"]') ?? el)
            : el;
        target.dataset.tabOrder = String(i);
        return String(i);
      });
    });
    expect(expected.length).toBeGreaterThan(30);
    const reached: string[] = [];
    for (let i = 0; i < expected.length; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.tabOrder ?? 'none'));
    }
    expect(reached).toEqual(expected);
  });

  test('the focus ring shows on Tab and not on click', async ({ page }) => {
    const first = page.getByTestId('button-row-default').locator('button').first();
    const ring = () => first.evaluate((el) => getComputedStyle(el).boxShadow);
    await first.click();
    expect(await ring()).toBe('none');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await expect(first).toBeFocused();
    expect(await ring()).toContain('rgb(62, 145, 112)');
  });

  test('Escape closes the dialog, the menus, the select and the popover', async ({ page }) => {
    const cases: Array<[string, string]> = [
      ['open-dialog', 'dialog'],
      ['open-menu', 'menu'],
      ['select-short', 'listbox'],
      ['open-popover', 'popover'],
    ];
    for (const [trigger, content] of cases) {
      await page.getByTestId(trigger).focus();
      await page.keyboard.press('Enter');
      const overlay = content === 'listbox' ? page.getByRole('listbox') : page.getByTestId(content);
      await expect(overlay).toBeVisible();
      await page.keyboard.press('Escape');
      await expect(overlay).toBeHidden();
    }
  });
});
