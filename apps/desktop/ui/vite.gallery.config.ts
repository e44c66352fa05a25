import { fileURLToPath } from 'node:url';
import path from 'node:path';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { defineConfig, type Plugin } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
// Beside the browser tests' other output, so a run from another build folder
// serves the gallery it just built.
export const galleryOutDir =
  process.env.VELMORA_GALLERY_DIST ??
  path.join(process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../../../build'), 'ui-e2e');

// The gallery's first frame follows the same pre-paint script as the page:
// taken from index.html so there is one copy of it.
function prePaintFromPage(): Plugin {
  return {
    name: 'velmora-pre-paint',
    transformIndexHtml(html) {
      const page = readFileSync(path.resolve(here, 'index.html'), 'utf8');
      const script = page.match(/<script>[\s\S]*?<\/script>/)?.[0];
      if (!script) throw new Error('index.html has no pre-paint script');
      return html.replace('<!-- pre-paint -->', script);
    },
  };
}

// Maker values of the test fixture, for the test copies of the page: the
// page that ships sets its own at build time, or none.
export const MAKER_FIXTURE: Record<string, string> = {
  VITE_VELMORA_WEBSITE: 'https://velmora.example.com',
  VITE_VELMORA_WEBSITE_LABEL: 'velmora.example.com',
  VITE_VELMORA_EMAIL: 'velmora@example.com',
  VITE_VELMORA_PHONE: '+33 1 23 45 67 89',
  VITE_VELMORA_WHATSAPP: 'https://wa.me/33123456789',
  VITE_VELMORA_CHROME_STORE_URL: 'https://chromewebstore.google.com/detail/velmora-example',
  VITE_VELMORA_FIREFOX_STORE_URL: 'https://addons.mozilla.org/firefox/addon/velmora-example/',
};

// The kit gallery: a test-only page with every kit component and icon;
// page.html, the real page with a probe on its stores for the browser tests;
// and app.html, a copy of the page with the maker fixture.
export default defineConfig({
  root: path.resolve(here, 'gallery'),
  publicDir: path.resolve(here, 'public'),
  plugins: [react(), tailwindcss(), prePaintFromPage()],
  resolve: { alias: { '@': path.resolve(here, 'src') } },
  define: Object.fromEntries(
    Object.entries(MAKER_FIXTURE).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
  ),
  build: {
    outDir: galleryOutDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4000,
    rolldownOptions: {
      input: {
        gallery: path.resolve(here, 'gallery/index.html'),
        page: path.resolve(here, 'gallery/page.html'),
        app: path.resolve(here, 'gallery/app.html'),
      },
    },
  },
});
