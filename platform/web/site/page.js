// The page's side of Snowtone: the menu bar, the dialogs, the canvas, the band and the
// microphone. The game itself runs in snowtone.js on workers; it calls the functions of
// `snowtonePage` on this thread, and this page posts it events (snowtone_post).
import { WorkletSynthesizer } from "spessasynth_lib";

import { Painter, SHARE_WORDS } from "./painter.js";

const EVENT_PAINT = 1, EVENT_COMMAND = 2, EVENT_HIDDEN = 3, EVENT_SHOWN = 4,
      EVENT_DIALOG_DONE = 5, EVENT_MIC_ANSWER = 6;
const FOLDER = "/snowtone";

const $ = (id) => document.getElementById(id);
const field = $("field");

let runtimeReady;
const runtime = new Promise((resolve) => { runtimeReady = resolve; });
let gameShown = false;
let ended = false;

// What the tests and the curious can read: when things happened, in page milliseconds, and the
// frames put on the canvas and paints the game was given, as the painter counts them.
const timings = { firstFrame: null, start: null, firstNote: null, firstNoteNumber: null,
                  firstSound: null };
let painterShare = 0;
function painterCount(index) {
    return painterShare ? Atomics.load(new Int32Array(memory(), painterShare, SHARE_WORDS.WORDS), index) : 0;
}
Object.defineProperty(timings, "frames", { enumerable: true, get: () => painterCount(SHARE_WORDS.FRAMES) });
Object.defineProperty(timings, "paints", { enumerable: true, get: () => painterCount(SHARE_WORDS.PAINTS) });

// The program's memory as it stands now: it grows when a song needs more (to a limit the build
// sets), and a view made before that sees only the old part.
function memory() {
    return Module.wasmMemory.buffer;
}

function post(kind, arg) {
    if (!ended) {
        Module._snowtone_post(kind, arg | 0);
    }
}

function say(text) {
    $("status").textContent = text;
}

// ---- Menus and accelerators -------------------------------------------------------------------

// "&File" as its text ("File"), its mnemonic ("f") and the element that shows it underlined.
function mnemonic(text) {
    const span = document.createElement("span");
    let key = null;
    let plain = "";
    for (let i = 0; i < text.length; ++i) {
        if (text[i] === "&" && text[i + 1] === "&") {
            plain += "&";
            span.append("&");
            ++i;
        } else if (text[i] === "&" && i + 1 < text.length) {
            key = text[i + 1].toLowerCase();
            const u = document.createElement("u");
            u.textContent = text[i + 1];
            span.append(u);
            plain += text[i + 1];
            ++i;
        } else {
            plain += text[i];
            span.append(text[i]);
        }
    }
    return { plain, key, span };
}

const popups = [];          // { title, menu, key, items: [{ button, key, command }] }
const accelerators = [];    // { key, alt, command }
let startItems = [];
let startWanted = true;     // what the game says
let synthReady = false;     // and whether the band can play

function openPopup(popup, focusFirst) {
    closePopups();
    popup.menu.hidden = false;
    popup.title.setAttribute("aria-expanded", "true");
    if (focusFirst) {
        const first = popup.items.find((i) => !i.button.disabled);
        (first ? first.button : popup.title).focus();
    }
}

function closePopups() {
    for (const p of popups) {
        p.menu.hidden = true;
        p.title.setAttribute("aria-expanded", "false");
    }
}

function openedPopup() {
    return popups.find((p) => !p.menu.hidden);
}

function updateStart() {
    for (const b of startItems) {
        b.disabled = !(startWanted && synthReady);
    }
}

function command(c) {
    closePopups();
    if (c === 32771) {  // File > Start: the band's first note is measured from here
        timings.start = performance.now();
        timings.firstNote = timings.firstNoteNumber = timings.firstSound = null;
    }
    unlockAudio();
    post(EVENT_COMMAND, c);
}

function dialogOpen() {
    return $("about").open || $("error").open;
}

