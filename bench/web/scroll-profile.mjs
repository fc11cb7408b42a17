// Where a frame's time goes in the page while the board scrolls under a finger, beside the
// same page with a finger dragged over the home screen (nothing moves), a game in play, and
// the bare page under the same finger (bench/web/quads_page.c, which draws what the bare page
// draws, or with a query what it asks for: `quads?layer=1&quads=63&textures=40`): the frames a second, the time
// of each animation frame's callback on the page's thread (the program's frame, JS and wasm),
// the WebGL calls a frame makes (draws, texture uploads and their bytes, buffer uploads,
// clips), the texts the page draws with its own fonts, garbage collection, how busy each
// thread of the browser was (the GPU process's, which runs WebGL on the CPU here, among
// them), and the functions that took the page thread's time (a wasm built with
// --profiling-funcs names its functions).
//   node bench/web/scroll-profile.mjs GAME-DIR ORNAMO-DB QUADS-DIR [SECONDS] [CASES]
// CASES: a semicolon list of board, board60 (the board dragged by a finger that moves at every
// paint: touch events made in the page, where the DevTools protocol's finger moves about 30 times
// a second), home, play, bare, quads?QUERY (default board;board60;home;play;bare); scripts/web
// profile builds the pages and runs it. Counting the WebGL calls
// costs a little time of its own, so the frame rates are taken in runs that do not count.
import { startServer } from '../../tools/web/serve.mjs';
import { launch, phonePage } from '../../tests/web/browser.mjs';
import { drag, openBoard, openHome, sleep, startDb } from './scroll.mjs';

const [game, dbBinary, bare, secondsArg = '5', casesArg = 'board;board60;home;play;bare'] = process.argv.slice(2);
if (!game || !dbBinary || !bare) {
  console.error('usage: node bench/web/scroll-profile.mjs GAME-DIR ORNAMO-DB QUADS-DIR [SECONDS] [CASES]');
  process.exit(2);
}
const seconds = Number(secondsArg);

// Put into the page before its own scripts: every animation frame's callback timed, and when
// `count` the WebGL calls and the page's own text drawing counted, by frame.
function instrument(count) {
  const s = (globalThis.__prof = { on: false, frames: 0, busy: [], starts: [], gl: {}, bytes: {}, pictures: 0, drawsNow: 0 });
  const raf = window.requestAnimationFrame.bind(window);
  s.raf = raf;  // the page's own, for a driver whose frames are not the page's
  window.requestAnimationFrame = (cb) =>
    raf((t) => {
      const a = performance.now();
      if (s.on) s.starts.push(a);
      try {
        cb(t);
      } finally {
        if (s.on) {
          s.frames++;
          s.busy.push(performance.now() - a);
          if (s.drawsNow > 0) s.pictures++;
        }
        s.drawsNow = 0;
      }
    });
  if (!count) return;
  const add = (name, bytes) => {
    s.gl[name] = (s.gl[name] || 0) + 1;
    if (bytes) s.bytes[name] = (s.bytes[name] || 0) + bytes;
  };
  const wrap = (proto, names, bytesOf) => {
    for (const name of names) {
      const f = proto && proto[name];
      if (!f) continue;
      proto[name] = function (...a) {
        if (s.on) add(name, bytesOf ? bytesOf(name, a) : 0);
        if (name === 'drawArrays' || name === 'drawElements') s.drawsNow++;
        return f.apply(this, a);
      };
    }
  };
  const glBytes = (name, a) => {
    if (name === 'texImage2D' && a.length >= 9) return a[3] * a[4] * 4;
    if (name === 'texSubImage2D' && a.length >= 9) return a[4] * a[5] * 4;
    if (name === 'bufferData' || name === 'bufferSubData') {
      const d = name === 'bufferData' ? a[1] : a[2];
      return d && d.byteLength ? d.byteLength : typeof d === 'number' ? d : 0;
    }
    return 0;
  };
  const glNames = ['drawArrays', 'drawElements', 'texImage2D', 'texSubImage2D', 'bufferData', 'bufferSubData',
                   'scissor', 'bindTexture', 'useProgram', 'blendFuncSeparate', 'enable', 'disable', 'clear',
                   'readPixels', 'bindFramebuffer', 'uniform1i', 'uniform4f', 'uniformMatrix4fv', 'viewport',
                   'createTexture', 'deleteTexture'];
  for (const c of [globalThis.WebGLRenderingContext, globalThis.WebGL2RenderingContext]) if (c) wrap(c.prototype, glNames, glBytes);
  for (const c of [globalThis.OffscreenCanvasRenderingContext2D, globalThis.CanvasRenderingContext2D])
    if (c) wrap(c.prototype, ['fillText', 'measureText', 'getImageData']);
}

