// MIDI output: the page's General MIDI SoundFont synthesizer, which plays in an AudioWorklet.
//
// The page loads it and its SoundFont once, off its main thread, before it offers File > Start;
// until then there is no output to open.
//
// The band keeps time on the synthesizer's own clock, not on the page's thread: each message is
// written with the moment it was due into a ring in the program's memory, and the page's thread,
// woken by the write, hands it to the synthesizer to play at that moment (plus a small constant
// lead that covers a pause of the page's thread, whatever else the browser runs there). A page
// that is busy for a while thus delays no note, and the song timer never waits for the page: a
// call queued to the page's thread for every message would stall the tick once that queue filled.
#include <emscripten.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace snowtone::platform {

struct MidiOut {};

}  // namespace snowtone::platform

namespace {

// What an entry asks of the synthesizer.
enum BandKind : uint32_t {
    BAND_MESSAGE = 0,  // play `message`
    BAND_RESET = 1,    // a song starts or ends: every note off, the synthesizer's defaults back
};

struct BandEntry {
    double dueMs;  // when it was due, in milliseconds of the shared clock (time origin + now)
    uint32_t kind;
    uint32_t message;
};

// About half a minute of the densest bundled song; a page that has stopped reading (its tab
// closed under a running song) loses what does not fit, and the tick never waits.
constexpr uint32_t BAND_RING_SIZE = 2048;

// The page reads this layout (page.js): the two counters first, then the entries.
struct BandRing {
    std::atomic<uint32_t> written{0};  // entries written so far; the page waits on this word
    std::atomic<uint32_t> read{0};     // entries the page has taken
    uint32_t size = BAND_RING_SIZE;
    uint32_t dropped = 0;
    BandEntry entries[BAND_RING_SIZE];
};

std::atomic<bool> synthReady{false};
snowtone::platform::MidiOut output;
BandRing ring;
std::mutex writing;  // the song timer writes; a song's open and close may come from another thread

// The messages of one tick all carry the moment the tick began, however long the tick took to
// send them (a sprite spawned between two of them may wait for the frame's lock).
constexpr double TICK_SPREAD_MS = 10.0;
double burstStartMs = -1e300;

// The clock every thread and the page share: time origin plus now, in milliseconds.
double sharedNowMs() {
    return EM_ASM_DOUBLE({ return performance.timeOrigin + performance.now(); });
}

void write(BandKind kind, uint32_t message) {
    std::lock_guard<std::mutex> hold(writing);
    const double now = sharedNowMs();
    if (kind == BAND_RESET || now - burstStartMs > TICK_SPREAD_MS) {
        burstStartMs = now;
    }
    const uint32_t at = ring.written.load(std::memory_order_relaxed);
    if (at - ring.read.load(std::memory_order_acquire) >= BAND_RING_SIZE) {
        ++ring.dropped;
        return;
    }
    ring.entries[at % BAND_RING_SIZE] = {burstStartMs, kind, message};
    ring.written.store(at + 1, std::memory_order_release);
    // Wakes the page's thread, which waits on the counter (Atomics.waitAsync).
    __builtin_wasm_memory_atomic_notify(reinterpret_cast<int*>(&ring.written), 1);
}

}  // namespace

extern "C" {

// The page's synthesizer has its SoundFont and can play.
EMSCRIPTEN_KEEPALIVE void snowtone_synth_ready() {
    synthReady.store(true);
}

// Where the page finds the ring.
EMSCRIPTEN_KEEPALIVE BandRing* snowtone_band_ring() {
    return &ring;
}

}  // extern "C"

namespace snowtone::platform {

int midiOpen(MidiOut** out) {
    if (!synthReady.load()) {
        return 0;
    }
    // A song starts from the synthesizer's defaults, whatever the last one left set.
    write(BAND_RESET, 0);
    *out = &output;
    return 1;
}

void midiSend(MidiOut* out, uint32_t message) {
    if (out != nullptr) {
        write(BAND_MESSAGE, message);
    }
}

int midiClose(MidiOut* out) {
    if (out == nullptr) {
        return 0;
    }
    write(BAND_RESET, 0);
    return 1;
}

}  // namespace snowtone::platform