document.addEventListener("keydown", (e) => {
    if (ended || dialogOpen() || !gameShown) {
        return;
    }
    unlockAudio();
    for (const a of accelerators) {
        if (a.alt === e.altKey && !e.ctrlKey && e.key === a.key) {
            e.preventDefault();
            command(a.command);
            return;
        }
    }
    const key = e.key.toLowerCase();
    const open = openedPopup();
    if (e.altKey && !e.ctrlKey) {
        const popup = popups.find((p) => p.key === key);
        if (popup) {
            e.preventDefault();
            openPopup(popup, true);
        }
        return;
    }
    if (!open) {
        return;
    }
    if (e.key === "Escape") {
        closePopups();
        e.preventDefault();
        return;
    }
    const item = open.items.find((i) => i.key === key && !i.button.disabled);
    if (item) {
        e.preventDefault();
        command(item.command);
        return;
    }
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const live = open.items.filter((i) => !i.button.disabled);
        const at = live.findIndex((i) => i.button === document.activeElement);
        const next = (at + (e.key === "ArrowDown" ? 1 : live.length - 1)) % Math.max(live.length, 1);
        if (live[next]) {
            live[next].button.focus();
        }
    }
});

document.addEventListener("pointerdown", (e) => {
    unlockAudio();
    if (!e.target.closest || !e.target.closest("#menubar")) {
        closePopups();
    }
});

// ---- The band ----------------------------------------------------------------------------------

const audio = new AudioContext({ latencyHint: "interactive" });
let synth = null;
let analyser = null;
const level = new Float32Array(2048);

// Browsers start sound only after the player's first click or key.
function unlockAudio() {
    if (audio.state === "suspended") {
        audio.resume();
    }
}

async function loadBand() {
    await audio.audioWorklet.addModule("lib/spessasynth_processor.min.js");
    synth = new WorkletSynthesizer(audio);
    const out = audio.createGain();
    synth.connect(out);
    out.connect(audio.destination);
    analyser = audio.createAnalyser();
    analyser.fftSize = level.length;
    out.connect(analyser);
    // The SoundFont goes to the synthesizer's own thread, which reads it.
    const font = await (await fetch("soundfont.sf2")).arrayBuffer();
    await synth.soundBankManager.addSoundBank(font, "main");
    await synth.isReady;
    await runtime;
    listenToBand();
    Module._snowtone_synth_ready();
    synthReady = true;
    updateStart();
    say("Ready: File > Start plays the next song.");
}

// The loudness of what the band plays now (root mean square).
function bandLevel() {
    if (!analyser) {
        return 0;
    }
    analyser.getFloatTimeDomainData(level);
    let sum = 0;
    for (const x of level) {
        sum += x * x;
    }
    return Math.sqrt(sum / level.length);
}

const DATA_BYTES = [2, 2, 2, 2, 1, 1, 2];  // by status 0x8n..0xEn

// The game writes each message with the moment it was due into a ring in its memory
// (midi_out.cpp); this thread takes them as they come and lets the synthesizer play each on the
// audio clock, to be heard a constant lead after its moment: the sound's own way to the speaker
// and a margin for a pause of this thread (the browser's own work runs here too), so that such a
// pause moves no note against the others.
const BAND_MARGIN_MS = 20;
const BAND_MESSAGE = 0, BAND_RESET = 1;
let bandRing = 0;       // the ring's address: written, read, size, dropped, then the entries
let bandLeadMs = BAND_MARGIN_MS;

// The audio clock against this thread's: the context's time less the page's time at which the
// speaker plays it, in ms, as the context last said.
let audioAhead = 0;

function followAudioClock() {
    const at = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (at && at.performanceTime > 0) {
        audioAhead = at.contextTime * 1000 - at.performanceTime;
    } else {
        audioAhead = (audio.currentTime - audio.baseLatency) * 1000 - performance.now();
    }
}

// While the tests keep it, each message as { message, dueMs, playedMs } (page milliseconds: when
// the game sent it, and when the synthesizer plays it less the lead), and each reset as
// { reset: true, dueMs } (a song opened or closed the band).
const band = { log: null, aheadAtOpen: null };