// The busy time of each thread over the trace: its top-level tasks, by process and thread name.
function threadTimes(events) {
  const names = new Map(), procs = new Map();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
    if (e.ph === 'M' && e.name === 'process_name') procs.set(e.pid, e.args.name);
  }
  const busy = new Map(), gc = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !e.dur) continue;
    const key = `${e.pid}:${e.tid}`;
    if (e.name === 'ThreadControllerImpl::RunTask' || e.name === 'ThreadPool_RunTask')
      busy.set(key, (busy.get(key) || 0) + e.dur / 1000);
    if (/^(MinorGC|MajorGC|V8\.GC_SCAVENGER|V8\.GC_MARK_COMPACTOR)$/.test(e.name)) gc.set(e.name, (gc.get(e.name) || 0) + e.dur / 1000);
  }
  const byName = new Map();
  for (const [key, ms] of busy) {
    const [pid] = key.split(':');
    const name = `${procs.get(Number(pid)) || pid}/${names.get(key) || key}`.replace(/\s+/g, ' ');
    byName.set(name, (byName.get(name) || 0) + ms);
  }
  return { busy: [...byName].sort((a, b) => b[1] - a[1]).slice(0, 8), gc: [...gc] };
}

// Self time by function in a CPU profile of the page's thread.
function topFunctions(profile, n = 14) {
  const self = new Map(), byId = new Map();
  for (const node of profile.nodes) byId.set(node.id, node);
  const deltas = profile.timeDeltas;
  let total = 0;
  for (let i = 0; i < profile.samples.length; ++i) {
    const node = byId.get(profile.samples[i]);
    const dt = (deltas[i + 1] ?? deltas[i]) / 1000;
    total += dt;
    const f = node.callFrame;
    const name = f.functionName || `(${f.url ? f.url.split('/').pop() : 'program'})`;
    self.set(name, (self.get(name) || 0) + dt);
  }
  return { total, top: [...self].sort((a, b) => b[1] - a[1]).slice(0, n) };
}

// In the page: a finger on the list's middle moved at every paint, a third of the screen up and
// back, for `seconds`.
function paintDrag(seconds) {
  const canvas = document.getElementById('canvas');
  const x = 195, top = 330, bottom = 640, steps = 20;
  const touch = (y) => new Touch({ identifier: 7, target: canvas, clientX: x, clientY: y, pageX: x, pageY: y });
  const send = (type, y) => {
    const t = touch(y);
    canvas.dispatchEvent(new TouchEvent(type, { touches: type === 'touchend' ? [] : [t], targetTouches: type === 'touchend' ? [] : [t],
                                                 changedTouches: [t], bubbles: true, cancelable: true }));
  };
  const raf = globalThis.__prof.raf;
  return new Promise((done) => {
    const end = performance.now() + seconds * 1000;
    let i = 0, down = true;
    send('touchstart', bottom);
    const step = () => {
      if (performance.now() > end) {
        send('touchend', down ? top : bottom);
        done();
        return;
      }
      ++i;
      const y = down ? bottom - ((bottom - top) * i) / steps : top + ((bottom - top) * i) / steps;
      send('touchmove', y);
      if (i === steps) {
        i = 0;
        down = !down;
      }
      raf(step);
    };
    raf(step);
  });
}

const fmt = (ms) => `${ms.toFixed(2)} ms`;
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))] ?? 0;

async function oneCase(name, origin, bareOrigin, { count, profile }) {
  const chromium = await launch();
  try {
    const page = await phonePage(chromium.browser, '390x844');
    await page.evaluateOnNewDocument(instrument, count);
    let act = () => drag(page, seconds);
    if (name === 'bare' || name.startsWith('quads?')) {
      await page.goto(bareOrigin + '/' + (name === 'bare' ? '' : name.slice(5)), { waitUntil: 'load', timeout: 15000 });
      await page.waitForFunction(() => globalThis.bareFirstFrame !== undefined, { timeout: 15000 });
      await sleep(800);
    } else {
      await openHome(page, origin);
      if (name === 'board' || name === 'board60') await openBoard(page);
      if (name === 'board60') act = () => page.evaluate(paintDrag, seconds);
      if (name === 'play') {
        const at = await page.evaluate(() => ornamoButton('btnPlay'));
        await page.touchscreen.tap(at.x, at.y);
        await page.waitForFunction(() => JSON.parse(ornamoDump() || 'null')?.state === 'PLAYING', { timeout: 15000 });
        await sleep(800);
        act = () => sleep(seconds * 1000);
      }
    }
    const client = await page.createCDPSession();
    if (profile) {
      await client.send('Profiler.enable');
      await client.send('Profiler.setSamplingInterval', { interval: 200 });
      await client.send('Profiler.start');
    } else {
      await page.tracing.start({ categories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'gpu'] });
    }
    const gameFrame = () => page.evaluate(() => (globalThis.ornamoDump ? JSON.parse(ornamoDump()).frame : 0));
    const g0 = await gameFrame();
    await page.evaluate(() => { __prof.on = true; });
    const t0 = performance.now();
    await act();
    const elapsed = (performance.now() - t0) / 1000;
    const s = await page.evaluate(() => { __prof.on = false; return __prof; });
    const g1 = await gameFrame();
    const gaps = s.starts.slice(1).map((t, i) => t - s.starts[i]);
    const out = { name, fps: s.frames / elapsed, gameFps: (g1 - g0) / elapsed, gaps, busy: s.busy, gl: s.gl, bytes: s.bytes,
                  frames: s.frames, pictures: s.pictures };
    if (profile) {
      const { profile: p } = await client.send('Profiler.stop');
      out.profile = topFunctions(p);
    } else {
      const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString("utf8"));
      out.threads = threadTimes(trace.traceEvents);
    }
    out.elapsed = elapsed;
    return out;
  } finally {
    await chromium.close();
  }
}

