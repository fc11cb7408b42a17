// The browser build's goals, measured run by run in turn with the bare
// SDL2 page of the same libraries (bench/web/bare_page.c): what the page
// downloads before its first picture (goal: at most 1.5 MB gzip -9; by file, and
// the data package by the files packed in it), the first frame on screen (goal:
// within 1.25x the bare page's; where the wait went, by step) and the CPU of a
// game screen with a brick falling (goal: at most 1.25x the bare page's), with
// the frames a second of both, at 390x844.
//   node bench/web/game.mjs GAME-DIR BARE-DIR [SECONDS] [RUNS]
// (scripts/web bench builds both and runs this). What the page downloads is
// checked by the browser test (tests/web/game.mjs).
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { measureAlternated } from './measure.mjs';

const [game, bare, seconds = '10', runs = '3'] = process.argv.slice(2);
if (!game || !bare) {
  console.error('usage: node bench/web/game.mjs GAME-DIR BARE-DIR [SECONDS] [RUNS]');
  process.exit(2);
}
const options = { seconds: Number(seconds), runs: Number(runs) };

// From the home screen into a game: the mode panel's play, tapped.
async function startGame(page) {
  await page.waitForFunction(() => {
    const d = globalThis.ornamoDump && JSON.parse(ornamoDump() || 'null');
    return d && d.home && d.home.mode && ornamoButton('btnPlay');
  }, { timeout: 15000 });
  const at = await page.evaluate(() => ornamoButton('btnPlay'));
  await page.touchscreen.tap(at.x, at.y);
  await page.waitForFunction(() => {
    const d = JSON.parse(ornamoDump() || 'null');
    return d && d.state === 'PLAYING' && d.current;
  }, { timeout: 15000 });
}

// What the page downloads before its first picture, gzip -9 as a server would send it,
// by file, and the data package by the files packed in it (its list in index.js).
function downloadSizes(dir) {
  const gz = (bytes) => gzipSync(bytes, { level: 9 }).length;
  const kb = (n) => `${(n / 1e6).toFixed(3)} MB`;
  const files = ['index.html', 'index.js', 'index.wasm', 'index.data'];
  let total = 0;
  const lines = [];
  for (const f of files) {
    const bytes = readFileSync(path.join(dir, f));
    const n = gz(bytes);
    total += n;
    lines.push(`  ${f.padEnd(14)} ${kb(bytes.length)} as a file, ${kb(n)} gzipped`);
    if (f === 'index.data') {
      const listed = /"files":(\[[^\]]*\])/.exec(readFileSync(path.join(dir, 'index.js'), 'utf8'));
      for (const p of listed ? JSON.parse(listed[1]) : [])
        lines.push(`    ${p.filename.padEnd(28)} ${kb(p.end - p.start)}, ${kb(gz(bytes.subarray(p.start, p.end)))} gzipped`);
    }
  }
  let flags = [];
  try {
    flags = readdirSync(path.join(dir, 'flags')).filter((n) => n.endsWith('.png'));
  } catch {}
  const flagBytes = flags.map((n) => readFileSync(path.join(dir, 'flags', n)).length);
  const largest = flagBytes.length ? Math.max(...flagBytes) : 0;
  lines.push(`  flags/         ${flags.length} files beside the page, each fetched when first shown ` +
    `(${kb(flagBytes.reduce((a, b) => a + b, 0))} in all, at most ${kb(largest)} each)`);
  return { total, lines };
}

const size = downloadSizes(game);
console.log(`game's page, before its first picture: ${(size.total / 1e6).toFixed(3)} MB gzip -9 (goal 1.5 MB)`);
for (const line of size.lines) console.log(line);

// The two pages in turn, run after run, so that both meet the same load.
const [b, g] = await measureAlternated([{ dir: bare, label: 'bare page', seconds: options.seconds },
  { dir: game, label: 'game', global: 'ornamoFirstFrame', step: startGame, seconds: options.seconds }],
  { runs: options.runs });
const ff = g.firstFrameMs / b.firstFrameMs, cpu = g.cpuPercent / b.cpuPercent;
console.log(`bare page: first frame ${b.firstFrameMs.toFixed(0)} ms, cpu ${b.cpuPercent.toFixed(1)} %`);
console.log(`game:      first frame ${g.firstFrameMs.toFixed(0)} ms, cpu ${g.cpuPercent.toFixed(1)} % (a brick falling), ` +
  `${g.fps.toFixed(0)} frames/s (the bare page ${b.fps.toFixed(0)})`);
const wait = Object.entries(g.parts).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
if (wait) console.log(`game's wait, ms since navigation (medians): ${wait}, first frame ${g.firstFrameMs.toFixed(0)}`);
const each = g.firstFrames.map((x, i) => (x / b.firstFrames[i]).toFixed(2)).join(', ');
console.log(`first frame ${ff.toFixed(2)}x the bare page's (goal 1.25x): ${ff <= 1.25 ? 'met' : 'missed'} ` +
  `(run by run: ${each})`);
console.log(`cpu ${cpu.toFixed(2)}x the bare page's (goal 1.25x): ${cpu <= 1.25 ? 'met' : 'missed'}`);
