// The game's page as a phone player finds it, in Debian's headless chromium by touch at five
// screens (three phones, a tablet, a phone on its side): every screen's pressable controls
// read from the dump and checked for a finger's size and room, every ad kept whole on screen
// and clear of the controls; the home screen without a quit a page cannot do, still answering;
// and a board of fifty players whose pictures come from the network a few at a time, without
// the token at the picture host, kept for the rest of the visit.
//   node tests/web/phone.mjs DIR ORNAMO-DB OUT
// scripts/web test runs this after game.mjs.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage, phones } from './browser.mjs';
import { startSocial, TOKEN } from './social.mjs';

const [dir, dbBinary, out] = process.argv.slice(2);
if (!dir || !dbBinary || !out) {
  console.error('usage: node tests/web/phone.mjs DIR ORNAMO-DB OUT');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const WAIT = 15000;
// A finger: every control at least this many CSS pixels on its short side, this far from the
// next one; an ad at least AD_GAP from every control.
const MIN_SIDE = 48, MIN_GAP = 8, AD_GAP = 48;
const ADS = new Set(['adBanner', 'adRect', 'adInterstitial', 'adVideo']);
let passed = 0, failed = 0;
const check = (name, ok, detail = '') => {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
  return ok;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const started = [];
const stopAll = async () => {
  for (const stop of started.reverse()) await stop().catch(() => {});
};
const deadline = setTimeout(async () => {
  console.error('phone test: not done within the deadline');
  await stopAll();
  process.exit(1);
}, 300000);

// ------------------------------------------------------------------ the database
const SHIPPED_RULES = fileURLToPath(new URL('../../tools/ornamo-db/rules.json', import.meta.url));
async function startDb(tree) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'ornamo-phone-db-'));
  started.push(async () => rmSync(scratch, { recursive: true, force: true }));
  const data = path.join(scratch, 'db.json');
  writeFileSync(data, JSON.stringify(tree));
  const child = spawn(dbBinary, ['--data', data, '--rules', SHIPPED_RULES, '--port', '0'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  started.push(async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await Promise.race([gone, sleep(3000)]);
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('ornamo-db did not start')), 5000);
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /listening on (http:\/\/\S+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', () => reject(new Error('ornamo-db stopped')));
  });
}

// ------------------------------------------------------------------ the page
const dump = async (page) => JSON.parse((await page.evaluate(() => globalThis.ornamoDump && ornamoDump())) || 'null');

async function waitFor(page, what, test, ms = WAIT) {
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    last = await dump(page).catch(() => null);
    if (last && test(last)) return last;
    await sleep(100);
  }
  const brief = last && { scene: last.scene, state: last.state, panels: last.panels, home: !!last.home, frame: last.frame };
  throw new Error(`${what}: not within ${ms} ms (last dump: ${JSON.stringify(brief)})`);
}

async function open(page, url) {
  await page.goto(url, { waitUntil: 'load', timeout: WAIT });
  await page.waitForFunction(() => globalThis.ornamoFirstFrame !== undefined, { timeout: WAIT });
}

// The named button once it is shown and still (a panel that grows or slides in has arrived).
async function still(page, name, ms = WAIT) {
  const end = Date.now() + ms;
  let last = null, same = 0;
  while (Date.now() < end) {
    const at = await page.evaluate((n) => ornamoButton(n), name);
    same = at && last && Math.abs(at.x - last.x) < 0.5 && Math.abs(at.y - last.y) < 0.5 ? same + 1 : 0;
    last = at;
    if (same >= 2) return at;
    await sleep(100);
  }
  throw new Error(`the button ${name}: not on screen and still within ${ms} ms`);
}

async function tap(page, name) {
  const at = await still(page, name);
  const finger = await page.touchscreen.touchStart(at.x, at.y);
  await sleep(40);
  await finger.end();
  await sleep(60);
}

