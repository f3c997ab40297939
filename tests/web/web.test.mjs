// The game in headless Chromium, on the page the project's own server serves: what a player sees,
// clicks and types, a whole song sung by the test singer into the fake microphone, and a
// microphone the browser refuses.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import * as web from "./harness.mjs";

const chromium = web.findChromium();
const skip = chromium ? false : "Chromium is not installed (Debian: chromium); the page is not tested";
if (skip) {
    console.log(`web tests skipped: ${skip}`);
}

const QUICK_SONG = "we_wish_you_a_merry_christmas.mid";
const START = 32771;
const CATCH_RATE = 0.9;
const FIELD_W = 640, FIELD_H = 440;

let server;
before(async () => {
    if (!skip) {
        server = await web.serve();
    }
});
after(async () => {
    if (server) {
        await server.stop();
    }
});

function clean(page) {
    assert.deepEqual(page.problems, [], "the page logged errors");
}

async function startEnabled(page) {
    return page.evaluate(() => !document.querySelector("[role=menuitem]").disabled);
}

async function clickMenu(page, popup, item) {
    await page.getByRole("button", { name: popup, exact: true }).click();
    await page.getByRole("menuitem", { name: item, exact: true }).click();
}

async function dialogShown(page, id) {
    await page.waitForFunction((d) => document.getElementById(d).open, id, { timeout: web.TIMEOUT });
    return page.evaluate((d) => document.getElementById(d).innerText, id);
}

async function dialogGone(page, id) {
    await page.waitForFunction((d) => !document.getElementById(d).open, id, { timeout: web.TIMEOUT });
}

// Frames blitted to the canvas, and paints the game was given.
async function frames(page) {
    return page.evaluate(() => snowtonePage.timings.frames);
}

async function paints(page) {
    return page.evaluate(() => snowtonePage.timings.paints || 0);
}

// The score 0 as every platform shows it: "#" black, "." white, from field column 314, row 392.
const SCORE_ZERO = (() => {
    const lines = fs.readFileSync(path.join(web.top, "tests", "support", "score_digits.txt"), "utf8")
        .split("\n");
    const at = lines.indexOf("0");
    return lines.slice(at + 1, at + 21);
})();

// A song of one heard note (channel 2), half a second long: a Standard MIDI File of format 0.
function oneNoteSong(note) {
    const track = [0x00, 0xC1, 0x00, 0x00, 0x91, note, 100, 0x60, 0x81, note, 0, 0x00, 0xFF, 0x2F, 0x00];
    return Buffer.from([0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                        0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, track.length, ...track]);
}

