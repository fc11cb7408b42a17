// A static file server for trying the browser build on this machine:
//   node tools/web/serve.mjs DIR [PORT]      (PORT 0 picks a free one)
// It listens on 127.0.0.1 only, answers GET and HEAD with the file's type,
// serves DIR/index.html for "/", refuses paths that leave DIR, and sends a
// file gzipped (Content-Encoding: gzip, the type unchanged: application/wasm
// stays so for streaming compilation) to a browser that accepts it, as a host
// should. Every answer may be kept but is asked again each time (Cache-Control:
// no-cache with an ETag; an unchanged file is answered 304 without its body),
// so a rebuilt page is what the next reload gets and the service worker's copy
// of a file the page has just fetched costs no second download.
// Tests import startServer() and stop it with server.close(); `extra` maps
// paths ("/settings.json") to texts served in place of files; `options.log`, an
// array, gets {path, status, encoding, bytes} of every answer.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { promises as fs } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

// Kinds not worth compressing: already compressed.
const compressed = new Set(['.png', '.jpg', '.gz']);

export function startServer(dir, port = 0, extra = {}, options = {}) {
  const root = path.resolve(dir);
  // Each file's bytes, gzipped bytes and tag, by path, while its size and time stay the same.
  const kept = new Map();
  const read = async (file, stat) => {
    const known = kept.get(file);
    if (known && known.size === stat.size && known.mtimeMs === stat.mtimeMs) return known;
    const bytes = await fs.readFile(file);
    const entry = { size: stat.size, mtimeMs: stat.mtimeMs, bytes,
                    gzip: compressed.has(path.extname(file).toLowerCase()) ? null : gzipSync(bytes, { level: 9 }),
                    tag: '"' + createHash('sha256').update(bytes).digest('hex').slice(0, 32) + '"' };
    kept.set(file, entry);
    return entry;
  };
  const note = (name, status, encoding, bytes) => {
    if (options.log) options.log.push({ path: name, status, encoding, bytes });
  };
  const server = createServer(async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (Object.hasOwn(extra, name)) {
      const body = Buffer.from(extra[name]);
      res.writeHead(200, {
        'Content-Type': types[path.extname(name).toLowerCase()] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.resolve(root, '.' + name);
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    let stat;
    try {
      stat = await fs.stat(file);
    } catch {
      stat = null;
    }
    if (!stat || !stat.isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    let entry;
    try {
      entry = await read(file, stat);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const gzip = entry.gzip && /\bgzip\b/.test(req.headers['accept-encoding'] || '');
    const headers = {
      'Content-Type': types[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: entry.tag,
      Vary: 'Accept-Encoding',
    };
    if ((req.headers['if-none-match'] || '').split(/\s*,\s*/).includes(entry.tag)) {
      res.writeHead(304, headers).end();
      note(name, 304, '', 0);
      return;
    }
    const body = gzip ? entry.gzip : entry.bytes;
    if (gzip) headers['Content-Encoding'] = 'gzip';
    headers['Content-Length'] = body.length;
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
    note(name, 200, gzip ? 'gzip' : '', req.method === 'HEAD' ? 0 : body.length);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node tools/web/serve.mjs DIR [PORT]');
    process.exit(2);
  }
  const server = await startServer(dir, Number(port ?? 8000));
  console.log(`serving ${path.resolve(dir)} on http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
