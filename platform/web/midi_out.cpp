// MIDI output: the page's General MIDI SoundFont synthesizer, which plays in an AudioWorklet.
//
// The page loads it and its SoundFont once, off its main thread, before it offers File > Start;
// until then there is no output to open. Each message goes to the page's thread without waiting,
// in the order sent.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>

#include "platform/platform.h"

namespace snowtone::platform {

struct MidiOut {};

}  // namespace snowtone::platform

namespace {

std::atomic<bool> synthReady{false};
snowtone::platform::MidiOut output;

}  // namespace

extern "C" {

// The page's synthesizer has its SoundFont and can play.
EMSCRIPTEN_KEEPALIVE void snowtone_synth_ready() {
    synthReady.store(true);
}

}  // extern "C"

namespace snowtone::platform {

int midiOpen(MidiOut** out) {
    if (!synthReady.load()) {
        return 0;
    }
    // A song starts from the synthesizer's defaults, whatever the last one left set.
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.midiReset(); });
    *out = &output;
    return 1;
}

void midiSend(MidiOut* out, uint32_t message) {
    if (out != nullptr) {
        MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.midi($0); }, message);
    }
}

int midiClose(MidiOut* out) {
    if (out == nullptr) {
        return 0;
    }
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.midiReset(); });
    return 1;
}

}  // namespace snowtone::platform