function report(r, counted) {
  const sum = r.busy.reduce((a, b) => a + b, 0);
  console.log(`${r.name}: ${r.fps.toFixed(1)} animation frames/s; the frame's callback ${fmt(sum / Math.max(1, r.frames))} ` +
    `on average, median ${fmt(quantile(r.busy, 0.5))}, 90th ${fmt(quantile(r.busy, 0.9))}, most ${fmt(Math.max(0, ...r.busy))}; ` +
    `the game's frames ${r.gameFps.toFixed(1)}/s; between animation frames: 10th ${fmt(quantile(r.gaps, 0.1))}, ` +
    `median ${fmt(quantile(r.gaps, 0.5))}, 90th ${fmt(quantile(r.gaps, 0.9))}, under 12.5 ms ${r.gaps.filter((g) => g < 12.5).length} of ${r.gaps.length}`);
  if (r.threads) {
    console.log(`  threads busy over ${r.elapsed.toFixed(1)} s: ` +
      r.threads.busy.map(([n, ms]) => `${n} ${(ms / r.elapsed / 10).toFixed(0)} %`).join(', '));
    console.log(`  gc: ${r.threads.gc.length ? r.threads.gc.map(([n, ms]) => `${n} ${fmt(ms)}`).join(', ') : 'none'}`);
  }
  if (counted) {
    // By picture: the animation frames that drew.
    const per = (k) => ((counted.gl[k] || 0) / Math.max(1, counted.pictures)).toFixed(1);
    const kb = (k) => ((counted.bytes[k] || 0) / Math.max(1, counted.pictures) / 1024).toFixed(1);
    console.log(`  ${counted.pictures} of ${counted.frames} animation frames drew (${(counted.pictures / counted.elapsed).toFixed(1)} a second); ` +
      `per picture: ${per('drawArrays')} drawArrays, ${per('drawElements')} drawElements, ` +
      `${per('texImage2D')} texImage2D, ${per('texSubImage2D')} texSubImage2D (${kb('texSubImage2D')} KiB), ` +
      `${per('bufferData')} bufferData + ${per('bufferSubData')} bufferSubData (${kb('bufferData')} + ${kb('bufferSubData')} KiB), ` +
      `${per('scissor')} scissor, ${per('bindTexture')} bindTexture, ${per('useProgram')} useProgram, ${per('clear')} clear, ` +
      `${per('bindFramebuffer')} bindFramebuffer, ${per('createTexture')} createTexture; page text: ` +
      `${per('fillText')} fillText, ${per('measureText')} measureText, ${per('getImageData')} getImageData`);
  }
  if (r.profile) {
    console.log(`  the page thread's time by function (self, ${fmt(r.profile.total)} sampled):`);
    for (const [n, ms] of r.profile.top) console.log(`    ${fmt(ms).padStart(11)}  ${n}`);
  }
}

const db = await startDb(dbBinary);
const server = await startServer(game, 0, { '/settings.json': JSON.stringify({ databaseUrl: db.url }) });
const bareServer = await startServer(bare, 0);
try {
  const origin = `http://127.0.0.1:${server.address().port}`;
  const bareOrigin = `http://127.0.0.1:${bareServer.address().port}`;
  for (const name of casesArg.split(';')) {
    const timed = await oneCase(name, origin, bareOrigin, { count: false, profile: false });
    const counted = await oneCase(name, origin, bareOrigin, { count: true, profile: false });
    report(timed, counted);
    // The quads page has nothing of its own to profile.
    if (name.startsWith('quads?')) continue;
    const profiled = await oneCase(name, origin, bareOrigin, { count: false, profile: true });
    console.log(`  (profiled run: ${profiled.fps.toFixed(1)} frames/s)`);
    report({ ...profiled, name: `${name}, profiled` });
  }
} finally {
  server.close();
  bareServer.close();
  db.stop();
}
