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

// The kit gallery: a test-only page with every kit component and icon; and
// page.html, the real page with a probe on its stores for the browser tests.
export default defineConfig({
  root: path.resolve(here, 'gallery'),
  publicDir: path.resolve(here, 'public'),
  plugins: [react(), tailwindcss(), prePaintFromPage()],
  resolve: { alias: { '@': path.resolve(here, 'src') } },
  build: {
    outDir: galleryOutDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4000,
    rolldownOptions: {
      input: { gallery: path.resolve(here, 'gallery/index.html'), page: path.resolve(here, 'gallery/page.html') },
    },
  },
});
