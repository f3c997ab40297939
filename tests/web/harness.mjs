// What the page's tests share: the built site served by the project's own server on a free port,
// headless Chromium driven by playwright-core, and the test's own temporary folder. Everything
// started here is stopped here, by its own handle.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const top = path.resolve(here, "..", "..");
export const build = process.env.SNOWTONE_WEB_BUILD || path.join(top, "build-web");
// playwright-core as the build installed it from package-lock.json.
const { chromium } = createRequire(path.join(build, "npm", "package.json"))("playwright-core");
export const site = path.join(build, "site");
export const tools = process.env.SNOWTONE_HOST_TOOLS || path.join(build, "host", "tools");
export const TIMEOUT = 30000;

// Chromium from the setting, else from the PATH; null when there is none.
export function findChromium() {
    const candidates = [process.env.SNOWTONE_CHROMIUM, "chromium", "chromium-browser"];
    for (const name of candidates.filter(Boolean)) {
        if (name.includes("/")) {
            if (fs.existsSync(name)) {
                return name;
            }
            continue;
        }
        for (const dir of (process.env.PATH || "").split(":")) {
            const full = path.join(dir, name);
            if (fs.existsSync(full)) {
                return full;
            }
        }
    }
    return null;
}

export function tempDir() {
    return fs.mkdtempSync(path.join(os.tmpdir(), "snowtone-web-"));
}

// The project's server on a port of its own, serving `dir`; resolves to { url, pid, stop }.
// With `isolation` false it sends no isolation headers, as a plain static host.
export function serve(dir = site, { isolation = true } = {}) {
    const server = spawn("python3", [path.join(top, "platform", "web", "serve.py"), "--port", "0",
                                     "--quiet", "--dir", dir,
                                     ...(isolation ? [] : ["--no-isolation"])],
                         { stdio: ["ignore", "pipe", "inherit"] });
    return new Promise((resolve, reject) => {
        let said = "";
        const timer = setTimeout(() => reject(new Error("the server did not start")), TIMEOUT);
        server.on("exit", (code) => reject(new Error(`the server ended (${code})`)));
        server.stdout.on("data", (data) => {
            said += data;
            const found = said.match(/http:\/\/\S+\//);
            if (found) {
                clearTimeout(timer);
                resolve({
                    url: found[0],
                    pid: server.pid,
                    stop: () => new Promise((done) => {
                        if (server.exitCode !== null || server.signalCode !== null) {
                            done();
                            return;
                        }
                        server.once("exit", done);
                        server.kill("SIGTERM");
                    }),
                });
            }
        });
    });
}

// Headless Chromium, sound on, the network closed; a fake microphone that hears `wav` when given,
// and, with `deny`, a browser that refuses the microphone.
export async function launch({ wav = null, deny = false } = {}) {
    const args = ["--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--no-first-run", "--disable-quic",
                  "--use-fake-device-for-media-stream", "--autoplay-policy=user-gesture-required"];
    args.push(deny ? "--deny-permission-prompts" : "--use-fake-ui-for-media-stream");
    if (wav) {
        args.push(`--use-file-for-fake-audio-capture=${wav}`);
    }
    return chromium.launch({
        executablePath: findChromium(),
        headless: true,
        ignoreDefaultArgs: ["--mute-audio"],
        args,
    });
}

// A new page on the site, its console watched: resolves once the band is ready to play.
// `songs` replaces the bundled list; with `unanswered`, the browser's question about the
// microphone is never answered; `init` runs in the page before its own scripts.
export async function open(browser, url, { songs = null, unanswered = false, init = null } = {}) {
    const page = await browser.newPage();
    page.problems = [];
    page.on("console", (m) => {
        if (m.type() === "error") {
            page.problems.push(`console: ${m.text()}`);
        }
    });
    page.on("pageerror", (e) => page.problems.push(`page error: ${e.message}`));
    if (unanswered) {
        await page.addInitScript(() => {
            navigator.mediaDevices.getUserMedia = () => new Promise(() => {});
        });
    }
    if (init) {
        await page.addInitScript(init);
    }
    if (songs !== null) {
        await page.route("**/songs/songs.json", (route) => route.fulfill({ json: songs }));
    }
    await page.goto(url);
    await ready(page);
    return page;
}

// Resolves once the page's band is ready to play and its first frame is shown.
export async function ready(page) {
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Ready"),
                               null, { timeout: TIMEOUT });
    await page.waitForFunction(() => globalThis.snowtonePage && snowtonePage.timings.firstFrame !== null,
                               null, { timeout: TIMEOUT });
}

