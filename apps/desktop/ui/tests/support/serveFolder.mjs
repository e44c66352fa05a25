// Serves a built folder to the browser checks on a loopback port the kernel
// hands out while the socket is bound, then prints that port. A port chosen
// first and bound later can be taken in between by any connection of the
// suites running beside these checks; this one never can.
//   node serveFolder.mjs <folder>  ->  "serving <folder> on port <n>"
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';

const root = path.resolve(process.argv[2] ?? '.');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

async function fileFor(urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const wanted = path.resolve(root, `.${relative}`);
  if (wanted !== root && !wanted.startsWith(root + path.sep)) return null;
  const found = await stat(wanted).catch(() => null);
  if (found?.isDirectory()) return fileFor(path.posix.join(urlPath, 'index.html'));
  if (found?.isFile()) return wanted;
  // A path without an extension is one of the page's own views: the page
  // answers it, as the built app's host does.
  return path.extname(wanted) === '' ? path.join(root, 'index.html') : null;
}

const server = createServer(async (request, response) => {
  const file =
    request.method === 'GET' || request.method === 'HEAD'
      ? await fileFor(new URL(request.url ?? '/', 'http://127.0.0.1').pathname)
      : null;
  if (!file) {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found');
    return;
  }
  response.writeHead(200, {
    'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
    'Cache-Control': 'no-store',
  });
  if (request.method === 'HEAD') response.end();
  else createReadStream(file).pipe(response);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`serving ${root} on port ${server.address().port}\n`);
});
