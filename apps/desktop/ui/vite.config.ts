import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The page that the program embeds. dist/ holds it alone: the kit gallery
// builds elsewhere (vite.gallery.config.ts) so it never reaches the binary.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: process.env.VELMORA_UI_DIST ?? 'dist',
    emptyOutDir: true,
    // Images are files of their own so the asset table lists them; the tray
    // PNGs opt into inlining with ?inline where they are imported.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
});
