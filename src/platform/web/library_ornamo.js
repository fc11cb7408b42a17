// The browser's side of the web platform: fetch, the store's copy in
// IndexedDB and what the other tabs hear of it, the page's dialog, new tabs and the network's state. Linked
// with --js-library; the C++ side declares these as extern "C" functions.
// The page's own start-up (pre.js) opens the store's database and restores
// its files before the program starts.

mergeInto(LibraryManager.library, {
  // ------------------------------------------------------------------ HTTP
  // Exchanges by id (the library's values are written out as text, so the map is made at start).
  $ornamoFetches: { next: 1 },
  $ornamoFetches__postset: 'ornamoFetches.all = new Map();',

  // Starts one exchange; returns its id. `headers` holds "Name: value" lines
  // separated by "\n"; a body length below 0 sends no body.
  ornamo_fetch_start__deps: ['$ornamoFetches'],
  ornamo_fetch_start: function (method, url, headers, body, bodyLength, timeoutMs, firstByteMs, maxBytes) {
    const id = ornamoFetches.next++;
    const entry = { done: false, status: 0, body: null, error: '', controller: new AbortController() };
    ornamoFetches.all.set(id, entry);
    const address = UTF8ToString(url);
    let why = '';
    const stop = (text) => {
      if (!why) why = text;
      entry.controller.abort();
    };
    const total = setTimeout(() => stop('timed out after ' + timeoutMs / 1000 + ' s'), timeoutMs);
    const first = setTimeout(() => stop('no answer began within ' + firstByteMs / 1000 + ' s'), firstByteMs);
    const init = {
      method: UTF8ToString(method),
      headers: [],
      signal: entry.controller.signal,
      credentials: 'omit',
      cache: 'no-store',
      redirect: 'follow',
    };
    for (const line of UTF8ToString(headers).split('\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) init.headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
    }
    if (bodyLength >= 0) init.body = HEAPU8.slice(body, body + bodyLength);
    (async () => {
      try {
        const answer = await fetch(address, init);
        clearTimeout(first);
        if (answer.redirected && address.startsWith('https:') && !answer.url.startsWith('https:'))
          throw new Error('a redirect to an address that is not https');
        const announced = Number(answer.headers.get('Content-Length'));
        if (announced > maxBytes) {
          stop('response larger than ' + maxBytes + ' bytes');
          throw new Error(why);
        }
        const parts = [];
        let size = 0;
        if (answer.body) {
          const reader = answer.body.getReader();
          for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > maxBytes) {
              stop('response larger than ' + maxBytes + ' bytes');
              throw new Error(why);
            }
            parts.push(value);
          }
        }
        const whole = new Uint8Array(size);
        let at = 0;
        for (const p of parts) {
          whole.set(p, at);
          at += p.length;
        }
        entry.status = answer.status;
        entry.body = whole;
      } catch (e) {
        entry.status = 0;
        entry.body = null;
        // The browser hides why a request failed (refused, unreachable, refused by CORS).
        entry.error = why || (e && e.name !== 'TypeError' && e.message ? e.message : 'the request failed (network or CORS)');
      } finally {
        clearTimeout(total);
        clearTimeout(first);
        entry.done = true;
      }
    })();
    return id;
  },

  // 1 once the exchange is over (answered or failed), 0 while it runs, -1 for an unknown id.
  ornamo_fetch_done__deps: ['$ornamoFetches'],
  ornamo_fetch_done: function (id) {
    const entry = ornamoFetches.all.get(id);
    return entry ? (entry.done ? 1 : 0) : -1;
  },
  ornamo_fetch_status__deps: ['$ornamoFetches'],
  ornamo_fetch_status: function (id) {
    const entry = ornamoFetches.all.get(id);
    return entry ? entry.status : 0;
  },
  // The answer's length; -1 when there is none (a failure).
  ornamo_fetch_body_length__deps: ['$ornamoFetches'],
  ornamo_fetch_body_length: function (id) {
    const entry = ornamoFetches.all.get(id);
    return entry && entry.body ? entry.body.length : -1;
  },
  ornamo_fetch_copy_body__deps: ['$ornamoFetches'],
  ornamo_fetch_copy_body: function (id, into) {
    const entry = ornamoFetches.all.get(id);
    if (entry && entry.body) HEAPU8.set(entry.body, into);
  },
  // Writes the failure's text (UTF-8, NUL-terminated, cut to `capacity`).
  ornamo_fetch_error__deps: ['$ornamoFetches'],
  ornamo_fetch_error: function (id, into, capacity) {
    const entry = ornamoFetches.all.get(id);
    stringToUTF8(entry ? entry.error : 'unknown request', into, capacity);
  },
  // Forgets the exchange, stopping it when it still runs.
  ornamo_fetch_release__deps: ['$ornamoFetches'],
  ornamo_fetch_release: function (id) {
    const entry = ornamoFetches.all.get(id);
    if (!entry) return;
    if (!entry.done) entry.controller.abort();
    ornamoFetches.all.delete(id);
  },

  // ------------------------------------------------------------------ the store
  // Copies every file of the folder into IndexedDB in one transaction, started
  // at once: a tab closed right after a save still has the save.
  ornamo_store_mirror: function (dir) {
    const store = Module['ornamoStore'];
    if (store) store.mirror(UTF8ToString(dir));
  },
  // Tells the other tabs of the origin the changes of a save (their text, JSON), after the mirror.
  ornamo_store_tell: function (changes) {
    const store = Module['ornamoStore'];
    if (store) store.tell(UTF8ToString(changes));
  },

  // ------------------------------------------------------------------ outside text
  // Names, countries and messages of the network in any script, with emoji:
  // drawn with the browser's own fonts on a canvas of the page's, read back as
  // RGBA pixels (white text, colour glyphs in their colours) that the program
  // makes a texture of. Nothing is downloaded for them.
  $ornamoText: { canvas: null, context: null, image: null },
  // Sets the canvas's font for a line and measures it: its width, ascent and height in pixels.
  // The game's own face lays out right-to-left letters in the order they are written, left to
  // right; the page shows them in that order too (a left-to-right override around the line).
  $ornamoTextLine__deps: ['$ornamoText'],
  $ornamoTextLine: function (text, px, bold) {
    if (!ornamoText.context) {
      ornamoText.canvas =
        typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(1, 1) : document.createElement('canvas');
      ornamoText.context = ornamoText.canvas.getContext('2d', { willReadFrequently: true });
    }
    const context = ornamoText.context;
    context.font = (bold ? 'bold ' : '') + px + 'px sans-serif';
    context.direction = 'ltr';
    context.textBaseline = 'alphabetic';
    const shown = '\u202D' + text + '\u202C';
    const m = context.measureText(shown);
    const ascent = Math.ceil(Number.isFinite(m.fontBoundingBoxAscent) ? m.fontBoundingBoxAscent : px * 0.93);
    const descent = Math.ceil(Number.isFinite(m.fontBoundingBoxDescent) ? m.fontBoundingBoxDescent : px * 0.24);
    return { shown: shown, width: Math.ceil(m.width), ascent: ascent, height: ascent + descent };
  },

  // The width in pixels of the text at `px`.
  ornamo_text_width__deps: ['$ornamoTextLine'],
  ornamo_text_width: function (text, px, bold) {
    return ornamoTextLine(UTF8ToString(text), px, !!bold).width;
  },
  // Draws the text at `px`; returns its width and writes its height to `height`
  // (0: nothing drawn). ornamo_text_copy then gives its pixels.
  ornamo_text_draw__deps: ['$ornamoText', '$ornamoTextLine'],
  ornamo_text_draw: function (text, px, bold, height) {
    const line = ornamoTextLine(UTF8ToString(text), px, !!bold);
    ornamoText.image = null;
    if (line.width <= 0 || line.height <= 0) return 0;
    const canvas = ornamoText.canvas;
    canvas.width = line.width;
    canvas.height = line.height;
    // A canvas resized starts clear and forgets its settings.
    const context = ornamoText.context;
    context.font = (bold ? 'bold ' : '') + px + 'px sans-serif';
    context.direction = 'ltr';
    context.textBaseline = 'alphabetic';
    context.fillStyle = '#ffffff';
    context.fillText(line.shown, 0, line.ascent);
    ornamoText.image = context.getImageData(0, 0, line.width, line.height);
    HEAP32[height >> 2] = line.height;
    return line.width;
  },
  // Copies the last drawn text's RGBA pixels (width x height x 4 bytes) and lets them go (null: only that).
  ornamo_text_copy__deps: ['$ornamoText'],
  ornamo_text_copy: function (into) {
    if (into && ornamoText.image) HEAPU8.set(ornamoText.image.data, into);
    ornamoText.image = null;
  },

  // ------------------------------------------------------------------ the page
  // The page's dialog over the canvas; the answer goes to ornamo_web_dialog_answer(id, positive).
  ornamo_page_dialog: function (id, title, message, twoButtons, positive, negative) {
    const page = Module['ornamoPage'];
    if (page)
      page.showDialog(id, UTF8ToString(title), UTF8ToString(message), !!twoButtons, UTF8ToString(positive),
                      UTF8ToString(negative));
  },
  ornamo_page_dismiss_dialog: function () {
    const page = Module['ornamoPage'];
    if (page) page.dismissDialog();
  },
  // A new tab with the address, which gets no hold on this page. With
  // noopener the browser hands back no window, so whether a pop-up blocker
  // stopped it cannot be told; the tap that asked for it lets it through.
  ornamo_page_open: function (address) {
    window.open(UTF8ToString(address), '_blank', 'noopener,noreferrer');
  },
  ornamo_page_online: function () {
    return navigator.onLine === false ? 0 : 1;
  },
  // Whether the page is hidden or frozen now.
  ornamo_page_away: function () {
    const page = Module['ornamoPage'];
    return page && page.away() ? 1 : 0;
  },
  // The page's size in CSS pixels.
  ornamo_page_width: function () {
    return window.innerWidth | 0;
  },
  ornamo_page_height: function () {
    return window.innerHeight | 0;
  },
  // One of the page's safe-area insets (0 top, 1 right, 2 bottom, 3 left) in CSS pixels: the
  // padding of an invisible element laid out with the browser's env(safe-area-inset-*).
  ornamo_page_safe_inset: function (side) {
    const probe = document.getElementById('safe-area');
    if (!probe) return 0;
    const style = getComputedStyle(probe);
    const value = parseFloat([style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft][side]);
    return Number.isFinite(value) && value > 0 ? value : 0;
  },
  // Tells the page the first picture is on screen (the splash goes, the measurement reads it).
  // SDL 2.26's audio calls the two runtime functions named here, which this
  // emscripten leaves out unless something asks for them.
  // Notes when a step of the start is done (ornamoMarks[name], milliseconds since navigation,
  // as ornamoFirstFrame), for whoever measures where the wait for the first picture goes.
  ornamo_page_mark: function (name) {
    (globalThis.ornamoMarks = globalThis.ornamoMarks || {})[UTF8ToString(name)] = performance.now();
  },
  // The program is about to run its first frame: its store is open.
  ornamo_page_frames_begin: function () {
    const page = Module['ornamoPage'];
    if (page && page.framesBegin) page.framesBegin();
  },
  ornamo_page_first_frame__deps: ['$autoResumeAudioContext', '$dynCall'],
  ornamo_page_first_frame: function () {
    const page = Module['ornamoPage'];
    if (page) page.firstFrame();
  },
});
