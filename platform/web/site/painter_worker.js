// The painter's own worker (painter.js): the page hands it the canvas and the program's memory.
import { Painter } from "./painter.js";

let painter = null;

self.onmessage = (e) => {
    const m = e.data;
    if (m.start) {
        // Times in the page's terms: the two threads' clocks start apart.
        painter = new Painter(m.canvas, m.memory, m.share,
                              () => self.postMessage({ firstFrame: performance.timeOrigin + performance.now() }));
        painter.run();
    } else if (m.read !== undefined) {
        const pixels = painter.read();
        self.postMessage({ read: m.read, pixels }, [pixels.buffer]);
    } else if (m.stop) {
        painter.stop();
    }
};
