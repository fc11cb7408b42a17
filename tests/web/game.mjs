// The game's page in Debian's headless chromium at phone viewports, played by
// touch: the home screen with the leaderboard of a local database server on
// another port (cross-origin), a game started from the mode panel, the brick
// moved and turned with the on-screen controls (two fingers at once too), the
// page hidden pausing the game, a line cleared and the game played out, the
// best score kept across a reload, the page opened again offline from its
// service worker, what the page downloads, the page's own dialog, and two tabs
// of one origin sharing the store (each one's games counted); on a page of
// its own, the social login by touch against a fake of the network (social.mjs),
// the database's shipped owner-only rules and the new best written signed.
// Screenshots go to OUT.
//   node tests/web/game.mjs DIR ORNAMO-DB OUT
// scripts/web test builds DIR and runs this.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage } from './browser.mjs';
import { startSocial, TOKEN, USER_CODE } from './social.mjs';

const [dir, dbBinary, out] = process.argv.slice(2);
if (!dir || !dbBinary || !out) {
  console.error('usage: node tests/web/game.mjs DIR ORNAMO-DB OUT');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const WAIT = 15000;
const MAX_DOWNLOAD = 3 * 1024 * 1024;
const MAX_FIRST_DOWNLOAD = 1.5e6;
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
// The shipped rules (only a record's signed-in owner writes it), the identity endpoints
// behind an API key, and the social network that tells who signs in.
const SHIPPED_RULES = fileURLToPath(new URL('../../tools/ornamo-db/rules.json', import.meta.url));
const API_KEY = 'web-test-key';
async function startDb(socialRoot, tree) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'ornamo-web-db-'));
  started.push(async () => rmSync(scratch, { recursive: true, force: true }));
  // Its first data as the whole tree in one JSON file, which the server takes at start.
  const data = path.join(scratch, 'db.json');
  writeFileSync(data, JSON.stringify(tree));
  const child = spawn(dbBinary, ['--data', data, '--rules', SHIPPED_RULES, '--social-endpoint', socialRoot,
                                 '--api-key', API_KEY, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  started.push(async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await Promise.race([gone, sleep(3000)]);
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

// One plain exchange with a server on loopback: {status, body}.
function exchange(method, url, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, timeout: 5000 }, (answer) => {
      let text = '';
      answer.setEncoding('utf8');
      answer.on('data', (c) => (text += c));
      answer.on('end', () => resolve({ status: answer.statusCode, body: text }));
    });
    request.on('timeout', () => request.destroy(new Error('no answer')));
    request.on('error', reject);
    request.end(body);
  });
}

// The database's value at `node` (GET /node.json) once `test` holds of it.
async function dbValueWhen(dbUrl, node, what, test, ms = WAIT) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    const answer = await exchange('GET', `${dbUrl}/${node}.json`).catch((e) => ({ status: 0, body: e.message }));
    last = answer.body;
    if (answer.status === 200) {
      const value = JSON.parse(answer.body);
      if (test(value)) return value;
    }
    await sleep(100);
  }
  throw new Error(`${what}: not within ${ms} ms (the database holds ${last})`);
}

// ------------------------------------------------------------------ the page
const dump = async (page) => JSON.parse((await page.evaluate(() => globalThis.ornamoDump && ornamoDump())) || 'null');

async function waitFor(page, what, test, ms = WAIT) {
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    last = await dump(page).catch(() => null);
    if (process.env.ORNAMO_WEB_TEST_TRACE) console.log('  waiting:', what, last && last.frame, last && last.well && last.well.length, last && JSON.stringify(last.current));
    if (last && test(last)) return last;
    await sleep(100);
  }
  const brief = last && { scene: last.scene, state: last.state, panels: last.panels, home: last.home, frame: last.frame };
  const logs = (page.logs || []).slice(-8).join(' | ');
  throw new Error(`${what}: not within ${ms} ms (last dump: ${JSON.stringify(brief)}; page log: ${logs})`);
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
  if (process.env.ORNAMO_WEB_TEST_TRACE) {
    const d = await dump(page).catch(() => null);
    console.log('  tapped', name, at.x.toFixed(0), at.y.toFixed(0), d && d.frame, d && JSON.stringify(d.current), d && d.state);
  }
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