// ------------------------------------------------------------------ what a finger meets
const gapBetween = (a, b) => {
  const dx = Math.max(0, Math.max(a.x, b.x) - Math.min(a.x + a.w, b.x + b.w));
  const dy = Math.max(0, Math.max(a.y, b.y) - Math.min(a.y + a.h, b.y + b.h));
  return Math.hypot(dx, dy);
};
const fmt = (v) => v.toFixed(1);

// The faults of one screen's controls at a viewport: [text], and its figures for the table.
function layoutFaults(controls, viewport) {
  const faults = [];
  const ads = controls.filter((c) => ADS.has(c.name));
  const buttons = controls.filter((c) => !ADS.has(c.name));
  let smallest = null, closest = null, adGap = null;
  for (const b of buttons) {
    const side = Math.min(b.w, b.h);
    if (!smallest || side < smallest.side) smallest = { side, name: b.name };
    if (side < MIN_SIDE - 0.5) faults.push(`${b.name} is ${fmt(b.w)} x ${fmt(b.h)}`);
  }
  for (let i = 0; i < buttons.length; ++i)
    for (let j = i + 1; j < buttons.length; ++j) {
      const g = gapBetween(buttons[i], buttons[j]);
      if (!closest || g < closest.gap) closest = { gap: g, names: `${buttons[i].name}/${buttons[j].name}` };
      if (g < MIN_GAP - 0.5) faults.push(`${buttons[i].name} and ${buttons[j].name} ${fmt(g)} apart`);
    }
  for (const ad of ads) {
    if (ad.name === 'adInterstitial' || ad.name === 'adVideo') continue;  // the whole screen, with its own close
    const whole = ad.x >= -0.5 && ad.y >= -0.5 && ad.x + ad.w <= viewport.width + 0.5 &&
      ad.y + ad.h <= viewport.height + 0.5;
    if (!whole) faults.push(`${ad.name} not whole on screen (${fmt(ad.x)}, ${fmt(ad.y)}, ${fmt(ad.w)} x ${fmt(ad.h)})`);
    for (const b of buttons) {
      const g = gapBetween(ad, b);
      if (adGap === null || g < adGap) adGap = g;
      if (g < AD_GAP - 0.5) faults.push(`${ad.name} ${fmt(g)} from ${b.name}`);
    }
  }
  return { faults, smallest, closest, adGap };
}

const table = [];
async function look(page, size, screen) {
  await sleep(350);
  const controls = await page.evaluate(() => ornamoControls());
  const viewport = phones[size];
  const r = layoutFaults(controls, viewport);
  table.push({ size, screen, ...r, count: controls.length });
  await page.screenshot({ path: path.join(out, `phone-${screen}-${size}.png`) });
  const what = `${size} ${screen}: every control a finger's size and room, every ad whole and clear`;
  check(what, r.faults.length === 0, r.faults.join('; '));
  return controls;
}

function printTable() {
  console.log('\nsize      screen      controls  smallest side (CSS px)      closest pair (CSS px)             ad gap');
  for (const t of table) {
    const small = t.smallest ? `${fmt(t.smallest.side)} ${t.smallest.name}` : '-';
    const close = t.closest ? `${fmt(t.closest.gap)} ${t.closest.names}` : '-';
    console.log(`${t.size.padEnd(9)} ${t.screen.padEnd(11)} ${String(t.count).padStart(8)}  ${small.padEnd(27)} ` +
      `${close.padEnd(33)} ${t.adGap === null ? '-' : fmt(t.adGap)}`);
  }
  console.log('');
}

