// What a page of the browser build costs in Debian's headless chromium at a
// phone's viewport: the time from navigation to its first presented frame and
// the CPU (user + system, every process of the browser) over some seconds of
// steady running. The page reports its first frame in a global (bare_page.c
// sets bareFirstFrame, milliseconds since navigation began).
//   node bench/web/measure.mjs DIR [SECONDS] [RUNS] [GLOBAL]
// (defaults 10 s, 3 runs, bareFirstFrame). Every run starts a fresh browser
// with an empty profile, so nothing comes from a cache. Prints each run and
// the medians. Other benchmarks import measure() with a step of their own that
// brings the page to the state to measure.
import { readdirSync, readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage } from '../../tests/web/browser.mjs';

const ticks = 100; // USER_HZ of Linux's /proc/<pid>/stat

// CPU seconds used so far by pid and every process below it.
function treeCpu(pid) {
  const kids = new Map();
  const cpu = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(f[1]);
    cpu.set(Number(name), (Number(f[11]) + Number(f[12])) / ticks);
    if (!kids.has(ppid)) kids.set(ppid, []);
    kids.get(ppid).push(Number(name));
  }
  let total = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    total += cpu.get(p) || 0;
    todo.push(...(kids.get(p) || []));
  }
  return total;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Where the wait for the first frame went, in milliseconds since navigation: each of
// the page's files downloaded (responseEnd of its resource timing) and, for the game's
// page, its program started (ornamoStarted: compiled, its data in place, main next) and
// the steps of its start (ornamoMarks).
function waitParts() {
  const parts = {};
  for (const e of performance.getEntriesByType('resource')) {
    const name = new URL(e.name).pathname.split('/').pop();
    if (/^index\.(js|wasm|data)$/.test(name)) parts[name] = e.responseEnd;
  }
  if (globalThis.ornamoStarted !== undefined) parts.started = globalThis.ornamoStarted;
  // The game's steps in main: the canvas and its renderer made, the store open, the engine
  // made, the first scene asked for, the first picture drawn (before it is presented).
  for (const [k, v] of Object.entries(globalThis.ornamoMarks || {})) parts[k] = v;
  return parts;
}

// One run: { firstFrameMs, cpuPercent, fps, parts } (CPU as a share of one core; fps the
// page's animation frames a second while measured; parts as waitParts gives them).
export async function measureOnce(url, { seconds = 10, global = 'bareFirstFrame', phone = '390x844', step } = {}) {
  const chromium = await launch();
  try {
    const page = await phonePage(chromium.browser, phone);
    await page.goto(url, { waitUntil: 'load', timeout: 15000 });
    await page.waitForFunction((g) => globalThis[g] !== undefined, { timeout: 15000 }, global);
    const firstFrameMs = await page.evaluate((g) => globalThis[g], global);
    const parts = await page.evaluate(waitParts);
    if (step) await step(page);
    await new Promise((r) => setTimeout(r, 1000));
    const pid = chromium.browser.process().pid;
    await page.evaluate(() => {
      globalThis.benchFrames = 0;
      const count = () => {
        globalThis.benchFrames++;
        requestAnimationFrame(count);
      };
      requestAnimationFrame(count);
    });
    const c0 = treeCpu(pid), t0 = performance.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const c1 = treeCpu(pid), t1 = performance.now();
    const frames = await page.evaluate(() => globalThis.benchFrames);
    return { firstFrameMs, cpuPercent: (100 * (c1 - c0)) / ((t1 - t0) / 1000), fps: frames / ((t1 - t0) / 1000), parts };
  } finally {
    await chromium.close();
  }
}

function report(label, i, r) {
  const waited = Object.entries(r.parts).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
  console.log(`${label} run ${i + 1}: first frame ${r.firstFrameMs.toFixed(0)} ms, cpu ${r.cpuPercent.toFixed(1)} %, ` +
    `${r.fps.toFixed(0)} frames/s${waited ? ` (ms since navigation: ${waited})` : ''}`);
}

// The medians of runs; a step's median is over the runs that noted it.
function medians(all) {
  const parts = {};
  for (const k of new Set(all.flatMap((r) => Object.keys(r.parts))))
    parts[k] = median(all.map((r) => r.parts[k]).filter((v) => v !== undefined));
  return { firstFrameMs: median(all.map((r) => r.firstFrameMs)), cpuPercent: median(all.map((r) => r.cpuPercent)),
           fps: median(all.map((r) => r.fps)), parts, firstFrames: all.map((r) => r.firstFrameMs) };
}

export async function measure(dir, { runs = 3, label = dir, ...options } = {}) {
  return (await measureAlternated([{ dir, label, ...options }], { runs }))[0];
}

// Several pages measured in turn, run after run (the first page's run 1, the second's run 1, ...,
// then each one's run 2), so that all of them meet the same load of a shared machine; each
// entry is { dir, label, and measureOnce's options }. The medians of each, in their order.
export async function measureAlternated(entries, { runs = 3 } = {}) {
  const servers = [];
  try {
    const pages = [];
    for (const { dir, label = dir, ...options } of entries) {
      const server = await startServer(dir);
      servers.push(server);
      pages.push({ url: `http://127.0.0.1:${server.address().port}/`, label, options, all: [] });
    }
    for (let i = 0; i < runs; ++i)
      for (const p of pages) {
        const r = await measureOnce(p.url, p.options);
        report(p.label, i, r);
        p.all.push(r);
      }
    return pages.map((p) => medians(p.all));
  } finally {
    for (const server of servers) server.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const [dir, seconds = '10', runs = '3', global = 'bareFirstFrame'] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node bench/web/measure.mjs DIR [SECONDS] [RUNS] [GLOBAL]');
    process.exit(2);
  }
  const m = await measure(dir, { seconds: Number(seconds), runs: Number(runs), global });
  console.log(`median: first frame ${m.firstFrameMs.toFixed(0)} ms, cpu ${m.cpuPercent.toFixed(1)} %`);
}
