// A small stand-in for the social network's HTTP interface on 127.0.0.1, for
// the browser test: the device login and its status, "/me", and a profile
// picture behind a redirect, with the answers of the desktop tests' fake
// (tests/support/FakeSocialServer.h). The login stays pending until the test
// calls confirm(), as a person confirming the code on another device. Every
// answer carries the CORS headers a page on another origin needs, and no more:
// a request that wants another header or method fails in the browser as it
// would against a strict server.
import { createServer } from 'node:http';
import { deflateSync } from 'node:zlib';

export const TOKEN = 'tok-SECRET-7f3a';
export const CODE = 'dev-code-42';
export const USER_CODE = 'KQ7D-R2XM';

// CRC-32 of PNG chunks.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A PNG of `size` x `size` opaque pixels of one colour.
export function solidPng(size, [r, g, b]) {
  const chunk = (kind, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(kind, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: size }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: size }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0))]);
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Max-Age': '600',
};

// A picture for every id, its colour from the id: what a board of many players shows.
export function pictureOf(id) {
  let h = 0;
  for (const c of id) h = (h * 31 + c.charCodeAt(0)) >>> 0;
  return solidPng(32, [60 + (h % 160), 60 + ((h >> 8) % 160), 60 + ((h >> 16) % 160)]);
}

// Starts the fake on a free port. `seen` lists every request but the browser's
// preflights (`preflights` counts those): {method, path (with its query), body,
// authorization, origin}. close() stops it, open connections too.
// With `pictureHost`, the pictures are served by a server of their own (another origin, as a
// network's picture host is) that answers every id (pictureOf) after `pictureDelayMs`: its
// `pictures` lists {path, authorization, origin} and `mostAtOnce` the most picture requests
// (the network's and the host's) under way at one time.
export async function startSocial({ userId = '1001', userName = 'Ada', interval = 1, expiresIn = 600,
                                    picture = solidPng(64, [40, 160, 90]), pictureHost = false,
                                    pictureDelayMs = 0 } = {}) {
  const seen = [];
  const pictures = [];
  let underWay = 0, mostAtOnce = 0;
  const begin = () => {
    mostAtOnce = Math.max(mostAtOnce, ++underWay);
  };
  const end = () => --underWay;
  let host = null;
  if (pictureHost) {
    host = createServer((req, res) => {
      req.resume();
      req.on('end', () => {
        if (req.method === 'OPTIONS') {
          res.writeHead(204, CORS).end();
          return;
        }
        begin();
        pictures.push({ path: req.url, authorization: req.headers.authorization || '', origin: req.headers.origin || '' });
        const m = /^\/img\/([A-Za-z0-9]+)\.png$/.exec(req.url);
        setTimeout(() => {
          end();
          const bytes = m ? pictureOf(m[1]) : Buffer.from('{}');
          res.writeHead(m ? 200 : 404, { ...CORS, 'Content-Type': m ? 'image/png' : 'application/json',
                                          'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
          res.end(bytes);
        }, pictureDelayMs);
      });
    });
    await new Promise((resolve, reject) => {
      host.once('error', reject);
      host.listen(0, '127.0.0.1', resolve);
    });
  }
  let preflights = 0;
  let confirmed = false;
  let polls = 0;
  let port = 0;
  const reply = (res, status, body, type = 'application/json') => {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body);
    res.writeHead(status, { ...CORS, 'Content-Type': type, 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
    res.end(bytes);
  };
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      if (req.method === 'OPTIONS') {
        ++preflights;
        res.writeHead(204, CORS).end();
        return;
      }
      const body = Buffer.concat(chunks).toString();
      const url = new URL(req.url, 'http://127.0.0.1');
      seen.push({ method: req.method, path: req.url, body, authorization: req.headers.authorization || '',
                  origin: req.headers.origin || '' });
      const bearer = req.headers.authorization === `Bearer ${TOKEN}`;
      if (req.method === 'POST' && url.pathname === '/device/login') {
        return reply(res, 200, JSON.stringify({ code: CODE, user_code: USER_CODE,
          verification_uri: 'https://social.example/device', expires_in: expiresIn, interval }));
      }
      if (req.method === 'POST' && url.pathname === '/device/login_status') {
        ++polls;
        if (new URLSearchParams(body).get('code') !== CODE)
          return reply(res, 400, JSON.stringify({ error: { message: 'Invalid code.', code: 100 } }));
        if (!confirmed)
          return reply(res, 400, JSON.stringify({ error: { message: 'authorization pending', code: 31,
                                                           error_subcode: 1349174 } }));
        return reply(res, 200, JSON.stringify({ access_token: TOKEN, expires_in: 5183944 }));
      }
      if (req.method === 'GET' && url.pathname === '/me') {
        if (!bearer) return reply(res, 400, JSON.stringify({ error: { message: 'An active access token is required.' } }));
        return reply(res, 200, JSON.stringify({ id: userId, name: userName }));
      }
      let m = /^\/([^/]+)\/picture$/.exec(url.pathname);
      if (req.method === 'GET' && m && host) {
        begin();
        setTimeout(() => {
          end();
          res.writeHead(302, { ...CORS, Location: `http://127.0.0.1:${host.address().port}/img/${m[1]}.png`,
                               'Content-Length': 0 });
          res.end();
        }, pictureDelayMs);
        return;
      }
      if (req.method === 'GET' && m) {
        res.writeHead(302, { ...CORS, Location: `http://127.0.0.1:${port}/img/${m[1]}.png`, 'Content-Length': 0 });
        res.end();
        return;
      }
      m = /^\/img\/([^/]+)\.png$/.exec(url.pathname);
      if (req.method === 'GET' && m && m[1] === userId) return reply(res, 200, picture, 'image/png');
      reply(res, 404, JSON.stringify({ error: { message: 'Unknown path.' } }));
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  port = server.address().port;
  return {
    root: `http://127.0.0.1:${port}`,
    seen,
    get preflights() { return preflights; },
    get polls() { return polls; },
    pictures,
    get mostAtOnce() { return mostAtOnce; },
    confirm() { confirmed = true; },
    async close() {
      for (const s of host ? [server, host] : [server]) {
        s.closeAllConnections();
        await new Promise((resolve) => s.close(() => resolve()));
      }
    },
  };
}