// Every screen a player passes, by touch, at one size.
async function walk(page, size) {
  await waitFor(page, `the mode panel at ${size}`, (x) => x.home && x.home.mode);
  await still(page, 'btnPlay');
  await look(page, size, 'mode');
  await tap(page, 'btnModeHighScore');
  await waitFor(page, 'the board', (x) => x.leaderboard && !x.leaderboard.loading && x.leaderboard.rows.length > 0);
  await still(page, 'btnCloseLeader');
  await look(page, size, 'board');
  await tap(page, 'btnCloseLeader');
  await waitFor(page, 'the mode panel again', (x) => !x.leaderboard && x.home && x.home.mode);
  await tap(page, 'btnModeHome');
  await waitFor(page, 'the home screen', (x) => x.home && !x.home.mode);
  await still(page, 'btnShowMode');
  const home = await look(page, size, 'home');
  check(`${size}: no exit on the page's home screen (a page cannot quit)`, !home.some((c) => c.name === 'btnExit'),
    home.map((c) => c.name).join(' '));
  await tap(page, 'btnShop');
  await waitFor(page, 'the shop', (x) => x.shop);
  await still(page, 'btnCloseShop');
  await look(page, size, 'shop');
  await tap(page, 'btnCloseShop');
  await waitFor(page, 'the shop closed', (x) => !x.shop);
  await tap(page, 'btnShowMode');
  await waitFor(page, 'the mode panel', (x) => x.home && x.home.mode);
  await tap(page, 'btnPlay');
  let d = await waitFor(page, 'a game', (x) => x.scene === 'GameScene' && x.panels);
  if (d.panels.rate) {
    await still(page, 'btnClose');
    await look(page, size, 'rate');
    await tap(page, 'btnClose');
  }
  d = await waitFor(page, 'play', (x) => x.state === 'PLAYING' && x.current && x.ads && x.ads.banner, 8000)
    .catch(() => waitFor(page, 'play', (x) => x.state === 'PLAYING' && x.current));
  await look(page, size, 'game');
  await tap(page, 'btnPause');
  await waitFor(page, 'the pause panel', (x) => x.panels && x.panels.pause);
  await still(page, 'btnContinue');
  await look(page, size, 'pause');
  await tap(page, 'btnRate');
  await waitFor(page, 'the rate prompt', (x) => x.panels && x.panels.rate);
  await still(page, 'btnClose');
  await look(page, size, 'rate');
  await tap(page, 'btnClose');
  await waitFor(page, 'the rate prompt closed', (x) => x.panels && !x.panels.rate);
  await tap(page, 'btnContinue');
  d = await waitFor(page, 'play again', (x) => x.state === 'PLAYING');
  for (let i = 0; i < 60 && d.state === 'PLAYING'; ++i) {
    if (d.current) await tap(page, 'btnDrop').catch(() => {});
    await sleep(150);
    d = await dump(page);
  }
  d = await waitFor(page, 'the game over panel', (x) => x.panels && x.panels.over);
  if (d.ads && d.ads.interstitial) {
    const end = Date.now() + WAIT;
    while (Date.now() < end && !(await page.evaluate(() => ornamoButton('btnCloseAd')))) await sleep(200);
    await tap(page, 'btnCloseAd');
    await waitFor(page, 'the ad closed', (x) => !x.ads || !x.ads.interstitial);
  }
  await still(page, 'btnReplay');
  await look(page, size, 'over');
}

