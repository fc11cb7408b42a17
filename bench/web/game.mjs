// The browser build's goals, measured in one browser run against the bare
// SDL2 page of the same libraries (bench/web/bare_page.c): the first frame on
// screen (goal: within 2x the bare page's), and the CPU of a game screen with a
// brick falling (goal: at most 1.25x the bare page's), at 390x844.
//   node bench/web/game.mjs GAME-DIR BARE-DIR [SECONDS] [RUNS]
// (scripts/web bench builds both and runs this). What the page downloads is
// checked by the browser test (tests/web/game.mjs).
import { measure } from './measure.mjs';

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

const b = await measure(bare, { ...options, label: 'bare page' });
const g = await measure(game, { ...options, label: 'game', global: 'ornamoFirstFrame', step: startGame });
const ff = g.firstFrameMs / b.firstFrameMs, cpu = g.cpuPercent / b.cpuPercent;
console.log(`bare page: first frame ${b.firstFrameMs.toFixed(0)} ms, cpu ${b.cpuPercent.toFixed(1)} %`);
console.log(`game:      first frame ${g.firstFrameMs.toFixed(0)} ms, cpu ${g.cpuPercent.toFixed(1)} % (a brick falling)`);
console.log(`first frame ${ff.toFixed(2)}x the bare page's (goal 2x): ${ff <= 2 ? 'met' : 'missed'}`);
console.log(`cpu ${cpu.toFixed(2)}x the bare page's (goal 1.25x): ${cpu <= 1.25 ? 'met' : 'missed'}`);
