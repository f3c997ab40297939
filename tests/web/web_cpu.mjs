// What the page costs against what its job costs: the browser's share of a core with the game's
// page idle and playing a bundled song, beside a bare page that plays the same song through the
// same synthesizer and SoundFont and draws nothing. Run by scripts/web-cpu; not a test.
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
bare.play = async (events) => {
    await audio.resume();
    const start = audio.currentTime + 0.1;
    for (const [bytes, ms] of events) {
        synth.sendMessage(bytes.slice(0, 1 + DATA_BYTES[(bytes[0] >> 4) - 8]), 0, { time: start + ms / 1000 });
    }
    bare.playing = true;
};
</script>`;

function bareSite(dir) {
    fs.writeFileSync(path.join(dir, "index.html"), BARE);
    fs.symlinkSync(path.join(web.site, "lib"), path.join(dir, "lib"));
    fs.symlinkSync(path.join(web.site, "soundfont.sf2"), path.join(dir, "soundfont.sf2"));
}

async function share(server) {
    const from = web.childCpuSeconds([server.pid]);
    await new Promise((r) => setTimeout(r, seconds * 1000));
    return 100 * (web.childCpuSeconds([server.pid]) - from) / seconds;
}

const dir = web.tempDir();
const game = await web.serve();
let bare = null;
const rows = [];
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
            rows.push(["page, playing", await share(game)]);
        } finally {
            await browser.close();
        }
    }
    {
        const browser = await web.launch();
        try {
            const page = await browser.newPage();
            await page.goto(bare.url);
            await page.waitForFunction(() => globalThis.bare && bare.ready, null, { timeout: web.TIMEOUT });
            await new Promise((r) => setTimeout(r, 2000));
            rows.push(["bare page, idle", await share(bare)]);
            await page.mouse.click(10, 10);
            const events = web.songEvents(path.join(web.site, "songs", song))
                .filter((e) => !e.melody && e.status >= 0x80 && e.status < 0xF0)
                .map((e) => [[e.status, e.data1, e.data2], e.playedMs]);
            await page.evaluate((list) => bare.play(list), events);
            await new Promise((r) => setTimeout(r, 2000));
            rows.push(["bare page, playing", await share(bare)]);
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
console.log(`page against the bare page: idle ${(of("page, idle") / of("bare page, idle")).toFixed(2)}x, ` +
            `playing ${(of("page, playing") / of("bare page, playing")).toFixed(2)}x`);
