// What the page costs against what its job costs: the browser's share of a core with the game's
// page idle and playing a bundled song, beside a bare page that plays the same song through the
// same synthesizer and SoundFont and draws nothing (and the same again holding a microphone as
// the game does, and with a microphone and a moving square), and where the time goes while each
// plays.
// Run by scripts/web-cpu; not a test.
//
//   node tests/web/web_cpu.mjs [SECONDS] [SONG]
import fs from "node:fs";
import path from "node:path";

import * as web from "./harness.mjs";

const seconds = Number(process.argv[2] || 10);
const song = process.argv[3] || "jingle_bells.mid";

// The bare page: the song's messages, as the game sends them (the melody channel silent), all
// handed to the synthesizer at once, each to play at its moment on the audio clock.
const BARE = `<!doctype html><meta charset="utf-8"><title>bare</title>
<script type="importmap">{ "imports": { "spessasynth_lib": "./lib/spessasynth_lib.js",
  "spessasynth_core": "./lib/spessasynth_core.js", "stb-vorbis": "./lib/stb-vorbis.js" } }</script>
<script type="module">
import { WorkletSynthesizer } from "spessasynth_lib";
const audio = new AudioContext({ latencyHint: "interactive" });
globalThis.bare = { playing: false };
await audio.audioWorklet.addModule("lib/spessasynth_processor.min.js");
const synth = new WorkletSynthesizer(audio);
synth.connect(audio.destination);
await synth.soundBankManager.addSoundBank(await (await fetch("soundfont.sf2")).arrayBuffer(), "main");
await synth.isReady;
bare.ready = true;
const DATA_BYTES = [2, 2, 2, 2, 1, 1, 2];
bare.play = async (events, microphone, animate) => {
    await audio.resume();
    if (animate) {
        // The least a page that moves anything does: one square on a canvas the game's size,
        // moved a little at every frame the display shows, drawn by a worker as the game's are.
        const canvas = document.body.appendChild(document.createElement("canvas"));
        canvas.width = 640;
        canvas.height = 440;
        const offscreen = canvas.transferControlToOffscreen();
        new Worker("square_worker.js").postMessage(offscreen, [offscreen]);
    }
    if (microphone) {
        // What any singing page needs besides: the microphone, asked for as the game asks, its
        // samples taken on the audio thread and let go.
        const stream = await navigator.mediaDevices.getUserMedia({
            audio: { echoCancellation: true, noiseSuppression: false, autoGainControl: false,
                     channelCount: 1 },
        });
        await audio.audioWorklet.addModule("sink_worklet.js");
        audio.createMediaStreamSource(stream).connect(new AudioWorkletNode(audio, "sink"));
    }
    const start = audio.currentTime + 0.1;
    for (const [bytes, ms] of events) {
        synth.sendMessage(bytes.slice(0, 1 + DATA_BYTES[(bytes[0] >> 4) - 8]), 0, { time: start + ms / 1000 });
    }
    bare.playing = true;
};
</script>`;

function bareSite(dir) {
    fs.writeFileSync(path.join(dir, "index.html"), BARE);
    fs.writeFileSync(path.join(dir, "square_worker.js"), `onmessage = (e) => {
    const g = e.data.getContext("2d", { alpha: false });
    let y = 0;
    const frame = () => {
        g.fillStyle = "#000";
        g.fillRect(300, y, 32, 32);
        y = (y + 3) % 408;
        g.fillStyle = "#c00";
        g.fillRect(300, y, 32, 32);
        requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
};`);
    fs.writeFileSync(path.join(dir, "sink_worklet.js"),
                     'registerProcessor("sink", class extends AudioWorkletProcessor { process() { return true; } });');
    fs.symlinkSync(path.join(web.site, "lib"), path.join(dir, "lib"));
    fs.symlinkSync(path.join(web.site, "soundfont.sf2"), path.join(dir, "soundfont.sf2"));
}

