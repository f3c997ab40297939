// The microphone at the game's rate: the context's samples averaged over each output sample's
// span, as 16-bit integers, sent to the page in pieces of 20 ms. The box filter keeps 97% of a
// 1,100 Hz fundamental (the highest the game hears) at a 48 kHz context, and a voice carries too
// little above 4 kHz for what folds back to move a reading.
class SnowtoneCapture extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.rate = options.processorOptions.rate;
        this.step = sampleRate / this.rate;  // input samples per output sample
        this.position = 0;
        this.sum = 0;
        this.count = 0;
        this.piece = new Int16Array(Math.round(this.rate / 50));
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
                    this.piece[this.filled++] = Math.round(v * 32767);
                    this.sum = 0;
                    this.count = 0;
                    if (this.filled === this.piece.length) {
                        this.port.postMessage(this.piece.slice());
                        this.filled = 0;
                    }
                }
            }
        }
        return true;
    }
}

registerProcessor("snowtone-capture", SnowtoneCapture);