try {
  const social = await startSocial({ pictureHost: true, pictureDelayMs: 120 });
  started.push(() => social.close());
  // Fifty players and more: the board shows the best fifty, each with a picture.
  const board = {};
  for (let i = 1; i <= 56; ++i)
    board[`u${i}`] = { CountryCode: ['SE', 'FR', 'BR', 'JP'][i % 4], FbId: `u${i}`, Score: 10000 - i * 37,
                       UserName: `Player ${i}` };
  const dbUrl = await startDb({ Leaderboard: board });
  const settings = JSON.stringify({ databaseUrl: dbUrl, socialEndpoint: social.root, socialAppToken: '4217|web-client' });
  const server = await startServer(dir, 0, { '/settings.json': settings });
  started.push(async () => server.close());
  const origin = `http://127.0.0.1:${server.address().port}`;
  const chromium = await launch();
  started.push(() => chromium.close());

  // ---------------------------------------------------------------- the pictures of a board
  {
    const page = await phonePage(chromium.browser, '390x844');
    try {
      await open(page, origin + '/');
      await waitFor(page, 'the mode panel', (x) => x.home && x.home.mode);
      await tap(page, 'btnModeHighScore');
      // The rows in view first: the board's first rows show their pictures.
      const d = await waitFor(page, 'the first rows\' pictures', (x) => x.leaderboard && x.leaderboard.rows.length >= 50 &&
        x.leaderboard.rows.slice(0, 8).every((r) => r.picture), 20000)
        .catch((e) => (check('the board\'s rows show their pictures', false, e.message), null));
      if (d) check('the board\'s rows show their pictures', true, `${d.leaderboard.rows.filter((r) => r.picture).length} of ` +
        `${d.leaderboard.rows.length} so far`);
      const all = await waitFor(page, 'every row\'s picture', (x) => x.leaderboard &&
        x.leaderboard.rows.length >= 50 && x.leaderboard.rows.every((r) => r.picture), 30000)
        .catch((e) => (check('every row of the board shows its picture in the end', false, e.message), null));
      if (all) check('every row of the board shows its picture in the end', true, `${all.leaderboard.rows.length} rows`);
      await page.screenshot({ path: path.join(out, 'phone-pictures-390x844.png') });
      check('the pictures come at most four at a time', social.mostAtOnce >= 1 && social.mostAtOnce <= 4,
        `${social.mostAtOnce} under way at once`);
      check('the picture host never gets the token', social.pictures.length > 0 &&
        social.pictures.every((p) => !p.authorization && !p.path.includes(TOKEN)),
        `${social.pictures.length} pictures, ${social.pictures.filter((p) => p.authorization).length} with a token`);
      // Opened again: the pictures kept from the first time, none asked of the network anew.
      const asked = social.pictures.length;
      await tap(page, 'btnCloseLeader');
      await waitFor(page, 'the mode panel again', (x) => !x.leaderboard && x.home && x.home.mode);
      await tap(page, 'btnModeHighScore');
      const again = await waitFor(page, 'the board again, with its pictures', (x) => x.leaderboard &&
        x.leaderboard.rows.length >= 50 && x.leaderboard.rows.every((r) => r.picture), 10000)
        .catch(() => null);
      check('opened again, the board shows the pictures kept from the first time',
        !!again && social.pictures.length === asked, `${asked} fetched before, ${social.pictures.length} after`);
    } catch (e) {
      check('the board\'s pictures', false, e.stack || e.message);
    }
    if (failed) console.log(page.logs.slice(-30).join('\n'));
    await page.close();
  }

  // ---------------------------------------------------------------- the home screen answers
  {
    const page = await phonePage(chromium.browser, '390x844');
    try {
      await open(page, origin + '/');
      await waitFor(page, 'the mode panel', (x) => x.home && x.home.mode);
      await tap(page, 'btnModeHome');
      await waitFor(page, 'the home screen', (x) => x.home && !x.home.mode);
      check('the page\'s home screen has no exit', !(await page.evaluate(() => ornamoButton('btnExit'))));
      // The back key at home, as a phone's back button: nothing quits, the page answers on.
      for (let i = 0; i < 3; ++i) await page.keyboard.press('Escape');
      const before = (await dump(page)).frame;
      await tap(page, 'btnShowMode');
      const d = await waitFor(page, 'the mode panel after the back key', (x) => x.home && x.home.mode, 5000).catch(() => null);
      check('after the back key at home the page still answers a tap', !!d && d.frame > before,
        d ? `frame ${before} -> ${d.frame}` : 'no mode panel');
    } catch (e) {
      check('the home screen answers', false, e.stack || e.message);
    }
    await page.close();
  }

  // ---------------------------------------------------------------- loading on a slow network
  {
    const log = [];
    const slow = await startServer(dir, 0, {}, { log });
    started.push(async () => slow.close());
    const slowOrigin = `http://127.0.0.1:${slow.address().port}`;
    const page = await phonePage(chromium.browser, '390x844');
    const session = await page.createCDPSession();
    try {
      await session.send('Network.enable');
      await session.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
        downloadThroughput: 400 * 1024, uploadThroughput: 200 * 1024 });
      await page.goto(slowOrigin + '/', { waitUntil: 'domcontentloaded', timeout: WAIT });
      const read = () => page.evaluate(() => {
        const l = document.getElementById('loading');
        if (!l) return null;
        const img = l.querySelector('img');
        return { logo: img.complete && img.naturalWidth > 0, text: l.querySelector('.what').textContent,
                 percent: Number(l.getAttribute('aria-valuenow') || 0) };
      });
      await page.waitForFunction(() => {
        const l = document.getElementById('loading');
        return l && Number(l.getAttribute('aria-valuenow') || 0) > 0;
      }, { timeout: WAIT });
      const first = await read();
      await sleep(1500);
      const later = await read();
      await page.screenshot({ path: path.join(out, 'phone-loading-390x844.png') });
      check('loading slowly, the page shows the game\'s logo and how much has arrived, rising',
        !!first && !!later && first.logo && /Loading… \d+ %/.test(first.text) && later.percent > first.percent,
        `${first && first.text} then ${later && later.text}`);
      await page.waitForFunction(() => globalThis.ornamoFirstFrame !== undefined, { timeout: 60000 });
      check('the loading screen gives way to the game', (await read()) === null);
      await session.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1,
                                                                uploadThroughput: -1 });
      // The service worker keeps every file; on the first visit none is downloaded twice.
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(async () => {
        const names = await caches.keys();
        for (const n of names) if (await (await caches.open(n)).match('index.wasm')) return true;
        return false;
      }, { timeout: WAIT, polling: 200 });
      const bodies = {};
      for (const a of log) if (a.status === 200 && a.bytes > 0) bodies[a.path] = (bodies[a.path] || 0) + 1;
      check('on the first visit every file comes once: the service worker keeps what the page fetched',
        Object.values(bodies).every((n) => n === 1) && bodies['/index.wasm'] === 1 && bodies['/index.data'] === 1,
        JSON.stringify(bodies));
      const wasm = log.find((a) => a.path === '/index.wasm' && a.status === 200);
      check('the program comes gzipped', !!wasm && wasm.encoding === 'gzip', JSON.stringify(wasm));
      const served = await new Promise((resolve, reject) => {
        http.get(slowOrigin + '/index.wasm', { headers: { 'Accept-Encoding': 'gzip, br' } }, (res) => {
          res.resume();
          res.on('end', () => resolve(res.headers));
        }).on('error', reject);
      });
      check('scripts/web serve sends the program gzipped as application/wasm, kept but asked again',
        served['content-type'] === 'application/wasm' && served['content-encoding'] === 'gzip' &&
        served['cache-control'] === 'no-cache' && !!served.etag, JSON.stringify(served));
    } catch (e) {
      check('loading on a slow network', false, e.stack || e.message);
    }
    await session.detach().catch(() => {});
    await page.close();
  }

  // ---------------------------------------------------------------- the installed icon
  {
    const page = await phonePage(chromium.browser, '390x844');
    try {
      await page.goto(origin + '/manifest.webmanifest', { waitUntil: 'load', timeout: WAIT });
      // Of each icon of the manifest: how many bright pixels (a cell, never the dark background)
      // lie outside the safe circle, a radius of 40 % of the side, and inside it.
      const icons = await page.evaluate(async () => {
        const manifest = await (await fetch('manifest.webmanifest')).json();
        const seen = [];
        for (const icon of manifest.icons) {
          const picture = await createImageBitmap(await (await fetch(icon.src)).blob());
          const c = new OffscreenCanvas(picture.width, picture.height);
          const g = c.getContext('2d');
          g.drawImage(picture, 0, 0);
          const { data, width, height } = g.getImageData(0, 0, picture.width, picture.height);
          let outside = 0, inside = 0;
          for (let y = 0; y < height; ++y)
            for (let x = 0; x < width; ++x) {
              const i = (y * width + x) * 4;
              if (Math.max(data[i], data[i + 1], data[i + 2]) < 110) continue;
              const r = Math.hypot(x + 0.5 - width / 2, y + 0.5 - height / 2) / width;
              if (r > 0.4) ++outside; else ++inside;
            }
          seen.push({ src: icon.src, purpose: icon.purpose, size: `${width}x${height}`, outside, inside });
        }
        return seen;
      });
      const maskable = icons.filter((i) => i.purpose.split(' ').includes('maskable'));
      const plain = icons.filter((i) => i.purpose.split(' ').includes('any'));
      check('every maskable icon keeps its cells inside the safe circle', maskable.length >= 2 &&
        maskable.every((i) => i.outside === 0 && i.inside > 0), JSON.stringify(maskable));
      check('the plain icon is kept, its cells filling the square', plain.length >= 2 &&
        plain.every((i) => !i.purpose.includes('maskable') && i.outside > 0), JSON.stringify(plain));
    } catch (e) {
      check('the installed icon', false, e.stack || e.message);
    }
    await page.close();
  }

  // ---------------------------------------------------------------- a settings file with a mistake
  {
    const broken = await startServer(dir, 0, { '/settings.json': '{\n  "databaseUrl": "http://127.0.0.1:1"\n  "x": 1\n}\n' });
    started.push(async () => broken.close());
    const page = await phonePage(chromium.browser, '390x844');
    try {
      await page.goto(`http://127.0.0.1:${broken.address().port}/`, { waitUntil: 'load', timeout: WAIT });
      await page.waitForSelector('#message.problem button', { visible: true, timeout: WAIT });
      const shown = await page.$eval('#message', (m) => {
        const b = m.querySelector('button').getBoundingClientRect();
        return { text: m.textContent, button: { x: b.x + b.width / 2, y: b.y + b.height / 2, h: b.height } };
      });
      await page.screenshot({ path: path.join(out, 'phone-settings-390x844.png') });
      check('a settings file with a mistake is shown in plain words, with the file and the line',
        shown.text.includes('settings.json') && /line 3/i.test(shown.text) && !/json\.exception|parse_error/.test(shown.text),
        shown.text);
      check('its "play offline" button is a finger\'s size', shown.button.h >= MIN_SIDE - 0.5, `${shown.button.h} high`);
      await page.touchscreen.tap(shown.button.x, shown.button.y);
      await page.waitForFunction(() => globalThis.ornamoFirstFrame !== undefined, { timeout: WAIT });
      const d = await waitFor(page, 'the mode panel offline', (x) => x.home && x.home.mode);
      check('"play offline" starts the game without the settings', !!d && d.scene === 'HomeScene' &&
        page.logs.some((l) => l.includes('settings.json left out')), page.logs.slice(-5).join(' | '));
    } catch (e) {
      check('a settings file with a mistake', false, e.stack || e.message);
    }
    await page.close();
  }

  // ---------------------------------------------------------------- five screens
  for (const size of Object.keys(phones)) {
    const page = await phonePage(chromium.browser, size);
    try {
      await open(page, origin + '/');
      await walk(page, size);
    } catch (e) {
      check(`${size}: the walk through every screen`, false, e.stack || e.message);
      await page.screenshot({ path: path.join(out, `phone-stuck-${size}.png`) }).catch(() => {});
    }
    await page.close();
  }
  printTable();
} catch (e) {
  check('the phone page', false, e.stack || e.message);
} finally {
  await stopAll();
  clearTimeout(deadline);
}
console.log(`${passed} passed, ${failed} failed (screenshots in ${out})`);
process.exit(failed ? 1 : 0);
