// The painter: puts the game's frames on the canvas at the display's pace. It runs on a worker
// of its own that holds the canvas (painter_worker.js), so that neither a frame nor its
// compositing asks anything of the page's own thread; where a browser cannot hand a canvas to a
// worker, the page runs it itself.
//
// It meets the game only through words of the program's memory (PainterShare in
// web_backend.h): it waits while nothing is asked of it, and at each frame of the display it
// tells the UI thread that the paint it asked for is due, then puts the parts the last paint
// changed on the canvas.

// PainterShare's words.
const LOCK = 0, CHANGED = 1, WIDTH = 2, HEIGHT = 3, PIXELS = 4, DIRTY = 5, PAINTER_WAKE = 6,
      PAINT_WANTED = 7, UI_WAKE = 8, PAINT_DUE = 9, FRAMES = 10, PAINTS = 11, WORDS = 12;

// The parts the game changed: a count, then rectangles of four words (PAINTER_PARTS of them).
const PARTS_MAX = 32;

// Resolves when `words[index]` is no longer `value`, or soon after where the browser cannot wait
// for it without blocking.
function changeOf(words, index, value) {
    if (typeof Atomics.waitAsync === "function") {
        const wait = Atomics.waitAsync(words, index, value);
        return wait.async ? wait.value : Promise.resolve();
    }
    return new Promise((resolve) => setTimeout(resolve, 8));
}

export class Painter {
    // `memory`: the program's WebAssembly.Memory; `share`: the address of its PainterShare.
    constructor(canvas, memory, share, firstFrame) {
        this.canvas = canvas;
        this.memory = memory;
        this.share = share;
        this.firstFrame = firstFrame;
        // Opaque: every pixel the game draws is, and the compositor need not blend the field.
        this.paint = canvas.getContext("2d", { alpha: false });
        this.picture = null;
        this.stopped = false;
        this.shown = 0;
    }

    // The memory grows when a song needs more, and a view made before sees only the old part.
    words() {
        return new Int32Array(this.memory.buffer, this.share, WORDS);
    }

    async run() {
        while (!this.stopped) {
            const words = this.words();
            const seen = Atomics.load(words, PAINTER_WAKE);
            if (Atomics.load(words, PAINT_WANTED) === 0 && Atomics.load(words, CHANGED) === 0) {
                await changeOf(words, PAINTER_WAKE, seen);
                continue;
            }
            await new Promise((resolve) => requestAnimationFrame(resolve));
            if (!this.stopped) {
                this.frame();
            }
        }
    }

    stop() {
        this.stopped = true;
        const words = this.words();
        Atomics.add(words, PAINTER_WAKE, 1);
        Atomics.notify(words, PAINTER_WAKE);
    }

    frame() {
        // The last paint's parts first: the next paint waits for them to be copied out.
        const words = this.words();
        if (Atomics.exchange(words, CHANGED, 0) !== 0) {
            this.put(words);
        }
        if (Atomics.exchange(words, PAINT_WANTED, 0) !== 0) {
            Atomics.add(words, PAINTS, 1);
            Atomics.store(words, PAINT_DUE, 1);
            Atomics.add(words, UI_WAKE, 1);
            Atomics.notify(words, UI_WAKE);
        }
    }

    // The changed parts, copied out under the lock, then put on the canvas.
    put(words) {
        const parts = [];
        while (Atomics.compareExchange(words, LOCK, 0, 1) !== 0) {
            // The UI thread converts a part meanwhile.
        }
        try {
            const width = words[WIDTH];
            const height = words[HEIGHT];
            if (width <= 0 || height <= 0) {
                return;
            }
            if (!this.picture || this.picture.width !== width || this.picture.height !== height) {
                this.picture = new ImageData(width, height);
            }
            const heap = this.memory.buffer;
            const changed = new Int32Array(heap, words[DIRTY] >>> 0, 1 + 4 * PARTS_MAX);
            const count = Math.min(changed[0], PARTS_MAX);
            const rowBytes = 4 * width;
            const pixels = new Uint8Array(heap, words[PIXELS] >>> 0, height * rowBytes);
            for (let i = 0; i < count; ++i) {
                const [left, top, right, bottom] = changed.subarray(1 + 4 * i, 5 + 4 * i);
                if (left === 0 && right === width) {
                    this.picture.data.set(pixels.subarray(top * rowBytes, bottom * rowBytes), top * rowBytes);
                } else {
                    for (let y = top; y < bottom; ++y) {
                        const at = y * rowBytes;
                        this.picture.data.set(pixels.subarray(at + 4 * left, at + 4 * right), at + 4 * left);
                    }
                }
                parts.push(left, top, right - left, bottom - top);
            }
            changed[0] = 0;
        } finally {
            Atomics.store(words, LOCK, 0);
        }
        for (let i = 0; i < parts.length; i += 4) {
            this.paint.putImageData(this.picture, 0, 0, parts[i], parts[i + 1], parts[i + 2], parts[i + 3]);
        }
        if (parts.length > 0) {
            Atomics.add(words, FRAMES, 1);
            if (this.shown++ === 0) {
                this.firstFrame();
            }
        }
    }

    // The canvas's pixels as it shows them, RGBA bytes.
    read() {
        return this.paint.getImageData(0, 0, this.canvas.width, this.canvas.height).data;
    }
}

export const SHARE_WORDS = { FRAMES, PAINTS, WORDS };