function playBandEntry(kind, dueMs, message) {
    if (kind === BAND_RESET) {
        synth.stopAll(true);
        synth.reset();
        followAudioClock();
        bandLeadMs = Math.round(1000 * (audio.baseLatency + (audio.outputLatency || 0))) + BAND_MARGIN_MS;
        if (band.log) {
            band.log.push({ reset: true, dueMs, leadMs: bandLeadMs });
            band.aheadAtOpen = null;
        }
        return;
    }
    const status = message & 0xFF;
    if (status < 0x80 || status >= 0xF0) {
        return;
    }
    const bytes = [status, (message >> 8) & 0x7F, (message >> 16) & 0x7F];
    if ((status & 0xF0) === 0x90 && bytes[2] > 0 && timings.firstNote === null) {
        timings.firstNote = performance.now();
        timings.firstNoteNumber = bytes[1];
        listenForFirstSound();
    }
    // The context's time at which it is due; one that is already past plays at once.
    const at = (dueMs + bandLeadMs + audioAhead) / 1000;
    synth.sendMessage(bytes.slice(0, 1 + DATA_BYTES[(status >> 4) - 8]), 0, { time: at });
    if (band.log) {
        // The synthesizer takes it at its time, or at the next rendering if that has passed; in
        // page time by the clocks as they stood when the song began, so that a wavering audio
        // clock shows as a note out of time.
        const taken = Math.max(at * 1000, audio.currentTime * 1000 + 128000 / audio.sampleRate);
        band.aheadAtOpen ??= audioAhead;
        band.log.push({ message, dueMs, playedMs: taken - band.aheadAtOpen - bandLeadMs });
    }
}

function drainBand() {
    const words = new Uint32Array(memory(), bandRing, 4);
    const written = Atomics.load(words, 0);
    let read = Atomics.load(words, 1);
    if (read !== written) {
        followAudioClock();
        const size = words[2];
        const heap = memory();
        for (; read !== written; read = (read + 1) >>> 0) {
            const at = bandRing + 16 + 16 * (read % size);
            const due = new Float64Array(heap, at, 1)[0] - performance.timeOrigin;
            const [kind, message] = new Uint32Array(heap, at + 8, 2);
            if (synth) {
                playBandEntry(kind, due, message);
            }
        }
        Atomics.store(words, 1, read);
    }
    return written;
}

// Takes the band's messages as they are written, for as long as the page lives.
async function listenToBand() {
    bandRing = Module._snowtone_band_ring();
    for (;;) {
        const written = drainBand();
        const words = new Int32Array(memory(), bandRing, 1);
        if (typeof Atomics.waitAsync === "function") {
            const wait = Atomics.waitAsync(words, 0, written | 0);
            if (wait.async) {
                await wait.value;
            }
        } else {
            await new Promise((r) => setTimeout(r, 4));
        }
        if (ended) {
            return;
        }
    }
}

// ---- The microphone ----------------------------------------------------------------------------

let microphone = null;  // { stream, source, node }
let microphoneSettings = null;  // what the browser granted, as it says
let captureModule = null;
let microphoneAsks = 0;  // the open the game waits for; one it gave up on is turned down

function micHelp(error) {
    const line = $("microphone");
    line.hidden = false;
    const why = error === null ? "The browser's question about the microphone had no answer"
        : error.name === "NotAllowedError" ? "The microphone is not allowed"
        : "There is no microphone to hear you";
    line.textContent = `${why}, so the sack stays put. To sing, allow the microphone for this ` +
        "page (the icon at the left of the address bar, or the browser's site settings), then " +
        "choose File > Start again.";
}

async function openMicrophone(rate) {
    const ask = ++microphoneAsks;
    const asking = setTimeout(() => {
        const line = $("microphone");
        line.hidden = false;
        line.textContent = "The game waits for the microphone: answer the browser's question.";
    }, 1000);
    try {
        if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
            throw new Error("no microphone");
        }
        const stream = await navigator.mediaDevices.getUserMedia({
            // The band plays through the same room: the browser takes out what the page plays.
            // A noise suppressor takes a held note for noise and fades it; an automatic gain
            // lifts the band's remains between sung notes and changes nothing the pitch reader
            // needs (it reads any loudness alike).
            audio: { echoCancellation: true, noiseSuppression: false, autoGainControl: false,
                     channelCount: 1 },
        });
        const track = stream.getAudioTracks()[0];
        microphoneSettings = track && track.getSettings ? track.getSettings() : null;
        captureModule = captureModule || audio.audioWorklet.addModule("capture_worklet.js");
        await captureModule;
        if (ended || ask !== microphoneAsks) {
            stream.getTracks().forEach((t) => t.stop());
            return;
        }
        const source = audio.createMediaStreamSource(stream);
        // The worklet writes the samples into the program's memory itself (the ring lies in the
        // memory the program starts with, which any later view still holds).
        const node = new AudioWorkletNode(audio, "snowtone-capture", {
            processorOptions: { rate, heap: memory(), ring: Module._snowtone_capture_ring() },
            outputChannelCount: [1],
        });
        source.connect(node);
        node.connect(audio.destination);  // silent; a node nothing pulls would not run
        microphone = { stream, source, node };
        $("microphone").hidden = true;
        post(EVENT_MIC_ANSWER, 1);
    } catch (error) {
        if (ask === microphoneAsks) {
            micHelp(error);
            post(EVENT_MIC_ANSWER, 0);
        }
    } finally {
        clearTimeout(asking);
    }
}

