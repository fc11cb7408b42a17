// The game's page in Debian's headless chromium at phone viewports, played by
// touch: the home screen with the leaderboard of a local database server on
// another port (cross-origin), a game started from the mode panel, the brick
// moved and turned with the on-screen controls (two fingers at once too), the
// page hidden pausing the game, a line cleared and the game played out, the
// best score kept across a reload, the page opened again offline from its
// service worker, what the page downloads, and the page's own dialog. Screenshots go to OUT.
//   node tests/web/game.mjs DIR ORNAMO-DB OUT
// scripts/web test builds DIR and runs this.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage } from './browser.mjs';

const [dir, dbBinary, out] = process.argv.slice(2);
if (!dir || !dbBinary || !out) {
  console.error('usage: node tests/web/game.mjs DIR ORNAMO-DB OUT');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const WAIT = 15000;
const MAX_DOWNLOAD = 3 * 1024 * 1024;
let passed = 0, failed = 0;
const check = (name, ok, detail = '') => {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
  return ok;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Nothing here may hang: the whole run has a deadline, and everything started is stopped.
const started = [];
const stopAll = async () => {
  for (const stop of started.reverse()) await stop().catch(() => {});
};
const deadline = setTimeout(async () => {
  console.error('game test: not done within the deadline');
  await stopAll();
  process.exit(1);
}, 300000);

// ------------------------------------------------------------------ the database server
async function startDb() {
  const scratch = mkdtempSync(path.join(tmpdir(), 'ornamo-web-db-'));
  // Open to all (the record is put from here), with the indexes the leaderboard's queries need.
  const rules = path.join(scratch, 'rules.json');
  writeFileSync(rules, JSON.stringify({
    rules: { '.read': true, '.write': true, Leaderboard: { '.indexOn': ['Score', 'FbId'] } },
  }));
  const child = spawn(dbBinary, ['--data', path.join(scratch, 'db.json'), '--rules', rules, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  started.push(async () => {
    child.kill('SIGTERM');
    rmSync(scratch, { recursive: true, force: true });
  });
  const url = await new Promise((resolve, reject) => {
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
  return url;
}

function put(url, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method: 'PUT', timeout: 5000 }, (answer) => {
      answer.resume();
      answer.on('end', () => resolve(answer.statusCode));
    });
    request.on('timeout', () => request.destroy(new Error('no answer')));
    request.on('error', reject);
    request.end(body);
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
  const brief = last && { scene: last.scene, state: last.state, panels: last.panels, home: last.home, frame: last.frame };
  throw new Error(`${what}: not within ${ms} ms (last dump: ${JSON.stringify(brief)})`);
}

async function open(page, url) {
  await page.goto(url, { waitUntil: 'load', timeout: WAIT });
  await page.waitForFunction(() => globalThis.ornamoFirstFrame !== undefined, { timeout: WAIT });
  return page.evaluate(() => globalThis.ornamoFirstFrame);
}

// A finger on the named button for a moment, as a person taps.
async function tap(page, name) {
  const at = await page.evaluate((n) => ornamoButton(n), name);
  if (!at) throw new Error(`no button ${name} on screen`);
  const finger = await page.touchscreen.touchStart(at.x, at.y);
  await sleep(40);
  await finger.end();
  await sleep(60);
}

const current = (d) => (d.current ? d.current.cells.map(([x, y]) => [x, y]) : []);
const minX = (cells) => Math.min(...cells.map((c) => c[0]));
const shapeKey = (cells) => {
  const x0 = minX(cells), y0 = Math.min(...cells.map((c) => c[1]));
  return cells.map(([x, y]) => `${x - x0},${y - y0}`).sort().join(' ');
};

// Where the brick would settle with its leftmost cell at column `left`, and
// how good the well is then: full rows first, then few holes, then low.
const WIDTH = 10;
function plan(d) {
  const mine = new Set(current(d).map(([x, y]) => `${x},${y}`));
  const filled = new Set(d.well.filter(([x, y]) => !mine.has(`${x},${y}`)).map(([x, y]) => `${x},${y}`));
  return (cells, left) => {
    const shift = left - minX(cells);
    let moved = cells.map(([x, y]) => [x + shift, y]);
    if (moved.some(([x]) => x < 0 || x >= WIDTH)) return null;
    const free = (cs) => cs.every(([x, y]) => y >= 0 && !filled.has(`${x},${y}`));
    if (!free(moved)) return null;
    while (free(moved.map(([x, y]) => [x, y - 1]))) moved = moved.map(([x, y]) => [x, y - 1]);
    const all = new Set([...filled, ...moved.map(([x, y]) => `${x},${y}`)]);
    let rows = 0, holes = 0, top = 0;
    for (let y = 0; y < 24; ++y) {
      let n = 0;
      for (let x = 0; x < WIDTH; ++x) if (all.has(`${x},${y}`)) ++n;
      if (n === WIDTH) ++rows;
    }
    for (let x = 0; x < WIDTH; ++x) {
      let seen = false;
      for (let y = 23; y >= 0; --y) {
        if (all.has(`${x},${y}`)) {
          seen = true;
          top = Math.max(top, y);
        } else if (seen) ++holes;
      }
    }
    return rows * 1000 - holes * 20 - top * 2 - Math.max(...moved.map((c) => c[1]));
  };
}

// Places the brick in play where plan() likes it best, turning and sliding it by touch.
async function placeOne(page) {
  let d = await dump(page);
  const score = plan(d);
  const shapes = [];
  for (let turn = 0; turn < 4; ++turn) {
    shapes.push(current(d));
    await tap(page, 'btnRotate');
    d = await dump(page);
    if (d.state !== 'PLAYING' || !d.current) return;
  }
  let best = null;
  shapes.forEach((cells, turn) => {
    for (let left = 0; left < WIDTH; ++left) {
      const s = score(cells, left);
      if (s !== null && (!best || s > best.s)) best = { s, turn, left, key: shapeKey(cells) };
    }
  });
  if (!best) return tap(page, 'btnDrop');
  for (let i = 0; i < 4 && shapeKey(current(d)) !== best.key; ++i) {
    await tap(page, 'btnRotate');
    d = await dump(page);
    if (!d.current) return;
  }
  for (let i = 0; i < 12 && d.current && minX(current(d)) !== best.left; ++i) {
    await tap(page, minX(current(d)) > best.left ? 'btnLeft' : 'btnRight');
    d = await dump(page);
  }
  // The drop is a fast fall: the brick has landed once the well holds other cells than before.
  const fixed = (x) => x.well.length - (x.current ? x.current.cells.length : 0);
  const before = fixed(d);
  await tap(page, 'btnDrop');
  await waitFor(page, 'the brick to land', (x) => x.state !== 'PLAYING' || fixed(x) !== before, 5000);
}

// What the page downloaded, by its files on disk: bytes compressed as a server would send them.
function downloaded(urls, origin) {
  let total = 0;
  const files = [];
  for (const u of new Set(urls)) {
    const url = new URL(u);
    if (url.origin !== origin) continue;
    let name = decodeURIComponent(url.pathname).slice(1) || 'index.html';
    let bytes;
    try {
      if (!statSync(path.join(dir, name)).isFile()) continue;
      bytes = gzipSync(readFileSync(path.join(dir, name)), { level: 9 }).length;
    } catch {
      continue;
    }
    total += bytes;
    files.push(`${name} ${(bytes / 1024).toFixed(0)} KiB`);
  }
  return { total, files };
}

try {
  const dbUrl = await startDb();
  check('the database takes a record', (await put(`${dbUrl}/Leaderboard/p1.json`,
    JSON.stringify({ CountryCode: 'SE', FbId: 'p1', Score: 4321, UserName: 'Tova' }))) === 200);
  const settings = JSON.stringify({ databaseUrl: dbUrl });
  const server = await startServer(dir, 0, { '/settings.json': settings });
  started.push(async () => server.close());
  const origin = `http://127.0.0.1:${server.address().port}`;
  const chromium = await launch();
  started.push(() => chromium.close());

  // ---------------------------------------------------------------- 390 x 844
  const page = await phonePage(chromium.browser, '390x844');
  const urls = [];
  page.on('request', (r) => urls.push(r.url()));
  const firstFrameMs = await open(page, origin + '/');
  console.log(`first frame after ${firstFrameMs.toFixed(0)} ms`);
  let d = await waitFor(page, 'the mode panel', (x) => x.scene === 'HomeScene' && x.home && x.home.mode);
  check('the page loads to the home screen with the mode panel', true);
  d = await waitFor(page, 'the top player from the database', (x) => x.home && x.home.top && x.home.top.name === 'Tova')
    .catch((e) => (check('the leaderboard loads from the database on another port', false, e.message), null));
  if (d) check('the leaderboard loads from the database on another port', d.home.top.score.includes('4,321'), JSON.stringify(d.home.top));
  if (d) check('the top player\'s card shows the flag of its country (a PNG of the page\'s data)',
    d.home.top.country === 'SE' && d.home.top.flag === true, JSON.stringify(d.home.top));
  await page.screenshot({ path: path.join(out, 'home-390x844.png') });

  // The leaderboard over the mode panel: the database's rows, by touch, then closed again.
  try {
    await sleep(600);
    await tap(page, 'btnModeHighScore');
    d = await waitFor(page, 'the leaderboard\'s rows', (x) => x.leaderboard && !x.leaderboard.loading &&
      x.leaderboard.rows.some((r) => r.name === 'Tova'));
    const row = d.leaderboard.rows.find((r) => r.name === 'Tova');
    check('the leaderboard screen shows the database\'s rows', row.pos === 1 && row.score.includes('4,321'),
      JSON.stringify(d.leaderboard.rows));
    check('the leaderboard offers the login', d.leaderboard.login === true, JSON.stringify(d.leaderboard));
    check('the leaderboard\'s row shows the flag of its country', row.country === 'SE', JSON.stringify(row));
    await sleep(600);
    await page.screenshot({ path: path.join(out, 'leaderboard-390x844.png') });
    await tap(page, 'btnCloseLeader');
    await waitFor(page, 'the mode panel again', (x) => !x.leaderboard && x.home && x.home.mode);
    await sleep(600);
  } catch (e) {
    check('the leaderboard screen shows the database\'s rows', false, e.message);
  }

  await tap(page, 'btnPlay');
  d = await waitFor(page, 'a game', (x) => x.scene === 'GameScene' && x.state === 'PLAYING' && x.current);
  check('a tap on the mode panel\'s play starts a game', true);
  await page.screenshot({ path: path.join(out, 'game-390x844.png') });

  // Moves and turns by touch, each checked against the brick's cells.
  const x0 = minX(current(d));
  await tap(page, 'btnLeft');
  d = await dump(page);
  check('the left control moves the brick left', minX(current(d)) === x0 - 1, `${x0} -> ${minX(current(d))}`);
  await tap(page, 'btnRight');
  await tap(page, 'btnRight');
  d = await dump(page);
  check('the right control moves the brick right', minX(current(d)) === x0 + 1, `${x0} -> ${minX(current(d))}`);
  const before = shapeKey(current(d));
  await tap(page, 'btnRotate');
  d = await dump(page);
  const turned = shapeKey(current(d));
  check('the turn control turns the brick', turned !== before || d.current.type === 3, `${before} -> ${turned}`);
  // Two fingers: one holds the fast drop while the other turns.
  {
    const down = await page.evaluate(() => ornamoButton('btnDown'));
    const rotate = await page.evaluate(() => ornamoButton('btnRotate'));
    const y0 = Math.min(...current(d).map((c) => c[1]));
    const held = await page.touchscreen.touchStart(down.x, down.y);
    await sleep(60);
    const other = await page.touchscreen.touchStart(rotate.x, rotate.y);
    await sleep(40);
    await other.end();
    await sleep(250);
    const d2 = await dump(page);
    await held.end();
    const y1 = Math.min(...current(d2).map((c) => c[1]));
    check('two fingers at once: a held fast drop and a turn', shapeKey(current(d2)) !== turned || d2.current.type === 3,
      `shape ${turned} -> ${shapeKey(current(d2))}, lowest row ${y0} -> ${y1}`);
    check('the held finger drops the brick fast', y1 < y0 - 1, `${y0} -> ${y1}`);
  }

  // The page hidden (another tab in front) is the player gone: the game pauses.
  {
    const other = await chromium.browser.newPage();
    await other.bringToFront();
    let hidden = await page.evaluate(() => document.visibilityState);
    let how = 'another tab in front';
    if (hidden !== 'hidden') {
      // Headless chromium may keep every tab visible: freeze the page as a phone does to a background tab.
      const session = await page.createCDPSession();
      await session.send('Page.setWebLifecycleState', { state: 'frozen' });
      how = 'the page frozen';
      await sleep(200);
      await session.send('Page.setWebLifecycleState', { state: 'active' });
      await session.detach();
    }
    await sleep(300);
    await page.bringToFront();
    await other.close();
    d = await waitFor(page, 'the pause', (x) => x.panels && x.panels.pause, 3000).catch(() => null);
    check(`the page hidden pauses the game (${how})`, !!d && d.state !== 'PLAYING', d ? `state ${d.state}` : 'no pause panel');
    await page.screenshot({ path: path.join(out, 'paused-390x844.png') });
    await tap(page, 'btnContinue');
    d = await waitFor(page, 'the game again', (x) => x.state === 'PLAYING' && x.current);
  }

  // Played out: rows cleared for a score, then bricks dropped until the well is full.
  for (let i = 0; i < 60 && d.state === 'PLAYING' && d.score === 0; ++i) {
    await placeOne(page);
    d = await dump(page);
    if (process.env.ORNAMO_WEB_TEST_TRACE) console.log(i, d.state, d.score, JSON.stringify(d.well));
  }
  check('a row cleared by touch scores', d.score > 0, `score ${d.score}`);
  await page.screenshot({ path: path.join(out, 'scored-390x844.png') });
  for (let i = 0; i < 40 && d.state === 'PLAYING'; ++i) {
    if (d.current) await tap(page, 'btnDrop').catch(() => {});
    await sleep(250);
    d = await dump(page);
  }
  d = await waitFor(page, 'the game over panel', (x) => x.panels && x.panels.over);
  const best = d.best;
  check('the game over keeps the score as the best', best > 0 && best === d.score, `best ${best}, score ${d.score}`);
  // A full-screen ad may come first: closed by touch once its close button shows, as a player does.
  if (d.ads && d.ads.interstitial) {
    await page.screenshot({ path: path.join(out, 'ad-390x844.png') });
    const end = Date.now() + WAIT;
    while (Date.now() < end && !(await page.evaluate(() => ornamoButton('btnCloseAd')))) await sleep(200);
    await tap(page, 'btnCloseAd').catch(() => {});
    d = await waitFor(page, 'the ad closed', (x) => !x.ads || !x.ads.interstitial)
      .catch((e) => (check('a full-screen ad closes by touch', false, e.message), d));
    await sleep(600);
  }
  await page.screenshot({ path: path.join(out, 'over-390x844.png') });

  const size = downloaded(urls, origin);
  check(`everything the page downloads is at most 3 MB compressed`, size.total <= MAX_DOWNLOAD,
    `${(size.total / 1048576).toFixed(2)} MB: ${size.files.join(', ')}`);

  // A reload, right away: the best is still there.
  await open(page, origin + '/');
  d = await waitFor(page, 'the mode panel after a reload', (x) => x.scene === 'HomeScene' && x.home && x.home.mode);
  check('the dump is the headless dump\'s JSON', ['scene', 'frame', 'time', 'home', 'leaderboard', 'music'].every((k) => k in d),
    Object.keys(d).join(' '));
  await tap(page, 'btnPlay');
  d = await waitFor(page, 'a game after the reload', (x) => x.scene === 'GameScene' && 'best' in x);
  check('a reload keeps the best score', d.best === best, `best ${d.best}, was ${best}`);

  // Offline, once visited: the service worker has every file.
  const worker = await page.evaluate(() => navigator.serviceWorker.ready.then(() => true)).catch(() => false);
  check('the service worker is installed', worker);
  await page.setOfflineMode(true);
  try {
    await open(page, origin + '/');
    d = await waitFor(page, 'the home screen offline', (x) => x.scene === 'HomeScene');
    check('the page opens offline', true);
    await tap(page, 'btnShowMode').catch(() => {});
    d = await waitFor(page, 'the mode panel offline', (x) => x.home && x.home.mode);
    await tap(page, 'btnPlay');
    // By now the game may ask for a rating first; the game screen is what counts.
    d = await waitFor(page, 'a game offline', (x) => x.scene === 'GameScene' && x.current);
    check('a game starts offline', true);
  } catch (e) {
    check('the page opens and plays offline', false, e.message);
  } finally {
    await page.setOfflineMode(false);
  }
  if (failed) console.log(page.logs.slice(-40).join('\n'));
  await page.close();

  // ---------------------------------------------------------------- 412 x 915
  const tall = await phonePage(chromium.browser, '412x915');
  await open(tall, origin + '/');
  await waitFor(tall, 'the mode panel at 412x915', (x) => x.home && x.home.mode);
  await tall.screenshot({ path: path.join(out, 'home-412x915.png') });
  // The shop's question comes as the page's own dialog over the canvas; a tap on its button answers.
  try {
    await tap(tall, 'btnModeHome');
    await waitFor(tall, 'the home screen without the panel', (x) => x.home && !x.home.mode && x.scene === 'HomeScene');
    await sleep(600);
    await tap(tall, 'btnShop');
    await waitFor(tall, 'the shop', (x) => x.shop);
    await sleep(600);
    await tap(tall, 'btnVideoOffer');
    await tall.waitForSelector('#dialog.up', { visible: true, timeout: WAIT });
    const asked = await dump(tall);
    await tall.screenshot({ path: path.join(out, 'dialog-412x915.png') });
    const button = await tall.$eval('#dialog button.negative', (b) => {
      const r = b.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, text: b.textContent };
    });
    await tall.touchscreen.tap(button.x, button.y);
    const answered = await waitFor(tall, 'the dialog answered', (x) => x.dialog === null, 5000);
    const gone = await tall.$eval('#dialog', (e) => getComputedStyle(e).display === 'none');
    check('the native dialog is the page\'s own, answered by a tap', !!asked.dialog && gone && !answered.dialog,
      `${JSON.stringify(asked.dialog)}, answered with "${button.text}"`);
    await tap(tall, 'btnCloseShop');
    await sleep(600);
    await tap(tall, 'btnShowMode');
    await waitFor(tall, 'the mode panel again', (x) => x.home && x.home.mode);
    await sleep(600);
  } catch (e) {
    check('the native dialog is the page\'s own, answered by a tap', false, e.message);
  }
  await tap(tall, 'btnPlay');
  await waitFor(tall, 'a game at 412x915', (x) => x.state === 'PLAYING');
  await sleep(500);
  await tall.screenshot({ path: path.join(out, 'game-412x915.png') });
  check('the game plays at 412x915', true);
  const plain = { pause: await tall.evaluate(() => ornamoButton('btnPause')),
                  left: await tall.evaluate(() => ornamoButton('btnLeft')) };
  await tall.close();

  // A phone with a notch and a home bar: the page's safe-area insets keep the top bar and the
  // controls clear of them.
  {
    const notched = await phonePage(chromium.browser, '412x915');
    const session = await notched.createCDPSession();
    const inset = { top: 48, bottom: 34 };
    await session.send('Emulation.setSafeAreaInsetsOverride', {
      insets: { top: inset.top, topMax: inset.top, bottom: inset.bottom, bottomMax: inset.bottom,
                left: 0, leftMax: 0, right: 0, rightMax: 0 },
    });
    await open(notched, origin + '/');
    await waitFor(notched, 'the mode panel with insets', (x) => x.home && x.home.mode);
    await sleep(600);
    await tap(notched, 'btnPlay');
    await waitFor(notched, 'a game with insets', (x) => x.state === 'PLAYING');
    await sleep(500);
    const moved = { pause: await notched.evaluate(() => ornamoButton('btnPause')),
                    left: await notched.evaluate(() => ornamoButton('btnLeft')) };
    await notched.screenshot({ path: path.join(out, 'game-412x915-insets.png') });
    const near = (a, b) => Math.abs(a - b) <= 2;
    check('the top bar keeps below the notch (safe-area inset top)',
      plain.pause && moved.pause && near(moved.pause.y - plain.pause.y, inset.top),
      `pause at y ${plain.pause && plain.pause.y.toFixed(1)} -> ${moved.pause && moved.pause.y.toFixed(1)}`);
    check('the controls keep above the home bar (safe-area inset bottom)',
      plain.left && moved.left && near(plain.left.y - moved.left.y, inset.bottom),
      `left control at y ${plain.left && plain.left.y.toFixed(1)} -> ${moved.left && moved.left.y.toFixed(1)}`);
    await session.detach();
    await notched.close();
  }
} catch (e) {
  check('the game page', false, e.stack || e.message);
} finally {
  await stopAll();
  clearTimeout(deadline);
}
console.log(`${passed} passed, ${failed} failed (screenshots in ${out})`);
process.exit(failed ? 1 : 0);