// The field's pixels as 0xRRGGBB numbers, row by row.
export async function fieldPixels(page) {
    const bytes = await page.evaluate(async () => Array.from(await snowtonePage.fieldPixels()));
    const pixels = new Uint32Array(bytes.length / 4);
    for (let i = 0; i < pixels.length; ++i) {
        pixels[i] = bytes[4 * i] << 16 | bytes[4 * i + 1] << 8 | bytes[4 * i + 2];
    }
    return pixels;
}

// A BMP file of the build (1, 4 or 8 bits with a palette) as { width, height, pixels }.
export function readBmp(file) {
    const b = fs.readFileSync(file);
    const offset = b.readUInt32LE(10), info = b.readUInt32LE(14);
    const width = b.readInt32LE(18), height = b.readInt32LE(22), bits = b.readUInt16LE(28);
    const colours = b.readUInt32LE(46) || 1 << bits;
    const palette = [];
    for (let i = 0; i < colours; ++i) {
        const at = 14 + info + 4 * i;
        palette.push(b[at + 2] << 16 | b[at + 1] << 8 | b[at]);
    }
    const rowBytes = Math.floor((width * bits + 31) / 32) * 4;
    const pixels = new Uint32Array(width * height);
    for (let y = 0; y < height; ++y) {
        const row = offset + rowBytes * (height - 1 - y);
        for (let x = 0; x < width; ++x) {
            const bit = x * bits;
            const index = b[row + (bit >> 3)] >> (8 - bits - bit % 8) & (1 << bits) - 1;
            pixels[y * width + x] = palette[index];
        }
    }
    return { width, height, pixels };
}

// Polls `check` until it gives a true value; `what` names it in the failure.
export async function waitFor(what, check, timeout = TIMEOUT) {
    const end = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) {
            return value;
        }
        if (Date.now() > end) {
            throw new Error(`timed out waiting for ${what}`);
        }
        await new Promise((r) => setTimeout(r, 100));
    }
}

// The seconds of CPU used so far by the processes this test program started (the browser and
// all of its helpers), but for those under the pids in `leaveOut` (the server).
export function childCpuSeconds(leaveOut = []) {
    const children = new Map();
    for (const name of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
        try {
            const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
            const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
            const parent = Number(fields[1]);
            if (!children.has(parent)) {
                children.set(parent, []);
            }
            children.get(parent).push({ pid: Number(name), ticks: Number(fields[11]) + Number(fields[12]) });
        } catch {
            // gone meanwhile
        }
    }
    let ticks = 0;
    const walk = (pid) => {
        for (const child of children.get(pid) || []) {
            if (!leaveOut.includes(child.pid)) {
                ticks += child.ticks;
                walk(child.pid);
            }
        }
    };
    walk(process.pid);
    return ticks / 100;  // USER_HZ
}

// The seconds of CPU used so far by each thread of the processes this test program started, but
// for those under the pids in `leaveOut`: a Map from "process/thread id" to { name, seconds }, the
// name as "process type: thread name" (the browser's helpers say their type on their command line).
export function childThreadCpu(leaveOut = []) {
    const children = new Map();
    for (const name of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
        try {
            const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
            const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            children.set(parent, [...(children.get(parent) || []), Number(name)]);
        } catch {
            // gone meanwhile
        }
    }
    const threads = new Map();
    const walk = (pid) => {
        for (const child of (children.get(pid) || []).filter((c) => !leaveOut.includes(c))) {
            try {
                const line = fs.readFileSync(`/proc/${child}/cmdline`, "utf8");
                const sub = line.match(/--utility-sub-type=([\w.]+)/);
                const type = sub ? sub[1].split(".").pop() : (line.match(/--type=([a-z-]+)/) || [null, "browser"])[1];
                for (const task of fs.readdirSync(`/proc/${child}/task`)) {
                    const stat = fs.readFileSync(`/proc/${child}/task/${task}/stat`, "utf8");
                    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
                    threads.set(`${child}/${task}`, {
                        name: `${type}: ${stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"))}`,
                        seconds: (Number(fields[11]) + Number(fields[12])) / 100,
                    });
                }
            } catch {
                // gone meanwhile
            }
            walk(child);
        }
    };
    walk(process.pid);
    return threads;
}