function closeMicrophone() {
    if (microphone) {
        microphone.stream.getTracks().forEach((t) => t.stop());
        microphone.source.disconnect();
        microphone.node.disconnect();
        microphone = null;
    }
}

// ---- Songs ------------------------------------------------------------------------------------

// The game takes the songs of its folder in the order of their names. The player's own are
// written under names that come after every bundled one, numbered in the order they came, so
// that File > Start plays them in turn after the bundled songs.
let ownSongs = 0;
// A song larger than this is no carol (the bundled ones are a few kilobytes): the page leaves it
// out before it takes the program's memory.
const MAX_SONG_BYTES = 4 * 1024 * 1024;
const MAX_SONG_TEXT = "4 MB";
// The game's paths hold 259 bytes; the folder takes 10 of them ("/snowtone/").
const MAX_STORED_NAME_BYTES = 240;

function utf8Bytes(text) {
    return new TextEncoder().encode(text).length;
}

// The name a player's song is stored under: its number, then its own name, shortened by whole
// characters from the end of the part before the extension until the path fits. The number
// keeps it unique and in order; the extension keeps it a song.
function storedName(number, name) {
    const prefix = `~${String(number).padStart(4, "0")} `;
    const dot = name.lastIndexOf(".");
    const extension = name.slice(dot);
    const stem = [...name.slice(0, dot)];
    while (stem.length > 0 && utf8Bytes(prefix + stem.join("") + extension) > MAX_STORED_NAME_BYTES) {
        stem.pop();
    }
    return prefix + stem.join("") + extension;
}

function listSong(text) {
    const li = document.createElement("li");
    li.textContent = text;
    $("song-list").append(li);
}

// Each stored song's name in the folder, and the title the status line gives it.
const songTitles = new Map();

function titleOf(name, bundled) {
    const stem = name.replace(/\.mid$/i, "");
    return bundled ? stem.split("_").map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(" ") : stem;
}

// The game's order of its songs: their names' bytes.
function byteOrder(a, b) {
    const x = new TextEncoder().encode(a), y = new TextEncoder().encode(b);
    for (let i = 0; i < Math.min(x.length, y.length); ++i) {
        if (x[i] !== y[i]) {
            return x[i] - y[i];
        }
    }
    return x.length - y.length;
}

let nowPlaying = null;

function addSong(name, bytes, bundled) {
    const file = bundled ? name : storedName(++ownSongs, name);
    Module.FS.writeFile(`${FOLDER}/${file}`, bytes);
    songTitles.set(file, titleOf(name, bundled));
    const li = document.createElement("li");
    // A bundled song by its title: silent_night.mid is "Silent Night".
    li.textContent = bundled ? titleOf(name, true) : name;
    $(bundled ? "bundled-list" : "song-list").append(li);
}

async function addOwnSongs(files) {
    await runtime;
    for (const f of files) {
        if (!/\.mid$/i.test(f.name)) {
            listSong(`${f.name}: not a .mid file, left out`);
        } else if (f.size > MAX_SONG_BYTES) {
            listSong(`${f.name}: larger than ${MAX_SONG_TEXT}, too big for a song; left out`);
        } else {
            try {
                addSong(f.name, new Uint8Array(await f.arrayBuffer()), false);
            } catch (error) {
                listSong(`${f.name}: could not be read, left out`);
            }
        }
    }
}

