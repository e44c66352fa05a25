import { fileURLToPath } from 'node:url';
import path from 'node:path';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
export const galleryOutDir =
  process.env.VELMORA_GALLERY_DIST ?? path.resolve(here, '../../../build/ui-e2e');

// The kit gallery: a test-only page with every kit component and icon.
export default defineConfig({
  root: path.resolve(here, 'gallery'),
  publicDir: path.resolve(here, 'public'),
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': path.resolve(here, 'src') } },
  build: { outDir: galleryOutDir, emptyOutDir: true, assetsInlineLimit: 0, chunkSizeWarningLimit: 4000 },
});
