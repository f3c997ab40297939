// The page's service worker. It keeps a copy of the whole site, so that after a first visit the
// game loads and plays with no network, and it gives every response the two headers that let the
// page run threads (cross-origin isolation), for a host that cannot send them itself.
//
// What it serves: the network's answer when there is one (kept as the new copy), else the copy.
const CACHE = "snowtone-site";
// Everything the page needs before a song plays; the songs come from songs/songs.json.
const SITE = [
    "./", "index.html", "page.js", "style.css", "capture_worklet.js", "register.js",
    "painter.js", "painter_worker.js",
    "snowtone.js", "snowtone.wasm", "snowtone.worker.js", "soundfont.sf2",
    "manifest.webmanifest", "favicon.png", "icon_32.png", "icon_48.png", "icon_192.png",
    "lib/spessasynth_lib.js", "lib/spessasynth_processor.min.js", "lib/spessasynth_core.js",
    "lib/stb-vorbis.js", "songs/songs.json",
];

self.addEventListener("install", (event) => {
    event.waitUntil((async () => {
        const cache = await caches.open(CACHE);
        await cache.addAll(SITE);
        const songs = await (await cache.match("songs/songs.json")).json();
        await cache.addAll(songs.map((name) => `songs/${encodeURIComponent(name)}`));
        await self.skipWaiting();
    })());
});

self.addEventListener("activate", (event) => {
    event.waitUntil(self.clients.claim());
});

function isolated(response) {
    if (response.status === 0) {
        return response;  // an opaque answer cannot be read or changed
    }
    const headers = new Headers(response.headers);
    headers.set("Cross-Origin-Opener-Policy", "same-origin");
    headers.set("Cross-Origin-Embedder-Policy", "require-corp");
    headers.set("Cross-Origin-Resource-Policy", "same-origin");
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

async function answer(request) {
    const cache = await caches.open(CACHE);
    try {
        const response = await fetch(request);
        if (response.ok && request.method === "GET") {
            await cache.put(request, response.clone());
        }
        return isolated(response);
    } catch (error) {
        // A page addressed with a query or a fragment is still the page.
        const kept = await cache.match(request, { ignoreSearch: true });
        if (kept) {
            return isolated(kept);
        }
        throw error;
    }
}

self.addEventListener("fetch", (event) => {
    const url = new URL(event.request.url);
    if (url.origin !== self.location.origin || event.request.method !== "GET") {
        return;
    }
    event.respondWith(answer(event.request));
});
