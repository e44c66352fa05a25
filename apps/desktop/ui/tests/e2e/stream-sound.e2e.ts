import { expect, type Page } from '../support/test';
import { matrixTest, noRawKeys, seedStorage, shoot, startedUp, type Lang } from '../support/e2e';
import { record } from '../support/pageData';
import { rowMenuAction } from '../support/pane';
import { id, paneStorage } from '../support/paneFixture';

const TEXTS: Record<Lang, { toast: string; notice: string }> = {
  en: { toast: 'Download complete: \u2068video.mp4\u2069', notice: 'Saved without sound: ffmpeg is not installed' },
  fr: { toast: 'Téléchargement terminé : \u2068video.mp4\u2069', notice: 'Enregistré sans le son : ffmpeg n’est pas installé' },
  ar: { toast: 'اكتمل التنزيل: \u2068video.mp4\u2069', notice: 'حُفظ بدون صوت: ffmpeg غير مثبّت' },
};

const stream = record(id(1), 'downloading', {
  url: 'https://media.example/live/video.m3u8',
  filename: 'video.ts',
  size: null,
  downloaded: 1_843_200,
});

const toasts = (page: Page) => page.locator('[data-sonner-toast]');

// The engine sends the placed record (the MP4, what it lacks), then the
// completion: the row and the toast name the MP4 and say the sound was left
// out, in the page's language. A toast lives 3 s of the page's clock, held
// here and moved on in steps until it shows.
matrixTest('a stream saved without its sound: the row and the completion toast say why', async ({ page, lang }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 60_000);
  await seedStorage(page, paneStorage([stream]));
  await page.goto('/');
  await startedUp(page);
  await page.evaluate((placed) => {
    const fake = window.__velmoraFake;
    fake.emit('download-updated', fake.envelope('DownloadUpdated', { download: placed }));
    fake.emit('download-status', fake.envelope('DownloadStatusChanged', { id: placed.id, status: 'completed', error: null }));
  }, { ...stream, filename: 'video.mp4', status: 'completed', size: 2_104_331, downloaded: 2_104_331, saved_without_sound: 'no_ffmpeg' });
  for (let passed = 0; passed < 2000 && (await toasts(page).count()) === 0; passed += 10) await page.clock.runFor(10);
  await expect(toasts(page)).toHaveCount(1);
  await expect(toasts(page)).toContainText(TEXTS[lang].toast);
  await expect(toasts(page)).toContainText(TEXTS[lang].notice);
  const row = page.locator(`[data-download-id="${id(1)}"]`);
  await expect(row.locator('[data-filename]')).toHaveText('video.mp4');
  await expect(row.locator('[data-saved-without-sound]')).toHaveText(TEXTS[lang].notice);
  await expect(toasts(page)).toHaveAttribute('data-mounted', 'true');
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  await noRawKeys(page);
  await shoot(page, 'stream-saved-without-sound', { fullPage: false });

  // Its details say it too.
  await rowMenuAction(page, 1, 'details');
  const details = page.locator('[data-details-dialog="completed"]');
  await expect(details.locator('[data-saved-without-sound]')).toHaveText(TEXTS[lang].notice);
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  await noRawKeys(page);
  await shoot(page, 'stream-details-without-sound', { fullPage: false });
});