// Raw 16-bit mono samples at 8000 Hz as a WAV file.
export function writeWav(raw, wav) {
    const data = fs.readFileSync(raw);
    const header = Buffer.alloc(44);
    header.write("RIFF", 0);
    header.writeUInt32LE(36 + data.length, 4);
    header.write("WAVEfmt ", 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(1, 22);
    header.writeUInt32LE(8000, 24);
    header.writeUInt32LE(16000, 28);
    header.writeUInt16LE(2, 32);
    header.writeUInt16LE(16, 34);
    header.write("data", 36);
    header.writeUInt32LE(data.length, 40);
    fs.writeFileSync(wav, Buffer.concat([header, data]));
}

// A song's events as the game plays them (songcheck --events): { status, data1, data2, melody,
// playedMs } for each event line.
export function songEvents(song) {
    const text = execFileSync(path.join(tools, "songcheck", "songcheck"), ["--events", song]).toString();
    const events = [];
    for (const line of text.split("\n")) {
        const f = line.trim().split(/\s+/);
        if (f.length !== 6 || f[0] === "load") {
            continue;
        }
        events.push({ status: parseInt(f[1], 16), data1: parseInt(f[2], 16), data2: parseInt(f[3], 16),
                      melody: f[4] === "1", playedMs: Number(f[5]) });
    }
    return events;
}

// How far the bundled songs' melody is written ahead of the band.
export const MELODY_LEAD_MS = 2275;
const SPRITE_EXIT_MS = (440 + 64 - 64) / 150 * 1000;  // from the spawn until it has left the band

// The pitch a low voice sings for a melody note: the key under its lane, C#3 up to E4; a note
// outside the keys falls in the leftmost lane, below them.
function pitchOfNote(note) {
    return note >= 51 && note <= 66 ? 440 * 2 ** ((note - 51 + 49 - 69) / 12) : 127;
}

// A singer who sings with the band, as a player does: each melody note from the moment the band
// plays it (its sprite's drop plus the lead) until the next note, a pure tone, as 16-bit mono at
// 8000 Hz from the moment of File > Start. Returns the WAV file, the drops and the length.
export function singWithTheBand(events, wav, extraS = 1) {
    const RATE = 8000, PEAK = 9000, EDGE = 0.03 * RATE;
    const drops = events.filter((e) => e.melody && e.data2 !== 0);
    const notes = [];
    drops.forEach((d, i) => {
        const start = (d.playedMs + MELODY_LEAD_MS) / 1000;
        const end = i + 1 < drops.length ? (drops[i + 1].playedMs + MELODY_LEAD_MS) / 1000
                                         : (d.playedMs + SPRITE_EXIT_MS) / 1000;
        const hz = pitchOfNote(d.data1);
        const last = notes[notes.length - 1];
        if (last && last.hz === hz) {
            last.end = end;  // the same key again: one held note
        } else {
            notes.push({ start, end, hz });
        }
    });
    const seconds = (notes.length ? notes[notes.length - 1].end : 0) + extraS;
    const samples = new Int16Array(Math.ceil(seconds * RATE));
    for (const n of notes) {
        const from = Math.round(n.start * RATE), to = Math.min(samples.length, Math.round(n.end * RATE));
        let phase = 0;
        for (let i = from; i < to; ++i) {
            const edge = Math.min(1, (i - from) / EDGE, (to - i) / EDGE);
            samples[i] = Math.round(PEAK * edge * Math.sin(phase));
            phase += 2 * Math.PI * n.hz / RATE;
        }
    }
    const raw = `${wav}.raw`;
    fs.writeFileSync(raw, Buffer.from(samples.buffer));
    writeWav(raw, wav);
    fs.rmSync(raw);
    return { wav, drops: drops.length, seconds };
}