describe("the page", { skip }, () => {
    let browser;
    before(async () => { browser = await web.launch(); });
    after(async () => { await browser.close(); });

    // The painter holds the canvas on a worker of its own; a browser that cannot hand a canvas
    // over gets it on the page's own thread.
    for (const [where, init] of [["worker", null],
                                 ["page", () => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; }]]) {
        test(`loads without an error and shows the built pictures: the keyboard, the sack at rest and the score (painted on the ${where})`, async () => {
            const page = await web.open(browser, server.url, { init });
            assert.equal(await page.evaluate(() => snowtonePage.painter), where);
            const pixels = await web.fieldPixels(page);
            const keyboard = web.readBmp(path.join(web.build, "resources", "keyboard.bmp"));
            const sack = web.readBmp(path.join(web.build, "resources", "sack.bmp"));
            const differ = [];
            for (let y = 0; y < FIELD_H; ++y) {
                for (let x = 0; x < FIELD_W; ++x) {
                    let want = 0;
                    if (y >= FIELD_H - 64) {
                        want = keyboard.pixels[(y - FIELD_H + 64) * keyboard.width + x];
                        // The score stands on the keyboard, centred, as on the desktop.
                        const row = SCORE_ZERO[y - (FIELD_H - 48)];
                        if (row !== undefined && x >= 314 && x < 314 + row.length) {
                            want = row[x - 314] === "#" ? 0x000000 : 0xFFFFFF;
                        }
                    } else if (y >= FIELD_H - 128 && x < 64) {
                        want = sack.pixels[(y - FIELD_H + 128) * sack.width + x];
                    }
                    if (pixels[y * FIELD_W + x] !== want) {
                        differ.push(`(${x}, ${y})`);
                    }
                }
            }
            assert.deepEqual(differ.slice(0, 10), [], `${differ.length} pixels differ`);
            assert.equal(await page.locator("#score").getAttribute("role"), "status");
            assert.equal(await page.locator("#score").textContent(), "0");
            assert.equal(SCORE_ZERO.length, 20);
            // Idle, nothing changes and nothing more is drawn.
            const before = await frames(page);
            await page.waitForTimeout(500);
            assert.equal(await frames(page), before, "an idle field is not drawn again");
            clean(page);
            await page.close();
        });
    }

    test("menus and About by click, the game running on after About", async () => {
        const page = await web.open(browser, server.url);
        await page.getByRole("button", { name: "File", exact: true }).click();
        assert.ok(await page.getByRole("menuitem", { name: "Start", exact: true }).isVisible());
        assert.ok(await page.getByRole("menuitem", { name: "Exit", exact: true }).isVisible());
        await clickMenu(page, "Help", "About ...");
        const text = await dialogShown(page, "about");
        for (const line of ["About", "Snowtone Version 1.0", "Made by the Snowtone elves",
                            "Public-domain carols", "OK"]) {
            assert.ok(text.includes(line), `About says "${line}": ${text}`);
        }
        // About pauses the game: no frame moves under it.
        await page.waitForTimeout(300);
        const paused = await frames(page);
        await page.waitForTimeout(500);
        assert.equal(await frames(page), paused, "no frame under About");
        const paintsUnder = await paints(page);
        await page.locator("#about-ok").click();
        await dialogGone(page, "about");
        await web.waitFor("a paint after About", async () => await paints(page) > paintsUnder);
        clean(page);
        await page.close();
    });

    test("a hidden tab pauses the game as a minimized window does; shown again, it goes on", async () => {
        const page = await web.open(browser, server.url);
        const show = (hidden) => page.evaluate((h) => {
            Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
            document.dispatchEvent(new Event("visibilitychange"));
        }, hidden);
        await show(true);
        await page.waitForTimeout(300);
        const paused = await frames(page);
        const pausedPaints = await paints(page);
        await page.waitForTimeout(700);
        assert.equal(await frames(page), paused, "no frame while hidden");
        assert.equal(await paints(page), pausedPaints, "no paint while hidden");
        await show(false);
        await web.waitFor("a paint again", async () => await paints(page) > pausedPaints);
        clean(page);
        await page.close();
    });

    // The game hands the painter only the parts of each frame that changed; held still at any
    // moment, the canvas is the game's own frame, with no trace of where a sprite has been. The
    // microphone hears silence, so that nothing moves the sack while the game is held.
    test("while a song plays the canvas is the game's frame: nothing left where sprites were", async () => {
        const dir = web.tempDir();
        const silence = web.singWithTheBand([], path.join(dir, "silence.wav"), 2);
        const quiet = await web.launch({ wav: silence.wav });
        try {
            const page = await web.open(quiet, server.url, { songs: [QUICK_SONG] });
            const show = (hidden) => page.evaluate((h) => {
                Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
                document.dispatchEvent(new Event("visibilitychange"));
            }, hidden);
            await clickMenu(page, "File", "Start");
            await web.waitFor("a sprite well down the field", async () =>
                (await web.fieldPixels(page)).slice(200 * FIELD_W, 300 * FIELD_W).some((p) => p !== 0), 20000);
            let withSprites = 0;
            for (let held = 0; held < 3; ++held) {
                await show(true);
                // The last frame the game drew reaches the canvas, and then nothing more is put.
                let settled = await frames(page);
                await web.waitFor("the frames to stop", async () => {
                    await page.waitForTimeout(200);
                    const now = await frames(page);
                    const still = now === settled;
                    settled = now;
                    return still;
                });
                const shown = await web.fieldPixels(page);
                const game = await page.evaluate(() => snowtonePage.gameFrame());
                const differ = [];
                for (let i = 0; i < shown.length; ++i) {
                    if (shown[i] !== game[i]) {
                        differ.push(`(${i % FIELD_W}, ${Math.floor(i / FIELD_W)})`);
                    }
                }
                assert.deepEqual(differ.slice(0, 10), [], `held ${held}: ${differ.length} pixels differ`);
                // Below the words and above the sack.
                withSprites += game.slice(64 * FIELD_W, (FIELD_H - 128) * FIELD_W).some((p) => p !== 0) ? 1 : 0;
                await show(false);
                await page.waitForTimeout(400 + 300 * held);
            }
            assert.ok(withSprites > 0, "sprites on the field when it was held");
            clean(page);
        } finally {
            await quiet.close();
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    test("the accelerators: Alt+H, Alt+? and Alt+/ for About, Alt+F then x for Exit", async () => {
        const page = await web.open(browser, server.url);
        for (const keys of ["Alt+?", "Alt+/"]) {
            await page.keyboard.press(keys);
            await dialogShown(page, "about");
            await page.keyboard.press(keys === "Alt+?" ? "Enter" : "Escape");
            await dialogGone(page, "about");
        }
        await page.keyboard.press("Alt+h");
        assert.ok(await page.getByRole("menuitem", { name: "About ...", exact: true }).isVisible());
        await page.keyboard.press("a");
        await dialogShown(page, "about");
        await page.keyboard.press("Enter");
        await dialogGone(page, "about");
        await page.keyboard.press("Alt+f");
        assert.ok(await page.getByRole("menuitem", { name: "Exit", exact: true }).isVisible());
        await page.keyboard.press("x");
        await page.waitForSelector("#ended:not([hidden])", { timeout: web.TIMEOUT });
        assert.match(await page.locator("#ended").innerText(), /The game has ended/);
        assert.ok(await page.getByRole("button", { name: "Play again" }).isVisible());
        clean(page);
        await page.close();
    });

    test("File > Start with no songs says so in an error box; a bad song of the player's plays nothing", async () => {
        const page = await web.open(browser, server.url, { songs: [] });
        await clickMenu(page, "File", "Start");
        const text = await dialogShown(page, "error");
        assert.ok(text.includes("Snowtone Error!") && text.includes("Unable to load midi files."), text);
        await page.locator("#error-ok").click();
        await dialogGone(page, "error");
        assert.ok(await startEnabled(page));

        await page.locator("#song-picker").setInputFiles(
            { name: "broken.mid", mimeType: "audio/midi", buffer: Buffer.from("MThd not really") });
        await page.waitForFunction(() => document.getElementById("song-list").textContent.includes("broken.mid"));
        await page.keyboard.press("Alt+f");
        await page.keyboard.press("s");
        // An unreadable song is passed over: no box, no note, Start offered again.
        await page.waitForTimeout(1000);
        assert.equal(await page.evaluate(() => document.getElementById("error").open), false);
        assert.equal(await page.evaluate(() => snowtonePage.timings.firstNote), null);
        assert.ok(await startEnabled(page));
        clean(page);
        await page.close();
    });

    test("the player's own songs, picked or dropped, play in the order they came", async () => {
        const page = await web.open(browser, server.url, { songs: [] });
        await page.locator("#song-picker").setInputFiles(
            { name: "b.mid", mimeType: "audio/midi", buffer: oneNoteSong(100) });
        // Dropped on the page, as from a file manager.
        const bytes = [...oneNoteSong(101)];
        await page.evaluate((b) => {
            const data = new DataTransfer();
            data.items.add(new File([new Uint8Array(b)], "a.mid", { type: "audio/midi" }));
            document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true }));
        }, bytes);
        await page.waitForFunction(() => document.getElementById("song-list").textContent.includes("a.mid"));
        // The status line names what plays, where it stands among the songs, and its end; every
        // text it shows is kept as it comes, for a short song's may stand only a moment.
        await page.evaluate(() => {
            const status = document.getElementById("status");
            globalThis.statusSaid = [];
            new MutationObserver(() => statusSaid.push(status.textContent))
                .observe(status, { childList: true, characterData: true, subtree: true });
        });
        for (const [note, says] of [[100, "Playing: b, 1 of 2"], [101, "Playing: a, 2 of 2"],
                                    [100, "Playing: b, 1 of 2"]]) {
            await clickMenu(page, "File", "Start");
            await web.waitFor(`note ${note}`, () => page.evaluate(() => snowtonePage.timings.firstNoteNumber));
            assert.equal(await page.evaluate(() => snowtonePage.timings.firstNoteNumber), note);
            await web.waitFor("the song's end", () => startEnabled(page));
            assert.equal(await page.locator("#status").textContent(), says.replace(/^Playing: (\w+).*/, "$1 has ended: File > Start plays the next song."));
            const said = await page.evaluate(() => statusSaid.splice(0));
            assert.ok(said.includes(says), `"${says}" among ${JSON.stringify(said)}`);
        }
        clean(page);
        await page.close();
    });

    test("the hint says that every voice plays in its own octave", async () => {
        const page = await web.open(browser, server.url, { songs: [QUICK_SONG] });
        const hint = await page.locator(".hint").textContent();
        assert.match(hint, /Every voice plays in its own octave/);
        assert.match(hint, /finds your register/);
        assert.doesNotMatch(hint, /octave down/);
        await clickMenu(page, "File", "Start");
        await web.waitFor("the status line", async () =>
            (await page.locator("#status").textContent()) === "Playing: We Wish You A Merry Christmas, 1 of 1");
        clean(page);
        await page.close();
    });
});

