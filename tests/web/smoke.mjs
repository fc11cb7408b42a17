// Loads the smoke page (scripts/web smoke builds it) in headless chromium at a
// phone's viewport, checks every library's result, then taps the canvas and
// checks that the tap arrived as an SDL finger event where it was made.
//   node tests/web/smoke.mjs DIR
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage, phones } from './browser.mjs';
import path from 'node:path';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node tests/web/smoke.mjs DIR');
  process.exit(2);
}
const waitMs = 10000;
let passed = 0, failed = 0;
const check = (name, ok, detail = '') => {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
};

// Nothing here may hang: the whole run has a deadline.
const deadline = setTimeout(() => {
  console.error('smoke: no answer within the deadline');
  process.exit(1);
}, 60000);

const server = await startServer(dir);
let chromium;
try {
  chromium = await launch();
  const page = await phonePage(chromium.browser, '390x844');
  const url = `http://127.0.0.1:${server.address().port}/`;
  const t0 = Date.now();
  await page.goto(url, { waitUntil: 'load', timeout: waitMs });
  await page.waitForFunction(() => globalThis.smokeResult, { timeout: waitMs });
  console.log(`page ready in ${Date.now() - t0} ms`);
  const result = await page.evaluate(() => globalThis.smokeResult);
  for (const name of ['sdl', 'harfbuzz', 'ttf', 'image_init', 'png_load', 'png_save', 'mixer', 'sqlite'])
    check(name, result[name] === 'ok', result[name] ?? 'not reported');

  const { width, height } = phones['390x844'];
  const box = await page.$eval('#canvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height, pw: c.width, ph: c.height };
  });
  check('canvas fills the page', box.w === width && box.h === height, JSON.stringify(box));
  check('canvas has the device pixels', box.pw === width * 3 && box.ph === height * 3, JSON.stringify(box));

  await page.touchscreen.tap(width * 0.25, height * 0.75);
  await page.waitForFunction(() => globalThis.smokeResult && globalThis.smokeResult.tap, { timeout: waitMs })
    .catch(() => {});
  const tap = await page.evaluate(() => globalThis.smokeResult.tap);
  check('tap arrives as a finger event', Array.isArray(tap) &&
    Math.abs(tap[0] - 0.25) < 0.01 && Math.abs(tap[1] - 0.75) < 0.01, JSON.stringify(tap));

  await page.screenshot({ path: path.join(dir, 'smoke-390x844.png') });
  if (failed) console.log(page.logs.join('\n'));
} catch (e) {
  check('smoke page', false, e.message);
} finally {
  if (chromium) await chromium.close();
  server.close();
  clearTimeout(deadline);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
