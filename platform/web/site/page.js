// The page's side of Snowtone: the menu bar, the dialogs, the canvas, the band and the
// microphone. The game itself runs in snowtone.js on workers; it calls the functions of
// `snowtonePage` on this thread, and this page posts it events (snowtone_post).
import { WorkletSynthesizer } from "spessasynth_lib";

const EVENT_PAINT = 1, EVENT_COMMAND = 2, EVENT_HIDDEN = 3, EVENT_SHOWN = 4,
      EVENT_DIALOG_DONE = 5, EVENT_MIC_ANSWER = 6;
const FOLDER = "/snowtone";

const $ = (id) => document.getElementById(id);
const field = $("field");
// Read back by the tests, written by every frame: kept in ordinary memory.
const paint = field.getContext("2d", { willReadFrequently: true });
const picture = paint.createImageData(field.width, field.height);

let runtimeReady;
const runtime = new Promise((resolve) => { runtimeReady = resolve; });
let gameShown = false;
let ended = false;

// What the tests and the curious can read: when things happened, in page milliseconds.
const timings = { firstFrame: null, start: null, firstNote: null, firstNoteNumber: null,
                  firstSound: null };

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

// ---- The microphone ----------------------------------------------------------------------------

let microphone = null;  // { stream, source, node }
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

async function openMicrophone(rate, capture) {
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
            // The band plays through the same room.
            audio: { echoCancellation: true, noiseSuppression: false, autoGainControl: false,
                     channelCount: 1 },
        });
        captureModule = captureModule || audio.audioWorklet.addModule("capture_worklet.js");
        await captureModule;
        if (ended || ask !== microphoneAsks) {
            stream.getTracks().forEach((t) => t.stop());
            return;
        }
        const source = audio.createMediaStreamSource(stream);
        const node = new AudioWorkletNode(audio, "snowtone-capture",
                                          { processorOptions: { rate }, outputChannelCount: [1] });
        node.port.onmessage = (e) => capture(e.data);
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
        microphone.node.port.onmessage = null;
        microphone.node.disconnect();
        microphone = null;
    }
}

// Samples at the game's rate (Int16Array) into the program's memory, then to the device.
function captureInto(samples) {
    if (ended) {
        return;
    }
    const at = Module._snowtone_capture_buffer(samples.length);
    if (at) {
        Module.HEAP16.set(samples, at >> 1);
        Module._snowtone_capture_write(samples.length);
    }
}

// ---- Songs ------------------------------------------------------------------------------------

// The game takes the songs of its folder in the order of their names. The player's own are
// written under names that come after every bundled one, numbered in the order they came, so
// that File > Start plays them in turn after the bundled songs.
let ownSongs = 0;

function addSong(name, bytes, bundled) {
    const file = bundled ? name : `~${String(++ownSongs).padStart(4, "0")} ${name}`;
    Module.FS.writeFile(`${FOLDER}/${file}`, bytes);
    if (!bundled) {
        const li = document.createElement("li");
        li.textContent = name;
        $("song-list").append(li);
    }
}

async function addOwnSongs(files) {
    await runtime;
    for (const f of files) {
        if (/\.mid$/i.test(f.name)) {
            addSong(f.name, new Uint8Array(await f.arrayBuffer()), false);
        } else {
            const li = document.createElement("li");
            li.textContent = `${f.name}: not a .mid file, left out`;
            $("song-list").append(li);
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

// Animation frames only while the game asks for them (a paint wanted, a frame to show).
let framePending = false;
function wantFrame() {
    if (!framePending && !ended) {
        framePending = true;
        requestAnimationFrame(frame);
    }
}

function frame() {
    framePending = false;
    if (ended) {
        return;
    }
    if (Module._snowtone_animation_frame()) {
        timings.paints = (timings.paints || 0) + 1;
    }
    const at = Module._snowtone_take_frame();
    if (at) {
        picture.data.set(Module.HEAPU8.subarray(at, at + picture.data.length));
        paint.putImageData(picture, 0, 0);
        timings.frames = (timings.frames || 0) + 1;
        if (timings.firstFrame === null) {
            timings.firstFrame = performance.now();
        }
    }
    if (timings.firstNote !== null && timings.firstSound === null) {
        if (bandLevel() > 0.001) {
            timings.firstSound = performance.now();
        } else {
            wantFrame();
        }
    }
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
        wantFrame();
    },
    wantFrame,
    setStartEnabled(on) {
        startWanted = on;
        updateStart();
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
    midi(message) {
        const status = message & 0xFF;
        if (!synth || status < 0x80 || status >= 0xF0) {
            return;
        }
        const bytes = [status, (message >> 8) & 0x7F, (message >> 16) & 0x7F];
        if ((status & 0xF0) === 0x90 && bytes[2] > 0 && timings.firstNote === null) {
            timings.firstNote = performance.now();
            wantFrame();
            timings.firstNoteNumber = bytes[1];
        }
        synth.sendMessage(bytes.slice(0, 1 + DATA_BYTES[(status >> 4) - 8]));
    },
    midiReset() {
        if (synth) {
            synth.stopAll(true);
            synth.reset();
        }
    },
    openMicrophone(rate) {
        unlockAudio();
        openMicrophone(rate, captureInto);
    },
    closeMicrophone,
    abandonMicrophone() {
        ++microphoneAsks;
        micHelp(null);
    },
    ended() {
        ended = true;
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
    // The service worker of coi-serviceworker.js reloads the page with them where it can.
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
