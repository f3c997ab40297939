// The microphone at the game's rate: the context's samples averaged over each output sample's
// span, as 16-bit integers, written straight into the game's ring (capture.cpp) in pieces of
// 20 ms, each piece waking the thread that hands it on. The box filter keeps 97% of a 1,100 Hz
// fundamental (the highest the game hears) at a 48 kHz context, and a voice carries too little
// above 4 kHz for what folds back to move a reading.
class SnowtoneCapture extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { rate, heap, ring } = options.processorOptions;
        this.rate = rate;
        this.step = sampleRate / this.rate;  // input samples per output sample
        this.position = 0;
        this.sum = 0;
        this.count = 0;
        // The ring's layout: samples written so far, its size, then the samples.
        this.counter = new Int32Array(heap, ring, 2);
        this.size = this.counter[1];
        this.samples = new Int16Array(heap, ring + 8, this.size);
        this.written = Atomics.load(this.counter, 0) >>> 0;
        this.pieceLength = Math.round(this.rate / 50);
        this.filled = 0;
    }

    process(inputs) {
        const input = inputs[0];
        if (input && input.length > 0) {
            const channel = input[0];
            for (let i = 0; i < channel.length; ++i) {
                this.sum += channel[i];
                this.count += 1;
                this.position += 1;
                if (this.position >= this.step) {
                    this.position -= this.step;
                    const v = Math.max(-1, Math.min(1, this.sum / this.count));
                    this.samples[this.written % this.size] = Math.round(v * 32767);
                    this.written = (this.written + 1) >>> 0;
                    this.sum = 0;
                    this.count = 0;
                    if (++this.filled === this.pieceLength) {
                        Atomics.store(this.counter, 0, this.written | 0);
                        Atomics.notify(this.counter, 0);
                        this.filled = 0;
                    }
                }
            }
        }
        return true;
    }
}

registerProcessor("snowtone-capture", SnowtoneCapture);