// The share of a core over `seconds`; with `threads`, also each thread's, largest first, those
// of a name (the workers, the helpers' threads) summed.
async function share(server, threads = null) {
    const from = web.childCpuSeconds([server.pid]);
    const each = web.childThreadCpu([server.pid]);
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const total = 100 * (web.childCpuSeconds([server.pid]) - from) / seconds;
    if (threads) {
        const byName = new Map();
        for (const [id, t] of web.childThreadCpu([server.pid])) {
            const used = 100 * (t.seconds - (each.get(id)?.seconds || 0)) / seconds;
            const name = t.name.replace(/\d+$/, "");
            byName.set(name, (byName.get(name) || 0) + used);
        }
        threads.push(...[...byName].filter(([, used]) => used >= 0.5).sort((a, b) => b[1] - a[1]));
    }
    return total;
}

const dir = web.tempDir();
const game = await web.serve();
let bare = null;
const rows = [];
const pageThreads = [], bareThreads = [];
try {
    bareSite(dir);
    bare = await web.serve(dir);
    {
        const browser = await web.launch();
        try {
            const page = await web.open(browser, game.url, { songs: [song] });
            await new Promise((r) => setTimeout(r, 2000));
            rows.push(["page, idle", await share(game)]);
            await page.getByRole("button", { name: "File", exact: true }).click();
            await page.getByRole("menuitem", { name: "Start", exact: true }).click();
            await web.waitFor("the band", async () => await page.evaluate(() => snowtonePage.bandLevel()) > 0.005);
            rows.push(["page, playing", await share(game, pageThreads)]);
        } finally {
            await browser.close();
        }
    }
    for (const [microphone, animate] of [[false, false], [true, false], [true, true]]) {
        const browser = await web.launch();
        try {
            const page = await browser.newPage();
            await page.goto(bare.url);
            await page.waitForFunction(() => globalThis.bare && bare.ready, null, { timeout: web.TIMEOUT });
            await new Promise((r) => setTimeout(r, 2000));
            if (!microphone && !animate) {
                rows.push(["bare page, idle", await share(bare)]);
            }
            await page.mouse.click(10, 10);
            const events = web.songEvents(path.join(web.site, "songs", song))
                .filter((e) => !e.melody && e.status >= 0x80 && e.status < 0xF0)
                .map((e) => [[e.status, e.data1, e.data2], e.playedMs]);
            await page.evaluate(([list, mic, moving]) => bare.play(list, mic, moving),
                                [events, microphone, animate]);
            await new Promise((r) => setTimeout(r, 2000));
            const name = animate ? "bare, mic, a square" : microphone ? "bare page with mic" : "bare page, playing";
            rows.push([name, await share(bare, microphone ? null : bareThreads)]);
        } finally {
            await browser.close();
        }
    }
} finally {
    await game.stop();
    if (bare) {
        await bare.stop();
    }
    fs.rmSync(dir, { recursive: true, force: true });
}
const of = (name) => rows.find((r) => r[0] === name)[1];
for (const [name, value] of rows) {
    console.log(`${name.padEnd(20)} ${value.toFixed(1).padStart(6)}% of a core`);
}
for (const [title, threads] of [["the page playing", pageThreads], ["the bare page playing", bareThreads]]) {
    console.log(`${title}, by thread (process type: thread name; 0.5% and more):`);
    for (const [name, used] of threads) {
        console.log(`  ${used.toFixed(1).padStart(5)}%  ${name}`);
    }
}
console.log(`page against the bare page: idle ${(of("page, idle") / of("bare page, idle")).toFixed(2)}x, ` +
            `playing ${(of("page, playing") / of("bare page, playing")).toFixed(2)}x; ` +
            `playing against the bare page with a microphone ${(of("page, playing") / of("bare page with mic")).toFixed(2)}x; ` +
            `the bare page with a microphone and a moving square against the bare page ${(of("bare, mic, a square") / of("bare page, playing")).toFixed(2)}x`);
