// The page's offline copy: every file of the page is fetched from the server when it answers and
// kept; with no network the kept copy starts the game. The game server's own requests (/v1/) are
// never kept: they go to the network, and the game carries on offline when they fail.
"use strict";
const kCache = "ringshot-page";
const kFiles = ["/", "/index.html", "/ringshot_draw.js", "/ringshot_audio.js", "/ringshot_video.js",
                "/ringshot_page.js", "/ringshot.js", "/ringshot.worker.js", "/ringshot.wasm", "/ringshot.data",
                "/manifest.webmanifest", "/icon-192.png", "/icon-512.png"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== "GET" || url.origin !== self.location.origin) return;
  const path = url.pathname === "/play" ? "/" : url.pathname;
  if (!kFiles.includes(path)) return;
  // The network first, so a new build is seen at once; the kept copy when there is none.
  event.respondWith(
    fetch(event.request).then((answer) => {
      if (answer.ok) {
        const copy = answer.clone();
        caches.open(kCache).then((cache) => cache.put(path, copy));
      }
      return answer;
    }).catch(() => caches.open(kCache).then((cache) => cache.match(path, {ignoreVary: true})).then((kept) => {
      if (kept) return kept;
      return new Response("ringshot is not kept on this device yet", {status: 503});
    })));
});
