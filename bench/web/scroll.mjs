// How smoothly the leaderboard scrolls under a finger in Debian's headless chromium: the
// board of fifty players (a local ornamo-db on loopback) dragged up and down for some seconds
// at 390x844, and the frames the game ran meanwhile (its dump's frame count; the page runs at
// most 60 a second). A figure, not a goal: printed by scripts/web bench.
//   node bench/web/scroll.mjs GAME-DIR ORNAMO-DB [SECONDS] [RUNS]
// bench/web/scroll-profile.mjs takes its board, its opening and its finger from here.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage } from '../../tests/web/browser.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A local ornamo-db holding a board of 56 players; stop() ends it and removes its data.
export async function startDb(dbBinary) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'ornamo-scroll-db-'));
  const board = {};
  for (let i = 1; i <= 56; ++i)
    board[`u${i}`] = { CountryCode: ['SE', 'FR', 'BR', 'JP'][i % 4], FbId: `u${i}`, Score: 10000 - i * 37,
                       UserName: `Player ${i}` };
  writeFileSync(path.join(scratch, 'db.json'), JSON.stringify({ Leaderboard: board }));
  const rules = new URL('../../tools/ornamo-db/rules.json', import.meta.url).pathname;
  const child = spawn(dbBinary, ['--data', path.join(scratch, 'db.json'), '--rules', rules, '--port', '0'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (c) => {
      text += c;
      const m = /listening on (http:\/\/\S+)/.exec(text);
      if (m) resolve(m[1]);
    });
    child.on('exit', () => reject(new Error('ornamo-db stopped')));
  });
  return { url, stop: () => { child.kill('SIGTERM'); rmSync(scratch, { recursive: true, force: true }); } };
}

export const frame = async (page) => JSON.parse(await page.evaluate(() => ornamoDump())).frame;

// The page at the home screen with its mode panel open, and then the board opened on it with
// its fifty rows shown.
export async function openHome(page, origin) {
  await page.goto(origin + '/', { waitUntil: 'load', timeout: 15000 });
  await page.waitForFunction(() => {
    const d = globalThis.ornamoDump && JSON.parse(ornamoDump() || 'null');
    return d && d.home && d.home.mode && ornamoButton('btnModeHighScore');
  }, { timeout: 15000 });
  await sleep(800);
}

export async function openBoard(page) {
  const at = await page.evaluate(() => ornamoButton('btnModeHighScore'));
  await page.touchscreen.tap(at.x, at.y);
  await page.waitForFunction(() => {
    const d = JSON.parse(ornamoDump() || 'null');
    return d && d.leaderboard && !d.leaderboard.loading && d.leaderboard.rows.length >= 50;
  }, { timeout: 15000 });
  await sleep(800);
}

// A finger on the list's middle, dragged a third of the screen up and back, again and again,
// for `seconds`.
export async function drag(page, seconds) {
  const x = 195, top = 330, bottom = 640;
  const t0 = performance.now();
  let down = true;
  while (performance.now() - t0 < seconds * 1000) {
    const finger = await page.touchscreen.touchStart(x, down ? bottom : top);
    for (let i = 1; i <= 20; ++i) await finger.move(x, down ? bottom - (bottom - top) * i / 20 : top + (bottom - top) * i / 20);
    await finger.end();
    down = !down;
  }
}

async function once(origin, seconds) {
  const chromium = await launch();
  try {
    const page = await phonePage(chromium.browser, '390x844');
    await openHome(page, origin);
    await openBoard(page);
    const f0 = await frame(page), t0 = performance.now();
    await drag(page, seconds);
    const f1 = await frame(page), t1 = performance.now();
    return { frames: f1 - f0, seconds: (t1 - t0) / 1000 };
  } finally {
    await chromium.close();
  }
}

async function main() {
  const [game, dbBinary, seconds = '6', runs = '3'] = process.argv.slice(2);
  if (!game || !dbBinary) {
    console.error('usage: node bench/web/scroll.mjs GAME-DIR ORNAMO-DB [SECONDS] [RUNS]');
    process.exit(2);
  }
  const db = await startDb(dbBinary);
  const server = await startServer(game, 0, { '/settings.json': JSON.stringify({ databaseUrl: db.url }) });
  try {
    const origin = `http://127.0.0.1:${server.address().port}`;
    const fps = [];
    for (let i = 0; i < Number(runs); ++i) {
      const r = await once(origin, Number(seconds));
      fps.push(r.frames / r.seconds);
      console.log(`board scroll run ${i + 1}: ${r.frames} frames in ${r.seconds.toFixed(1)} s of finger drags ` +
        `(${(r.frames / r.seconds).toFixed(1)} fps)`);
    }
    fps.sort((a, b) => a - b);
    console.log(`board scroll: ${fps[Math.floor(fps.length / 2)].toFixed(1)} fps median (the page's most is 60)`);
  } finally {
    server.close();
    db.stop();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) await main();