describe("any upload", { skip }, () => {
    test("a song too big is left out with a line saying so; songs with 300-byte names play; the game paints on", async () => {
        const browser = await web.launch();
        try {
            const page = await web.open(browser, server.url, { songs: [] });
            const huge = Buffer.alloc(16 * 1024 * 1024);
            oneNoteSong(99).copy(huge);
            const paintsBefore = await paints(page);
            await page.locator("#song-picker").setInputFiles({ name: "huge.mid", mimeType: "audio/midi", buffer: huge });
            await page.waitForFunction(() => document.getElementById("song-list").textContent.includes("huge.mid"));
            assert.match(await page.locator("#song-list").innerText(), /huge\.mid: larger than 4 MB, too big for a song; left out/);
            const names = [`${"ジングルベル".repeat(16)}あ.mid`, `${"jingle-bells-".repeat(22)}ab.mid`];
            for (const name of names) {
                assert.ok(Buffer.byteLength(name) >= 290 && Buffer.byteLength(name) <= 310, `${Buffer.byteLength(name)} bytes`);
            }
            await page.locator("#song-picker").setInputFiles(names.map((name, i) =>
                ({ name, mimeType: "audio/midi", buffer: oneNoteSong(100 + i) })));
            await page.waitForFunction((n) => document.getElementById("song-list").textContent.includes(n), names[1]);
            for (const note of [100, 101, 100]) {
                await clickMenu(page, "File", "Start");
                await web.waitFor(`note ${note}`, () => page.evaluate(() => snowtonePage.timings.firstNoteNumber));
                assert.equal(await page.evaluate(() => snowtonePage.timings.firstNoteNumber), note);
                await web.waitFor("the song's end", () => startEnabled(page));
            }
            // The game painted on while each song played.
            await web.waitFor("paints throughout", async () => await paints(page) > paintsBefore + 10);
            assert.equal(await page.evaluate(() => document.getElementById("error").open), false);
            clean(page);
        } finally {
            await browser.close();
        }
    });
});

