// The page's start-up, run before the program: the canvas, the player's data
// put back from IndexedDB and settings.json from beside the page (both asked
// for as the page loads, beside the program's download), the other tabs'
// saves heard, the page's dialog, the page going away and coming back, sound that starts with the
// first touch, the service worker, and ornamoDump() and ornamoReplay() for whoever looks in.

(function () {
  const DATA_DIR = '/ornamo';
  const SETTINGS_FILE = '/settings.json';
  const message = document.getElementById('message');
  const say = (text) => {
    const logo = document.getElementById('loading');
    if (text && logo) logo.remove();
    if (message) {
      message.textContent = text;
      message.style.display = text ? '' : 'none';
    }
  };

  // ---------------------------------------------------------------- loading
  // The logo with what has arrived of the two large files: the program (counted as it streams
  // into compilation; its size, uncompressed, is written into the page by the build) and the
  // data package (its loader tells).
  const loading = document.getElementById('loading');
  // It shows once the wait is long enough to be seen: a quick start goes from the page's colour
  // straight to the game's first picture. Where WebGL is drawn on the CPU the browser paints the
  // logo and its shadow slowly, and would make the canvas's context only after them.
  const LOADING_SHOWS_MS = 500;
  if (loading) setTimeout(() => (loading.style.display = ''), Math.max(0, LOADING_SHOWS_MS - performance.now()));
  const got = { wasm: 0, data: 0 };
  const need = { wasm: Number(loading && loading.dataset.wasmBytes) || 0, data: 0 };
  const showProgress = () => {
    if (!loading) return;
    const total = need.wasm + need.data;
    const part = total > 0 ? Math.min(1, (Math.min(got.wasm, need.wasm) + Math.min(got.data, need.data)) / total) : 0;
    const percent = Math.floor(part * 100);
    loading.querySelector('.bar div').style.width = percent + '%';
    loading.querySelector('.what').textContent = percent < 100 ? `Loading… ${percent} %` : 'Starting…';
    loading.setAttribute('aria-valuenow', String(percent));
  };
  Module['setStatus'] = (text) => {
    const m = /\((\d+)\/(\d+)\)/.exec(text || '');
    if (m && /Downloading/.test(text)) {
      got.data = Number(m[1]);
      need.data = Number(m[2]);
      showProgress();
    }
  };
  Module['instantiateWasm'] = (imports, receive) => {
    const compile = async () => {
      const answer = await fetch('index.wasm', { credentials: 'same-origin' });
      if (!answer.ok) throw new Error('index.wasm: ' + answer.status);
      if (!answer.body || !WebAssembly.instantiateStreaming)
        return WebAssembly.instantiate(await answer.arrayBuffer(), imports);
      const [toCompile, toCount] = answer.body.tee();
      (async () => {
        const reader = toCount.getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          got.wasm += value.length;
          showProgress();
        }
      })().catch(() => {});
      return WebAssembly.instantiateStreaming(
        new Response(toCompile, { headers: { 'Content-Type': 'application/wasm' } }), imports);
    };
    compile()
      .then((made) => receive(made.instance, made.module))
      .catch((e) => {
        console.error('the program could not be loaded: ' + e);
        say('The game could not be loaded. Check the connection and reload the page.');
      });
    return {};
  };

  Module['canvas'] = document.getElementById('canvas');
  Module['print'] = (text) => console.log(text);
  // Set by the page's "play offline" for the rest of this tab's visit: settings.json is left out.
  const OFFLINE_KEY = 'ornamo-play-offline';
  const offline = (() => {
    try {
      return sessionStorage.getItem(OFFLINE_KEY) === '1';
    } catch (e) {
      return false;
    }
  })();
  // A settings file the game refuses: what is wrong, where, and a way to play without it. The
  // game still refuses the file, so whoever hosts the page sees it too.
  const settingsProblem = (text) => {
    if (!message) return;
    const why = text.replace(/^the settings file \/settings\.json cannot be used: /, '');
    message.replaceChildren();
    const title = document.createElement('h2');
    title.textContent = 'The game\'s settings file (settings.json) has a mistake';
    const where = document.createElement('p');
    where.textContent = why.charAt(0).toUpperCase() + why.slice(1) + '.';
    const hint = document.createElement('p');
    hint.textContent = 'Whoever put the game online can fix it. You can play now without the online parts ' +
      '(the leaderboard and logging in).';
    const play = document.createElement('button');
    play.textContent = 'Play offline';
    play.addEventListener('click', () => {
      try {
        sessionStorage.setItem(OFFLINE_KEY, '1');
      } catch (e) {}
      location.reload();
    });
    message.append(title, where, hint, play);
    if (loading) loading.remove();
    message.classList.add('problem');
    message.style.display = '';
  };
  Module['printErr'] = (text) => {
    console.error(text);
    if (typeof text !== 'string' || !text.startsWith('ornamo: ')) return;
    // The program's own complaints are the page's message.
    if (text.startsWith('ornamo: the settings file ')) settingsProblem(text.slice(8));
    else say(text.slice(8));
  };
  Module['onAbort'] = (what) => say('The game stopped: ' + what);
  // Read by the runtime as it starts; the start-up below adds to it.
  const args = ['--data-dir', DATA_DIR];
  Module['arguments'] = args;

  // ---------------------------------------------------------------- the store
  // The files of the data folder, kept in IndexedDB under their names.
  const DB_NAME = 'ornamo';
  const DB_STORE = 'files';
  let db = null;
  const openDb = () =>
    new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(DB_NAME, 1);
      } catch (e) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore(DB_STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
  // The kept files as [name, bytes], read before the file system is up.
  const readKept = (database) =>
    new Promise((resolve) => {
      let tx;
      try {
        tx = database && database.transaction(DB_STORE, 'readonly');
      } catch (e) {
        tx = null;
      }
      if (!tx) {
        listen();
        return resolve([]);
      }
      const files = tx.objectStore(DB_STORE);
      // The other tabs are heard from this moment: a save of theirs is either in what this
      // reads or heard afterwards.
      listen();
      const keysRequest = files.getAllKeys();
      const valuesRequest = files.getAll();
      tx.oncomplete = () => {
        const keys = keysRequest.result || [];
        const values = valuesRequest.result || [];
        // Only plain names: nothing read back can land outside the data folder.
        resolve(keys.map((name, i) => [name, values[i]]).filter(([name, bytes]) =>
          typeof name === 'string' && /^[A-Za-z0-9._-]+$/.test(name) && bytes instanceof Uint8Array));
      };
      tx.onerror = tx.onabort = () => resolve([]);
    });
  // Every tab of the origin keeps a copy of the store in its memory. What a tab saves it
  // tells the others on a channel of the origin, and each makes the same changes to its copy
  // (ornamo_web_store_changes) and saves. What is heard before the program has its store
  // waits here, in order.
  const CHANNEL = 'ornamo-store';
  const MAX_HEARD_CHARS = 2 * 1024 * 1024;
  let channel = null;
  const heard = [];
  let started = false;  // the program's main() has run: a store there would be open
  // Hands what was heard to the program, oldest first, while it takes them.
  const pass = () => {
    if (!ready) return;
    while (heard.length) {
      const text = heard[0];
      const size = lengthBytesUTF8(text);
      const at = _malloc(size + 1);
      if (!at) return;
      let taken;
      try {
        stringToUTF8(text, at, size + 1);
        taken = Module['_ornamo_web_store_changes'](at, size);
      } finally {
        _free(at);
      }
      // A program that has started without taking them has no store of this kind to make them to.
      if (!taken && !started) return;
      heard.shift();
    }
  };
  const listen = () => {
    if (channel || typeof BroadcastChannel !== 'function') return;
    channel = new BroadcastChannel(CHANNEL);
    channel.onmessage = (event) => {
      // Only the text a tab of the game tells; the program reads it with its own limits.
      if (typeof event.data !== 'string' || event.data.length > MAX_HEARD_CHARS) return;
      heard.push(event.data);
      pass();
    };
  };
  Module['ornamoStore'] = {
    tell(text) {
      if (channel) channel.postMessage(text);
    },
    // Copies every file of the folder in one transaction, begun before this returns.
    mirror(dir) {
      if (!db) return;
      let names;
      try {
        names = FS.readdir(dir).filter((n) => n !== '.' && n !== '..' && FS.isFile(FS.stat(dir + '/' + n).mode));
      } catch (e) {
        return;
      }
      let tx;
      try {
        tx = db.transaction(DB_STORE, 'readwrite', { durability: 'strict' });
      } catch (e) {
        try {
          tx = db.transaction(DB_STORE, 'readwrite');
        } catch (e2) {
          console.error('the player\'s data could not be kept: ' + e2.message);
          return;
        }
      }
      const files = tx.objectStore(DB_STORE);
      for (const name of names) files.put(FS.readFile(dir + '/' + name), name);
      // A file gone from the folder (a journal, a store moved aside and dropped) goes here too:
      // every key but the names, by the ranges between them, so that nothing needs reading.
      const sorted = [...names].sort((a, b) => indexedDB.cmp(a, b));
      if (sorted.length === 0) {
        files.clear();
      } else {
        files.delete(IDBKeyRange.upperBound(sorted[0], true));
        for (let i = 1; i < sorted.length; ++i) files.delete(IDBKeyRange.bound(sorted[i - 1], sorted[i], true, true));
        files.delete(IDBKeyRange.lowerBound(sorted[sorted.length - 1], true));
      }
      // Committed now rather than once this page runs again: a tab closed right after a save,
      // while the game is still busy with its frame, would lose a copy still waiting on it.
      if (typeof tx.commit === 'function') tx.commit();
      tx.onerror = () => console.error('the player\'s data could not be kept: ' + (tx.error && tx.error.message));
    },
  };

  // ---------------------------------------------------------------- settings
  // The bytes of settings.json, or null when there is none.
  const fetchSettings = () =>
    fetch('settings.json', { cache: 'no-cache' })
      .then((answer) => (answer.ok ? answer.arrayBuffer() : null))
      .then((bytes) => (bytes ? new Uint8Array(bytes) : null))
      .catch(() => null);

  // Both are asked for at once, while the program and its data download; the
  // files go in when the file system is up, before the program starts.
  const early = Promise.all([openDb().then((d) => ((db = d), readKept(d))), fetchSettings()]);
  // Beside the data package's loader, which is in the list already.
  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(() => {
    FS.mkdir(DATA_DIR);
    addRunDependency('ornamo-start');
    early
      .then(([kept, settings]) => {
        for (const [name, bytes] of kept) FS.writeFile(DATA_DIR + '/' + name, bytes);
        if (settings && offline) console.log('settings.json left out: playing offline, as asked');
        if (settings && !offline) {
          FS.writeFile(SETTINGS_FILE, settings);
          args.push('--settings', SETTINGS_FILE);
        }
      })
      .finally(() => removeRunDependency('ornamo-start'));
  });

  // ---------------------------------------------------------------- the page
  let ready = false;
  let frozen = false;
  let reportedAway = false;
  const away = () => document.visibilityState === 'hidden' || frozen;
  const report = () => {
    const now = away();
    if (!ready || now === reportedAway) return;
    reportedAway = now;
    Module['_ornamo_web_away'](now ? 1 : 0);
  };
  document.addEventListener('visibilitychange', report);
  window.addEventListener('pageshow', () => {
    frozen = false;
    report();
  });
  window.addEventListener('pagehide', () => {
    if (ready) Module['_ornamo_web_away'](1);
    reportedAway = true;
    Module['ornamoStore'].mirror(DATA_DIR);
  });
  document.addEventListener('freeze', () => {
    frozen = true;
    report();
  });
  document.addEventListener('resume', () => {
    frozen = false;
    report();
  });

  // Browsers let sound start only from a touch, a click or a key.
  const wake = () => {
    const context = Module['SDL2'] && Module['SDL2'].audioContext;
    if (context && context.state !== 'running') context.resume();
  };
  for (const kind of ['pointerup', 'touchend', 'click', 'keydown']) window.addEventListener(kind, wake, true);

  const dialog = document.getElementById('dialog');
  // The program's store is open by now: what the other tabs saved meanwhile goes to it, and
  // whether the page went away meanwhile to the program.
  const framesBegin = () => {
    report();
    started = true;
    pass();
  };
  Module['ornamoPage'] = {
    away,
    framesBegin,
    firstFrame() {
      globalThis.ornamoFirstFrame = performance.now();
      if (loading) loading.remove();
      say('');
    },
    showDialog(id, title, text, twoButtons, positive, negative) {
      if (!dialog) return;
      dialog.querySelector('h2').textContent = title;
      dialog.querySelector('p').textContent = text;
      const buttons = dialog.querySelector('.buttons');
      buttons.replaceChildren();
      const add = (label, answer, className) => {
        const button = document.createElement('button');
        button.textContent = label;
        if (className) button.className = className;
        button.addEventListener('click', () => {
          dialog.classList.remove('up');
          Module['_ornamo_web_dialog_answer'](id, answer);
        });
        buttons.appendChild(button);
      };
      if (twoButtons) add(negative, 0, 'negative');
      add(positive, 1, '');
      dialog.classList.add('up');
    },
    dismissDialog() {
      if (dialog) dialog.classList.remove('up');
    },
  };

  Module['onRuntimeInitialized'] = () => {
    ready = true;
    // When the program starts (the files are in): the rest of the wait for the first picture is its own.
    globalThis.ornamoStarted = performance.now();
  };
  // main() has started the frames (and told so, framesBegin) by the time it returns; the page
  // may have gone away meanwhile.
  Module['postRun'] = Module['postRun'] || [];
  Module['postRun'].push(framesBegin);

  // The running game's dump: the JSON text of the headless `dump` line.
  globalThis.ornamoDump = () => (ready ? UTF8ToString(Module['_ornamo_web_dump']()) : null);
  // What a finger can press now, in CSS pixels of the page: the dump's `controls` (the
  // game's buttons, the test ads among them) as [{name, x, y, w, h}], and the page's own
  // dialog's buttons when it is up (named "dialog:" and their text).
  globalThis.ornamoControls = () => {
    if (!ready) return null;
    const scale = Module['canvas'].width / Module['canvas'].getBoundingClientRect().width;
    const shown = JSON.parse(UTF8ToString(Module['_ornamo_web_dump']())) || {};
    const all = (shown.controls || []).map(({ name, rect: [x, y, w, h] }) =>
      ({ name, x: x / scale, y: y / scale, w: w / scale, h: h / scale }));
    if (dialog && dialog.classList.contains('up')) {
      // Over the canvas: nothing under it can be pressed.
      all.length = 0;
      for (const b of dialog.querySelectorAll('button')) {
        const r = b.getBoundingClientRect();
        all.push({ name: 'dialog:' + b.textContent, x: r.x, y: r.y, w: r.width, h: r.height });
      }
    }
    return all;
  };
  // The texts the last picture cut to their width: [{text, shown, px, bold, width, limit}] (pixels).
  globalThis.ornamoTexts = () => (ready ? JSON.parse(UTF8ToString(Module['_ornamo_web_texts']())) : null);
  // The replay of the game on screen, or else of the last one played: base64 of its bytes, '' when none.
  globalThis.ornamoReplay = () => (ready ? UTF8ToString(Module['_ornamo_web_replay']()) : null);
  // Where the active button of that name is, in CSS pixels of the page ({x, y}); null when there is none.
  globalThis.ornamoButton = (name) => {
    if (!ready) return null;
    const text = lengthBytesUTF8(name) + 1;
    const at = _malloc(text + 12);
    try {
      stringToUTF8(name, at, text);
      const xy = at + ((text + 3) & ~3);
      if (!Module['_ornamo_web_button'](at, xy, xy + 4)) return null;
      const scale = Module['canvas'].width / Module['canvas'].getBoundingClientRect().width;
      return { x: HEAPF32[xy >> 2] / scale, y: HEAPF32[(xy + 4) >> 2] / scale };
    } finally {
      _free(at);
    }
  };

  // Keeps the page's files for playing offline (not on file://, where no worker runs).
  if ('serviceWorker' in navigator && location.protocol !== 'file:')
    window.addEventListener('load', () => navigator.serviceWorker.register('sw.js').catch(() => {}));
})();