// Waits until the named button is shown and still: the same centre at three looks in a row,
// so a panel that slides or grows in has arrived.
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
  throw new Error(`the button ${name}: not on screen and still within ${ms} ms (last at ${JSON.stringify(last)})`);
}

// A tap on the named button once it is still.
async function tapStill(page, name, ms = WAIT) {
  await still(page, name, ms);
  return tap(page, name);
}

// Plays the game in `d` by touch: bricks placed to clear rows until it scores, then dropped
// until the well is full. `scored(d)` runs once it scores. Answers the game-over dump.
async function playOut(page, d, scored = async () => {}) {
  for (let i = 0; i < 60 && d.state === 'PLAYING' && d.score === 0; ++i) {
    await placeOne(page);
    d = await dump(page);
    if (process.env.ORNAMO_WEB_TEST_TRACE) console.log(i, d.state, d.score, JSON.stringify(d.well));
  }
  await scored(d);
  for (let i = 0; i < 40 && d.state === 'PLAYING'; ++i) {
    if (d.current) await tap(page, 'btnDrop').catch(() => {});
    await sleep(250);
    d = await dump(page);
  }
  return waitFor(page, 'the game over panel', (x) => x.panels && x.panels.over);
}

// A full-screen ad that may come at game over, closed by touch once its close button shows,
// as a player does. Answers the dump after it.
async function closeAd(page, d, shot) {
  if (!d.ads || !d.ads.interstitial) return d;
  if (shot) await page.screenshot({ path: shot });
  const end = Date.now() + WAIT;
  while (Date.now() < end && !(await page.evaluate(() => ornamoButton('btnCloseAd')))) await sleep(200);
  await tap(page, 'btnCloseAd').catch(() => {});
  return waitFor(page, 'the ad closed', (x) => !x.ads || !x.ads.interstitial)
    .catch((e) => (check('a full-screen ad closes by touch', false, e.message), d));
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

// Names of other scripts, drawn by the page with the browser's own fonts, and a name cut to
// its row's width as drawn.
const CJK_NAME = '\u738B\u82B3\u5F20\u4F1F';  // 王芳张伟
const EMOJI_NAME = '\u{1F600}\u{1F3AE} Mo \u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
const LONG_NAME = 'Wolfgang Amadeus Mozart-Salieri';

// How the page draws `name` at `px` with the browser's fonts: whether any of its clusters
// comes out as the missing glyph, and the width the page measures (as library_ornamo.js does).
function drawnByThePage(name, px, bold) {
  const font = (bold ? 'bold ' : '') + px + 'px sans-serif';
  const draw = (text) => {
    const canvas = new OffscreenCanvas(1, 1);
    const context = canvas.getContext('2d');
    context.font = font;
    canvas.width = Math.max(1, Math.ceil(context.measureText(text).width));
    canvas.height = Math.ceil(px * 1.6);
    context.font = font;
    context.fillStyle = '#ffffff';
    context.fillText(text, 0, Math.ceil(px * 1.2));
    return context.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  const box = draw('\u{10FFFD}');
  const clusters = [...new Intl.Segmenter().segment(name)].map((s) => s.segment).filter((s) => s.trim());
  const boxes = clusters.filter((c) => same(draw(c), box));
  const lit = draw(name).some((v, i) => i % 4 === 3 && v > 128);
  const context = new OffscreenCanvas(1, 1).getContext('2d');
  context.font = font;
  const width = Math.ceil(context.measureText('\u202D' + name + '\u202C').width);
  return { lit, boxes, clusters: clusters.length, width };
}

// Whether `shown` is the start of `name` up to a cluster's end, with an ellipsis.
function cutBetweenClusters(name, shown) {
  if (!shown.endsWith('\u2026')) return false;
  const kept = shown.slice(0, -1);
  let end = 0;
  for (const s of new Intl.Segmenter().segment(name)) {
    if (end >= kept.trimEnd().length) break;
    end += s.segment.length;
  }
  return kept.length > 0 && name.startsWith(kept) && end === kept.trimEnd().length;
}

async function checkOutsideNames(page) {
  const texts = await page.evaluate(() => ornamoTexts());
  const named = (n) => (texts || []).find((t) => t.text === n);
  for (const [what, name] of [['a CJK name', CJK_NAME], ['an emoji name', EMOJI_NAME]]) {
    const t = named(name);
    check(`${what} is drawn whole within its row's width`, t && t.shown === name && t.width > 0 && t.width <= t.limit,
      JSON.stringify(t));
    if (!t) continue;
    const look = await page.evaluate(drawnByThePage, name, t.px, t.bold);
    check(`${what} is drawn by the page's fonts, as more than boxes`,
      look.lit && look.boxes.length === 0 && look.width === t.width, JSON.stringify({ look, t }));
  }
  const long = named(LONG_NAME);
  const cut = long && (await page.evaluate(cutBetweenClusters, LONG_NAME, long.shown));
  check('a long name is cut by its drawn width, with an ellipsis, between clusters',
    long && cut && long.width <= long.limit && long.width > long.limit * 0.6, JSON.stringify(long));
}

try {
  const social = await startSocial();
  started.push(() => social.close());
  const dbUrl = await startDb(social.root, {
    Leaderboard: {
      p1: { CountryCode: 'SE', FbId: 'p1', Score: 4321, UserName: 'Tova' },
      // Names the page's packed face cannot draw, and one longer than its row.
      p2: { CountryCode: 'CN', FbId: 'p2', Score: 3000, UserName: CJK_NAME },
      p3: { CountryCode: 'FI', FbId: 'p3', Score: 2000, UserName: EMOJI_NAME },
      p4: { CountryCode: 'AT', FbId: 'p4', Score: 1000, UserName: LONG_NAME },
      // A code that is no country's (no flag beside the page) and a real one the game's
      // directory lacks (its flag is there).
      p5: { CountryCode: 'QQ', FbId: 'p5', Score: 900, UserName: 'Quinn' },
      p6: { CountryCode: 'RS', FbId: 'p6', Score: 800, UserName: 'Vesna' },
    },
  });
  // Under the shipped rules a write without the owner's token is refused: a record that
  // reaches the database later was written signed.
  const unsigned = await exchange('PUT', `${dbUrl}/Leaderboard/1001.json`,
    JSON.stringify({ CountryCode: 'SE', FbId: '1001', Score: 5, UserName: 'Ada' }));
  check('the shipped rules refuse a write without a token', unsigned.status === 401,
    `${unsigned.status} ${unsigned.body}`);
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
  // The flag is a file beside the page, fetched when the card first shows it.
  if (d) d = await waitFor(page, 'the top player\'s flag', (x) => x.home && x.home.top && x.home.top.flag === true)
    .catch((e) => (check('the top player\'s card shows the flag of its country (a PNG beside the page)', false, e.message), null));
  if (d) check('the top player\'s card shows the flag of its country (a PNG beside the page)',
    d.home.top.country === 'SE' && d.home.top.flag === true && d.home.top.flagLook === 'flag' &&
    d.home.top.countryName === 'Sweden' && urls.some((u) => u.endsWith('/flags/se.png')),
    JSON.stringify(d.home.top));
  await page.screenshot({ path: path.join(out, 'home-390x844.png') });

  // The leaderboard over the mode panel: the database's rows, by touch, then closed again.
  try {
    await sleep(600);
    await tap(page, 'btnModeHighScore');
    // Every row's flag settled: a file that came, or the mark where none could be had.
    d = await waitFor(page, 'the leaderboard\'s rows', (x) => x.leaderboard && !x.leaderboard.loading &&
      x.leaderboard.rows.length === 6 && x.leaderboard.rows.every((r) => r.flagLook));
    const row = d.leaderboard.rows.find((r) => r.name === 'Tova');
    check('the leaderboard screen shows the database\'s rows', row.pos === 1 && row.score.includes('4,321'),
      JSON.stringify(d.leaderboard.rows));
    // These settings name no social network: this copy cannot log in, so LOG IN is not offered.
    check('without a social network in its settings the board offers no LOG IN',
      d.leaderboard.login === false && d.leaderboard.own === null && d.social.loggedIn === false &&
      !d.controls.some((c) => c.name === 'btnLogin'), JSON.stringify({ board: d.leaderboard, controls: d.controls }));
    check('the leaderboard\'s row shows the flag of its country', row.country === 'SE' && row.flagLook === 'flag',
      JSON.stringify(row));
    const quinn = d.leaderboard.rows.find((r) => r.name === 'Quinn');
    check('a code without a flag beside the page shows the game\'s mark once the page has no file for it',
      quinn && quinn.flagLook === 'mark' && quinn.country === null &&
      urls.some((u) => u.endsWith('/flags/qq.png')), JSON.stringify(quinn));
    const vesna = d.leaderboard.rows.find((r) => r.name === 'Vesna');
    check('a real code the directory lacks shows its own flag', vesna && vesna.flagLook === 'flag' &&
      vesna.country === 'RS' && urls.some((u) => u.endsWith('/flags/rs.png')), JSON.stringify(vesna));
    await sleep(600);
    await page.screenshot({ path: path.join(out, 'leaderboard-390x844.png') });
    await checkOutsideNames(page);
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
  d = await playOut(page, d, async (x) => {
    check('a row cleared by touch scores', x.score > 0, `score ${x.score}`);
    await page.screenshot({ path: path.join(out, 'scored-390x844.png') });
  });
  const best = d.best;
  check('the game over keeps the score as the best', best > 0 && best === d.score, `best ${best}, score ${d.score}`);
  // The game's replay, handed out by the page, plays again to the same score in the desktop
  // program (ORNAMO_NATIVE, by default the release build's).
  {
    const replay = await page.evaluate(() => globalThis.ornamoReplay && ornamoReplay());
    const file = path.join(out, 'game.ornr');
    writeFileSync(file, Buffer.from(replay || '', 'base64'));
    const native = process.env.ORNAMO_NATIVE ||
      path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'release', 'ornamo');
    const run = spawnSync(native, ['--verify', file], { encoding: 'utf8', timeout: 60000 });
    let verdict = null;
    try { verdict = JSON.parse(run.stdout); } catch {}
    check('the page\'s replay of the game verifies natively to its score',
      run.status === 0 && verdict && verdict.score === d.score && verdict.over === true,
      `${(replay || '').length} base64 characters; exit ${run.status}${run.error ? ' ' + run.error.message : ''}; ` +
      `${(run.stdout || '').trim()} ${(run.stderr || '').trim()}; score ${d.score}`);
  }
  d = await closeAd(page, d, path.join(out, 'ad-390x844.png'));
  await still(page, 'btnHighScore').catch(() => {});
  await page.screenshot({ path: path.join(out, 'over-390x844.png') });

  const size = downloaded(urls, origin);
  check(`everything the page downloads is at most 3 MB compressed`, size.total <= MAX_DOWNLOAD,
    `${(size.total / 1048576).toFixed(2)} MB: ${size.files.join(', ')}`);
  // What comes before the first picture: the page, its program and its data.
  const firstFiles = downloaded(urls.filter((u) => /\/index\.(html|js|wasm|data)$|\/$/.test(new URL(u).pathname)), origin);
  check(`the page, its program and its data are at most 1.5 MB compressed`, firstFiles.total <= MAX_FIRST_DOWNLOAD,
    `${(firstFiles.total / 1e6).toFixed(3)} MB: ${firstFiles.files.join(', ')}`);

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
  // The games started on this origin, as its store counts them when its tab closes.
  let startedGames = null;
  try {
    await open(page, origin + '/');
    d = await waitFor(page, 'the home screen offline', (x) => x.scene === 'HomeScene');
    check('the page opens offline', true);
    await tap(page, 'btnShowMode').catch(() => {});
    d = await waitFor(page, 'the mode panel offline', (x) => x.home && x.home.mode);
    await tap(page, 'btnPlay');
    // By now the game may ask for a rating first; the game screen is what counts.
    d = await waitFor(page, 'a game offline', (x) => x.scene === 'GameScene' && x.current);
    check('a game starts offline', true, `the rating asked first: ${!!(d.panels && d.panels.rate)}`);
    startedGames = d.rateCount;
  } catch (e) {
    check('the page opens and plays offline', false, e.message);
  } finally {
    await page.setOfflineMode(false);
  }
  if (failed) console.log(page.logs.slice(-40).join('\n'));
  await page.close();

  // ---------------------------------------------------------------- 390 x 844, logged in
  // A page of another origin (a store of its own: no best yet) whose settings name the social
  // network and the database's identity endpoints: the login by touch, then signed writes.
  {
    const APP_TOKEN = '4217|web-client';
    const signedSettings = JSON.stringify({
      databaseUrl: dbUrl, socialEndpoint: social.root, socialAppToken: APP_TOKEN,
      identityEndpoint: dbUrl, tokenEndpoint: dbUrl, identityApiKey: API_KEY,
    });
    const signedServer = await startServer(dir, 0, { '/settings.json': signedSettings });
    started.push(async () => signedServer.close());
    const signedOrigin = `http://127.0.0.1:${signedServer.address().port}`;
    const lp = await phonePage(chromium.browser, '390x844');
    const record = 'Leaderboard/1001';
    try {
      await open(lp, signedOrigin + '/');
      await waitFor(lp, 'the mode panel (login page)', (x) => x.home && x.home.mode);
      await tapStill(lp, 'btnModeHighScore');
      d = await waitFor(lp, 'the leaderboard with its login', (x) => x.leaderboard && !x.leaderboard.loading &&
        x.leaderboard.rows.length > 0);
      check('signed in to nothing, the board offers LOG IN and no own row',
        d.leaderboard.login === true && d.leaderboard.own === null && d.social.loggedIn === false,
        JSON.stringify(d.leaderboard));
      await still(lp, 'btnLogin');
      await lp.screenshot({ path: path.join(out, 'login-board-390x844.png') });

      await tap(lp, 'btnLogin');
      d = await waitFor(lp, 'the login code', (x) => x.social && x.social.code);
      check('a tap on LOG IN shows the network\'s login code', d.social.code === USER_CODE && !d.social.loggedIn,
        JSON.stringify(d.social));
      const asked = social.seen.find((r) => r.method === 'POST' && r.path === '/device/login');
      const form = new URLSearchParams(asked ? asked.body : '');
      check('the device login comes from the page with the game\'s app token',
        !!asked && asked.origin === signedOrigin && form.get('access_token') === APP_TOKEN,
        asked ? `origin ${asked.origin}, body ${asked.body}` : 'no device login request');
      // The panel waits: it polls, and the network says "pending" until the player confirms.
      await waitFor(lp, 'a first poll', () => social.polls >= 1, 5000);
      d = await waitFor(lp, 'the code panel drawn', (x) => x.social.code && x.frame > d.frame + 2, 5000);
      check('the code panel stays while the network waits', d.social.code === USER_CODE &&
        !!(await lp.evaluate(() => ornamoButton('btnSocialCancel'))), JSON.stringify(d.social));
      await lp.screenshot({ path: path.join(out, 'login-code-390x844.png') });

      social.confirm();
      d = await waitFor(lp, 'the own row after the login', (x) => x.social.loggedIn && x.leaderboard &&
        !x.leaderboard.loading && x.leaderboard.own && x.leaderboard.own.name === 'Ada');
      check('once the network confirms, the board shows the player\'s own row',
        d.social.code === null && d.leaderboard.login === false && d.leaderboard.own.score === '0',
        JSON.stringify(d.leaderboard.own));
      const me = social.seen.filter((r) => r.method === 'GET' && r.path.startsWith('/me'));
      check('the page reads /me with the token in a header, and the database checks it there too',
        me.some((r) => r.origin === signedOrigin && r.authorization === `Bearer ${TOKEN}`) &&
        me.some((r) => r.origin === '' && r.authorization === `Bearer ${TOKEN}`) &&
        social.seen.every((r) => !r.path.includes(TOKEN)), me.map((r) => `${r.path} from ${r.origin || 'a server'}`).join(', '));
      // The first login makes the record from the local best, written with the database's token.
      const first = await dbValueWhen(dbUrl, record, 'the record made at login', (v) => v !== null)
        .catch((e) => (check('the login writes the own record, signed', false, e.message), null));
      if (first) check('the login writes the own record, signed', first.FbId === '1001' && first.UserName === 'Ada' &&
        first.Score === 0, JSON.stringify(first));
      d = await waitFor(lp, 'the own row\'s picture', (x) => x.leaderboard && x.leaderboard.own &&
        x.leaderboard.own.picture, 5000).catch(() => d);
      check('the own row shows the network\'s picture (behind a redirect)', d.leaderboard.own.picture === true,
        social.seen.filter((r) => r.path.includes('picture') || r.path.startsWith('/img/')).map((r) => r.path).join(', '));
      await lp.screenshot({ path: path.join(out, 'login-own-390x844.png') });

      // A game to a new best, which goes to the database with the token at game over.
      await tapStill(lp, 'btnCloseLeader');
      await waitFor(lp, 'the mode panel after the board', (x) => !x.leaderboard && x.home && x.home.mode);
      await tapStill(lp, 'btnPlay');
      d = await waitFor(lp, 'a game (login page)', (x) => x.scene === 'GameScene' && x.state === 'PLAYING' && x.current);
      d = await playOut(lp, d);
      const best = d.best;
      check('logged in, a game played out sets a best', best > 0 && best === d.score, `best ${best}, score ${d.score}`);
      const written = await dbValueWhen(dbUrl, record, 'the new best in the database', (v) => v && v.Score === best)
        .catch((e) => (check('the new best is written to the database, signed', false, e.message), null));
      if (written) check('the new best is written to the database, signed', written.FbId === '1001' &&
        written.UserName === 'Ada', JSON.stringify(written));
      d = await closeAd(lp, d, null);
      await tapStill(lp, 'btnHighScore');
      const shown = best.toLocaleString('en-US');
      d = await waitFor(lp, 'the board with the new best', (x) => x.leaderboard && !x.leaderboard.loading &&
        x.leaderboard.own && x.leaderboard.own.score === shown &&
        x.leaderboard.rows.some((r) => r.name === 'Ada' && r.score === shown));
      check('the board shows the new best in the own row and in the list', d.leaderboard.login === false,
        JSON.stringify(d.leaderboard));
      await still(lp, 'btnCloseLeader');
      await lp.screenshot({ path: path.join(out, 'login-best-390x844.png') });
      const printed = JSON.stringify(d) + lp.logs.join('\n');
      check('the social token shows in neither the dump nor the page\'s log', !printed.includes(TOKEN));
    } catch (e) {
      check('the login page', false, e.stack || e.message);
    }
    if (failed) console.log(lp.logs.slice(-40).join('\n'));
    await lp.close();
  }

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
  // The tab before was closed right after its game's start was saved: the save is here.
  d = await waitFor(tall, 'a game\'s start at 412x915', (x) => x.scene === 'GameScene' && x.current);
  check('a tab closed right after a save keeps it (the games started, counted)',
    startedGames !== null && d.rateCount === startedGames + 1, `${startedGames} before, ${d.rateCount} now`);
  await waitFor(tall, 'a game at 412x915', (x) => x.state === 'PLAYING');
  await sleep(500);
  await tall.screenshot({ path: path.join(out, 'game-412x915.png') });
  check('the game plays at 412x915', true);
  const plain = { pause: await tall.evaluate(() => ornamoButton('btnPause')),
                  left: await tall.evaluate(() => ornamoButton('btnLeft')) };
  const countedBefore = d.rateCount;
  await tall.close();

  // Two tabs of one origin at once, each with a store of its own in memory: each starts a game,
  // and once both have closed a new tab of the origin counts both games.
  {
    const start = async (tab, what) => {
      await tab.bringToFront();
      await waitFor(tab, `the mode panel (${what})`, (x) => x.home && x.home.mode);
      await tapStill(tab, 'btnPlay');
      return waitFor(tab, `a game (${what})`, (x) => x.scene === 'GameScene' && x.current);
    };
    // Each opened in front, where the page draws.
    const one = await phonePage(chromium.browser, '390x844');
    let two = null;
    try {
      await open(one, origin + '/');
      two = await phonePage(chromium.browser, '390x844');
      await open(two, origin + '/');
      const first = await start(one, 'the first tab');
      const second = await start(two, 'the second tab');
      // The first tab hears of the second's game (or does not, when each keeps its own copy).
      const heard = await waitFor(one, 'the second tab\'s game in the first', (x) => x.rateCount === second.rateCount,
        5000).catch(() => null);
      console.log(`two tabs: ${countedBefore} before, ${first.rateCount} in the first, ${second.rateCount} in the ` +
        `second, the first then ${heard ? heard.rateCount : 'unchanged'}`);
      await one.close();
      await two.close();
      two = null;
      const after = await phonePage(chromium.browser, '390x844');
      try {
        await open(after, origin + '/');
        d = await start(after, 'a tab after both');
        check('two tabs of one origin share the store: a new tab counts the games both started',
          d.rateCount === countedBefore + 3, `${countedBefore} before the two tabs, ${d.rateCount} with this one's game`);
      } finally {
        await after.close();
      }
    } catch (e) {
      check('two tabs of one origin share the store', false, e.stack || e.message);
      await one.close().catch(() => {});
      if (two) await two.close().catch(() => {});
    }
  }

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