describe("a host that sends no isolation headers", { skip }, () => {
    test("the page reloads itself under its service worker and plays", async () => {
        const plain = await web.serve(web.site, { isolation: false });
        const browser = await web.launch();
        try {
            const page = await web.open(browser, plain.url, { songs: [QUICK_SONG] });
            assert.equal(await page.evaluate(() => crossOriginIsolated), true);
            await clickMenu(page, "File", "Start");
            await web.waitFor("the band", async () => await page.evaluate(() => snowtonePage.bandLevel()) > 0.005);
            clean(page);
        } finally {
            await browser.close();
            await plain.stop();
        }
    });
});

describe("offline", { skip }, () => {
    test("after a first visit the page loads and plays with its server stopped; it can be installed", async () => {
        const own = await web.serve();
        const browser = await web.launch();
        const shots = process.env.SNOWTONE_WEB_SHOTS;
        try {
            const page = await web.open(browser, own.url, { songs: null });
            const manifest = await page.evaluate(async () => {
                const link = document.querySelector("link[rel=manifest]");
                return (await fetch(link.href)).json();
            });
            assert.equal(manifest.name, "Snowtone");
            assert.ok(manifest.icons.some((i) => i.sizes === "192x192"), JSON.stringify(manifest.icons));
            // The worker has kept the site once it is active and serves the page.
            await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null &&
                                                   navigator.serviceWorker.controller !== null,
                                       null, { timeout: web.TIMEOUT });
            await own.stop();
            await page.reload();
            await web.ready(page);
            assert.equal(await page.evaluate(() => crossOriginIsolated), true);
            await clickMenu(page, "File", "Start");
            await web.waitFor("the band", async () => await page.evaluate(() => snowtonePage.bandLevel()) > 0.005);
            const bundled = JSON.parse(fs.readFileSync(path.join(web.site, "songs", "songs.json"), "utf8"));
            assert.match(await page.locator("#status").textContent(), new RegExp(`^Playing: .+, 1 of ${bundled.length}$`));
            if (shots) {
                await web.waitFor("a falling sprite", async () =>
                    (await web.fieldPixels(page)).slice(64 * FIELD_W, 200 * FIELD_W).some((p) => p !== 0), 20000);
                await page.screenshot({ path: path.join(shots, "offline.png"), fullPage: true });
            }
            clean(page);
        } finally {
            await browser.close();
            await own.stop();
        }
    });
});

