// Keeps the page's files so that the game opens and plays offline once visited.
// scripts/web fills in the build's version and its list of files; a new
// version takes them again (from the browser's cache where the server says they
// are unchanged) and drops the old copy once it takes over.
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'ornamo-' + VERSION;
// Asked of the server first (an operator may change it), kept for offline use.
const FRESH_FIRST = ['settings.json'];

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      // Asked again of the server but answered from the browser's own cache when unchanged (a
      // host that lets files be kept answers 304): what the page has just fetched on its first
      // visit is not downloaded a second time.
      // The page itself was fetched as the folder's address: its copy is that one's.
      await Promise.all(FILES.map(async (f) => {
        const answer = await fetch(new Request(f === 'index.html' ? './' : f, { cache: 'no-cache' }));
        if (!answer.ok) throw new Error(f + ': ' + answer.status);
        await cache.put(f, answer);
      }));
      // settings.json is optional: kept when the server has one.
      try {
        const answer = await fetch('settings.json', { cache: 'reload' });
        if (answer.ok) await cache.put('settings.json', answer);
      } catch (e) {}
      await self.skipWaiting();
    })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('ornamo-') && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // Only the page's own files; the database and everything else go to the network untouched.
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return;
  let name = url.pathname.slice(scope.pathname.length);
  if (name === '') name = 'index.html';
  if (FRESH_FIRST.includes(name)) {
    event.respondWith(
      caches.open(CACHE).then((cache) =>
        fetch(request)
          .then((answer) => {
            if (answer.ok) cache.put(name, answer.clone());
            return answer;
          })
          .catch(() => cache.match(name).then((kept) => kept || new Response('', { status: 404 })))));
    return;
  }
  // A country's flag is fetched when a card or row first shows it: kept from then on, so that
  // it shows offline too.
  if (/^flags\/[a-z][a-z]\.png$/.test(name)) {
    event.respondWith(
      caches.open(CACHE).then((cache) =>
        cache.match(name).then(
          (kept) =>
            kept ||
            fetch(request).then((answer) => {
              if (answer.ok) cache.put(name, answer.clone());
              return answer;
            }))));
    return;
  }
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(name).then((kept) => kept || fetch(request))));
});