$("song-picker").addEventListener("change", (e) => {
    addOwnSongs([...e.target.files]);
    e.target.value = "";
});
document.addEventListener("dragover", (e) => {
    e.preventDefault();
    document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
document.addEventListener("drop", (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    addOwnSongs([...(e.dataTransfer ? e.dataTransfer.files : [])]);
});

// ---- Frames -----------------------------------------------------------------------------------

// The painter (painter.js) on a worker that holds the canvas, or on this thread where the browser
// cannot hand a canvas over: { read() → a promise of the canvas's RGBA bytes, stop() }.
let painter = null;

function startPainter() {
    painterShare = Module._snowtone_painter_share();
    const shown = (at) => {
        if (timings.firstFrame === null) {
            timings.firstFrame = at;
        }
    };
    if (typeof field.transferControlToOffscreen === "function" && typeof Worker === "function") {
        const canvas = field.transferControlToOffscreen();
        const worker = new Worker("painter_worker.js", { type: "module" });
        const reads = new Map();
        let lastRead = 0;
        worker.onmessage = (e) => {
            if (e.data.firstFrame !== undefined) {
                shown(e.data.firstFrame - performance.timeOrigin);
            } else if (e.data.read !== undefined) {
                reads.get(e.data.read)(e.data.pixels);
                reads.delete(e.data.read);
            }
        };
        worker.onerror = (e) => console.error(`the painter: ${e.message}`);
        worker.postMessage({ start: true, canvas, memory: Module.wasmMemory, share: painterShare }, [canvas]);
        painter = {
            where: "worker",
            read: () => new Promise((resolve) => {
                reads.set(++lastRead, resolve);
                worker.postMessage({ read: lastRead });
            }),
            stop: () => worker.postMessage({ stop: true }),
        };
    } else {
        const local = new Painter(field, Module.wasmMemory, painterShare, () => shown(performance.now()));
        local.run();
        painter = { where: "page", read: async () => local.read(), stop: () => local.stop() };
    }
}

// The line being sung, larger below the field; the field itself shows it too.
function showWordsLine() {
    const at = Module._snowtone_words_line();
    let end = at;
    while (Module.HEAPU8[end] !== 0) {
        end++;
    }
    $("words").textContent = new TextDecoder("latin1").decode(Module.HEAPU8.slice(at, end));
}

// From the band's first note until it is heard, each frame looks at its loudness.
let listening = false;
function listenForFirstSound() {
    if (listening || ended) {
        return;
    }
    listening = true;
    const look = () => {
        if (ended || timings.firstNote === null || timings.firstSound !== null) {
            listening = false;
        } else if (bandLevel() > 0.001) {
            timings.firstSound = performance.now();
            listening = false;
        } else {
            requestAnimationFrame(look);
        }
    };
    requestAnimationFrame(look);
}

document.addEventListener("visibilitychange", () => {
    post(document.hidden ? EVENT_HIDDEN : EVENT_SHOWN, 0);
});

// ---- What the game calls ------------------------------------------------------------------------

function showDialog(dialog, id) {
    closePopups();
    dialog.onclose = () => post(EVENT_DIALOG_DONE, id);
    dialog.showModal();
    dialog.querySelector(".buttons button").focus();
}

globalThis.snowtonePage = {
    timings,
    bandLevel,
    microphoneOpen: () => microphone !== null,
    get microphoneSettings() { return microphoneSettings; },
    band,

    setTitle(text) {
        document.title = text;
        $("title").textContent = text;
    },
    addMenuItem(popupText, itemText, cmd) {
        let popup = popups.find((p) => p.text === popupText);
        if (!popup) {
            const m = mnemonic(popupText);
            const holder = document.createElement("div");
            holder.className = "popup";
            const title = document.createElement("button");
            title.type = "button";
            title.setAttribute("aria-haspopup", "menu");
            title.setAttribute("aria-expanded", "false");
            title.append(m.span);
            const menu = document.createElement("div");
            menu.setAttribute("role", "menu");
            menu.setAttribute("aria-label", m.plain);
            menu.hidden = true;
            holder.append(title, menu);
            $("menubar").append(holder);
            popup = { text: popupText, title, menu, key: m.key, items: [] };
            title.addEventListener("click", () => {
                if (popup.menu.hidden) {
                    openPopup(popup, false);
                } else {
                    closePopups();
                }
            });
            popups.push(popup);
        }
        const m = mnemonic(itemText);
        const button = document.createElement("button");
        button.type = "button";
        button.setAttribute("role", "menuitem");
        button.append(m.span);
        button.addEventListener("click", () => command(cmd));
        popup.menu.append(button);
        popup.items.push({ button, key: m.key, command: cmd });
        if (cmd === 32771) {
            startItems.push(button);
            updateStart();
        }
    },
    addAccelerator(key, alt, cmd) {
        accelerators.push({ key, alt, command: cmd });
    },
    shown() {
        gameShown = true;
    },
    wordsChanged: showWordsLine,
    // Where the painter runs: "worker" or "page".
    get painter() { return painter && painter.where; },
    // The field's pixels as the canvas shows them: a promise of RGBA bytes.
    fieldPixels: () => painter.read(),
    // The game's own last frame, 0xRRGGBB numbers row by row; read while the game is paused.
    gameFrame() {
        const at = Module._snowtone_game_frame();
        const [width, height] = new Int32Array(memory(), painterShare + 8, 2);  // PainterShare's
        return at ? Array.from(new Uint32Array(memory(), at, width * height)) : null;
    },
    setStartEnabled(on) {
        startWanted = on;
        updateStart();
        if (on && nowPlaying !== null) {
            say(`${nowPlaying} has ended: File > Start plays the next song.`);
            nowPlaying = null;
        }
    },
    playing(path) {
        const file = path.slice(path.lastIndexOf("/") + 1);
        const names = [...songTitles.keys()].sort(byteOrder);
        const at = names.indexOf(file);
        nowPlaying = songTitles.get(file) || titleOf(file, true);
        say(`Playing: ${nowPlaying}` + (at >= 0 ? `, ${at + 1} of ${names.length}` : ""));
    },
    setScore(text) {
        $("score").textContent = text;
    },
    showAbout(caption, lines, ok, id) {
        $("about-caption").textContent = caption;
        $("about-lines").replaceChildren(...lines.map((l) => {
            const d = document.createElement("div");
            d.textContent = l;
            return d;
        }));
        $("about-ok").textContent = ok;
        showDialog($("about"), id);
    },
    showError(text, id) {
        $("error-text").textContent = text;
        showDialog($("error"), id);
    },
    openMicrophone(rate) {
        unlockAudio();
        openMicrophone(rate);
    },
    closeMicrophone,
    abandonMicrophone() {
        ++microphoneAsks;
        micHelp(null);
    },
    ended() {
        ended = true;
        if (painter) {
            painter.stop();
        }
        closeMicrophone();
        closePopups();
        if (synth) {
            synth.stopAll(true);
        }
        audio.suspend();
        $("game").hidden = true;
        $("ended").hidden = false;
        $("again").focus();
    },
};

$("again").addEventListener("click", () => location.reload());

// ---- Start ------------------------------------------------------------------------------------

async function loadSongs() {
    const names = await (await fetch("songs/songs.json")).json();
    const songs = await Promise.all(names.map(async (name) =>
        [name, new Uint8Array(await (await fetch(`songs/${encodeURIComponent(name)}`)).arrayBuffer())]));
    return songs;
}

if (!crossOriginIsolated) {
    // The service worker (register.js) reloads the page with them where it can.
    say("This page needs its host to send the headers Cross-Origin-Opener-Policy: same-origin " +
        "and Cross-Origin-Embedder-Policy: require-corp (or a browser that lets its service " +
        "worker add them); without them the game cannot run here.");
} else {
    const songs = loadSongs();
    globalThis.Module = {
        preRun: [() => {
            Module.addRunDependency("songs");
            songs.then((list) => {
                Module.FS.mkdir(FOLDER);
                Module.bundled = list;
                Module.removeRunDependency("songs");
            });
        }],
        onRuntimeInitialized() {
            for (const [name, bytes] of Module.bundled) {
                addSong(name, bytes, true);
            }
            startPainter();
            runtimeReady();
        },
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
    };
    const script = document.createElement("script");
    script.src = "snowtone.js";
    document.head.append(script);
    loadBand().catch((error) => {
        console.error(error);
        say("The band could not be loaded: " + error.message);
    });
}