// How far from its moment each of the band's messages reaches the synthesizer, in ms, against
// the song's own timeline (songcheck's played ms from the moment the song opened the band): the
// median and the 95th percentile of the error, and the error of the last message.
function bandTiming(log, events) {
    const sent = events.filter((e) => !e.melody && e.status >= 0x80 && e.status < 0xF0);
    const opened = log.find((e) => e.reset).dueMs;
    const played = log.filter((e) => !e.reset);
    assert.equal(played.length, sent.length, "every message of the song reached the synthesizer");
    const errors = played.map((e, i) => {
        assert.equal(e.message & 0xFF, sent[i].status, `message ${i} in its order`);
        return e.playedMs - opened - sent[i].playedMs;
    });
    const sizes = errors.map(Math.abs).sort((a, b) => a - b);
    return { median: sizes[Math.floor(sizes.length / 2)], p95: sizes[Math.floor(sizes.length * 0.95)],
             last: errors[errors.length - 1], count: errors.length };
}

describe("a whole song", { skip }, () => {
    test("sung with the band through the fake microphone: nine in ten caught, the band in time", async () => {
        const dir = web.tempDir();
        const events = web.songEvents(path.join(web.site, "songs", QUICK_SONG));
        const voice = web.singWithTheBand(events, path.join(dir, "voice.wav"));
        const browser = await web.launch({ wav: voice.wav });
        try {
            await singWholeSong(browser, voice, events);
        } finally {
            await browser.close();
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    test("with the microphone refused: the song plays, the sack stays, the page says how to allow it", async () => {
        const browser = await web.launch({ deny: true });
        try {
            await playUnsteered(browser);
        } finally {
            await browser.close();
        }
    });

    test("with the browser's question never answered: frames go on, then the song plays unsteered", async () => {
        const browser = await web.launch();
        try {
            const page = await web.open(browser, server.url, { songs: [QUICK_SONG], unanswered: true });
            await clickMenu(page, "File", "Start");
            await web.waitFor("the note on the page",
                              () => page.locator("#microphone").isVisible());
            assert.match(await page.locator("#microphone").innerText(), /answer the browser's question/);
            const waiting = await paints(page);
            await web.waitFor("frames while the game waits", async () => await paints(page) > waiting + 10);
            const text = await dialogShown(page, "error");
            assert.ok(text.includes("Could not open wave in device."), text);
            assert.match(await page.locator("#microphone").innerText(), /had no answer/);
            await page.keyboard.press("Enter");
            await dialogGone(page, "error");
            await web.waitFor("the band", async () => await page.evaluate(() => snowtonePage.bandLevel()) > 0.005);
            clean(page);
        } finally {
            await browser.close();
        }
    });
});

async function singWholeSong(browser, voice, events) {
    const page = await web.open(browser, server.url, { songs: [QUICK_SONG] });
    const load = await page.evaluate(() => snowtonePage.timings.firstFrame);
    await page.evaluate(() => { snowtonePage.band.log = []; });

    await clickMenu(page, "File", "Start");
    const cpuFrom = web.childCpuSeconds([server.pid]);
    const playFrom = Date.now();
    let loudest = 0;
    await web.waitFor("the song's end", async () => {
        loudest = Math.max(loudest, await page.evaluate(() => snowtonePage.bandLevel()));
        return !(await page.evaluate(() => document.getElementById("error").open)) &&
               Date.now() - playFrom > 5000 && await startEnabled(page);
    }, (voice.seconds + 60) * 1000);
    const cpu = (web.childCpuSeconds([server.pid]) - cpuFrom) / ((Date.now() - playFrom) / 1000);
    const granted = await page.evaluate(() => {
        const { echoCancellation, noiseSuppression, autoGainControl, sampleRate, channelCount } =
            snowtonePage.microphoneSettings || {};
        return { echoCancellation, noiseSuppression, autoGainControl, sampleRate, channelCount };
    });
    const timing = bandTiming(await page.evaluate(() => snowtonePage.band.log), events);
    // The last sprites finish their fall.
    await page.waitForTimeout(3500);
    const score = Number(await page.locator("#score").textContent());
    const t = await page.evaluate(() => snowtonePage.timings);
    console.log(`${QUICK_SONG} in the page: ${score} of ${voice.drops} caught ` +
                `(${(100 * score / voice.drops).toFixed(1)}%); first frame ${load.toFixed(0)} ms ` +
                `after the page's start; Start to the first note heard ` +
                `${(t.firstSound - t.start).toFixed(0)} ms (sent ${(t.firstNote - t.start).toFixed(0)} ms); ` +
                `browser CPU while playing ${(100 * cpu).toFixed(0)}% of a core; loudest band ${loudest.toFixed(3)}`);
    console.log(`the band in the page, ${timing.count} messages: median ${timing.median.toFixed(1)} ms, ` +
                `95% within ${timing.p95.toFixed(1)} ms, the last ${timing.last.toFixed(1)} ms from its time`);
    console.log(`the microphone the browser granted: ${JSON.stringify(granted)}`);
    // The band plays through the same room; a suppressor would eat the sustained sung notes.
    assert.equal(granted.echoCancellation, true);
    assert.equal(granted.noiseSuppression, false);
    assert.ok(loudest > 0.01, `the band is heard (level ${loudest})`);
    assert.ok(score >= CATCH_RATE * voice.drops && score <= voice.drops,
              `${score} of ${voice.drops} caught`);

    // The next game, left in the middle with the microphone open: everything stops.
    await clickMenu(page, "File", "Start");
    await web.waitFor("the microphone", () => page.evaluate(() => snowtonePage.microphoneOpen()));
    await page.waitForTimeout(1500);
    await page.keyboard.press("Alt+f");
    await page.keyboard.press("x");
    await page.waitForSelector("#ended:not([hidden])", { timeout: web.TIMEOUT });
    assert.equal(await page.evaluate(() => snowtonePage.microphoneOpen()), false);
    clean(page);
}

async function playUnsteered(browser) {
    const page = await web.open(browser, server.url, { songs: [QUICK_SONG] });
    await clickMenu(page, "File", "Start");
    const text = await dialogShown(page, "error");
    assert.ok(text.includes("Could not open wave in device."), text);
    assert.match(await page.locator("#microphone").innerText(), /allow the microphone/);
    await page.keyboard.press("Enter");
    await dialogGone(page, "error");
    await web.waitFor("the band", async () => await page.evaluate(() => snowtonePage.bandLevel()) > 0.005);
    // Sprites fall, and the sack stands in its first lane.
    await web.waitFor("a falling sprite", async () => {
        const pixels = await web.fieldPixels(page);
        return pixels.slice(0, 64 * FIELD_W).some((p) => p !== 0);
    }, 20000);
    const pixels = await web.fieldPixels(page);
    const sack = web.readBmp(path.join(web.build, "resources", "sack.bmp"));
    const y0 = FIELD_H - 128;
    let same = true;
    for (let y = 0; y < 64; ++y) {
        for (let x = 0; x < 64; ++x) {
            same &&= (pixels[(y0 + y) * FIELD_W + x] & sack.pixels[y * 64 + x]) === sack.pixels[y * 64 + x];
        }
    }
    assert.ok(same, "the sack stays at the left");
    assert.equal(await page.evaluate(() => snowtonePage.microphoneOpen()), false);
    await page.keyboard.press("Alt+f");
    await page.keyboard.press("x");
    await page.waitForSelector("#ended:not([hidden])", { timeout: web.TIMEOUT });
    clean(page);
}
