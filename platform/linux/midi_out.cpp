// MIDI output: FluidSynth inside the process, heard through PulseAudio.
//
// The synthesizer and its SoundFont are loaded once per run, on a thread of their own started at
// launch; opening the output only starts the audio driver, so a song sounds at once.
#include <fluidsynth.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::platform {

struct MidiOut {
    fluid_synth_t* synth;
    fluid_audio_driver_t* driver;
};

}  // namespace snowtone::platform

namespace snowtone::linux_backend {
namespace {

// FluidSynth's PulseAudio driver renders and queues sound in periods of this many frames (1.5 ms
// at 44.1 kHz); with it a note-on reaches the speaker in about 10 ms, well within one 25 ms song
// tick (1,024 frames took 35 to 50 ms). The number of periods makes no difference to this driver.
constexpr int PERIOD_FRAMES = 64;

const char* const SYSTEM_SOUNDFONTS[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

struct Synth {
    std::mutex mutex;
    std::condition_variable loaded;
    bool started = false;
    bool done = false;
    std::thread loader;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;  // set only with a SoundFont in it
    platform::MidiOut* open = nullptr;
    double loadMs = 0;

    ~Synth() {
        // A program that ends without shutDownSynth still must not end with the load running.
        if (loader.joinable()) {
            loader.join();
        }
    }
};

Synth& synthState() {
    static Synth instance;
    return instance;
}

void logRealErrors(int level, const char* message, void*) {
    std::fprintf(stderr, "snowtone: fluidsynth %s: %s\n", level == FLUID_PANIC ? "panic" : "error",
                 message);
}

void logNothing(int, const char*, void*) {}

std::string soundFontPath() {
    if (const char* chosen = std::getenv("SNOWTONE_SOUNDFONT"); chosen != nullptr && *chosen) {
        return chosen;
    }
    for (const char* path : SYSTEM_SOUNDFONTS) {
        if (access(path, R_OK) == 0) {
            return path;
        }
    }
    return {};
}

void load() {
    auto begin = std::chrono::steady_clock::now();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    if (settings != nullptr) {
        // Named outright: left to choose, FluidSynth tries ALSA, OSS, JACK and SDL, which fail or
        // stall on a machine without a sound card.
        fluid_settings_setstr(settings, "audio.driver", "pulseaudio");
        fluid_settings_setint(settings, "audio.period-size", PERIOD_FRAMES);
        synth = new_fluid_synth(settings);
    }
    std::string path = soundFontPath();
    // A file that is not there says so in one line, not in FluidSynth's four.
    bool readable = !path.empty() && access(path.c_str(), R_OK) == 0;
    if (synth != nullptr && (!readable || fluid_synth_sfload(synth, path.c_str(), 1) < 0)) {
        std::fprintf(stderr, "snowtone: no General MIDI SoundFont could be loaded%s%s\n",
                     path.empty() ? "" : " from ", path.c_str());
        delete_fluid_synth(synth);
        synth = nullptr;
    }
    Synth& s = synthState();
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        s.settings = settings;
        s.synth = synth;
        s.loadMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        s.done = true;
    }
    s.loaded.notify_all();
}

// The loaded synth, or null when there is none; waits for the load to end.
fluid_synth_t* waitForSynth() {
    startSynthLoading();
    Synth& s = synthState();
    std::unique_lock<std::mutex> hold(s.mutex);
    s.loaded.wait(hold, [&] { return s.done; });
    return s.synth;
}

// Puts every channel back as a song expects to find it and stops every note at once. In this
// order: a reset alone leaves sounding voices playing on, and one after the sounds-off brings
// them back.
void silence(fluid_synth_t* synth) {
    fluid_synth_system_reset(synth);
    fluid_synth_all_sounds_off(synth, -1);
}

}  // namespace

void startSynthLoading() {
    Synth& s = synthState();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.started) {
        return;
    }
    s.started = true;
    // FluidSynth reports much that the player need not read; real errors still reach stderr.
    fluid_set_log_function(FLUID_PANIC, logRealErrors, nullptr);
    fluid_set_log_function(FLUID_ERR, logRealErrors, nullptr);
    fluid_set_log_function(FLUID_WARN, logNothing, nullptr);
    fluid_set_log_function(FLUID_INFO, logNothing, nullptr);
    fluid_set_log_function(FLUID_DBG, logNothing, nullptr);
    s.loader = std::thread(load);
}

void shutDownSynth() {
    Synth& s = synthState();
    std::thread loader;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        loader.swap(s.loader);
    }
    if (loader.joinable()) {
        loader.join();
    }
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.open != nullptr) {
        delete_fluid_audio_driver(s.open->driver);
        delete s.open;
        s.open = nullptr;
    }
    if (s.synth != nullptr) {
        delete_fluid_synth(s.synth);
        s.synth = nullptr;
    }
    if (s.settings != nullptr) {
        delete_fluid_settings(s.settings);
        s.settings = nullptr;
    }
}

fluid_synth_t* loadedSynth() {
    return waitForSynth();
}

double synthLoadMs() {
    waitForSynth();
    Synth& s = synthState();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.loadMs;
}

}  // namespace snowtone::linux_backend

namespace snowtone::platform {

int midiOpen(MidiOut** out) {
    using namespace linux_backend;
    if (out == nullptr) {
        return 0;
    }
    fluid_synth_t* synth = waitForSynth();
    // FluidSynth's own connection would start a sound server where none runs; ours never does,
    // and answers at once when there is none.
    if (synth == nullptr || !soundServerAnswers()) {
        return 0;
    }
    Synth& s = synthState();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.open != nullptr) {
        return 0;  // one song at a time
    }
    fluid_audio_driver_t* driver = new_fluid_audio_driver(s.settings, synth);
    if (driver == nullptr) {
        return 0;
    }
    s.open = new MidiOut{synth, driver};
    *out = s.open;
    return 1;
}

void midiSend(MidiOut* out, uint32_t message) {
    if (out == nullptr) {
        return;
    }
    // The synth is safe to call from the song's thread while the driver renders.
    fluid_synth_t* synth = out->synth;
    int status = static_cast<int>(message & 0xFF);
    int data1 = static_cast<int>((message >> 8) & 0x7F);
    int data2 = static_cast<int>((message >> 16) & 0x7F);
    int channel = status & 0x0F;
    switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth, channel, data1);
            break;
        case 0x90:
            if (data2 == 0) {
                fluid_synth_noteoff(synth, channel, data1);
            } else {
                fluid_synth_noteon(synth, channel, data1, data2);
            }
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth, channel, data1, data2);
            break;
        case 0xB0:
            fluid_synth_cc(synth, channel, data1, data2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth, channel, data1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth, channel, data1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
            break;
        default:
            break;  // no status byte, or a system message: nothing a channel plays
    }
}

int midiClose(MidiOut* out) {
    using namespace linux_backend;
    Synth& s = synthState();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (out == nullptr || out != s.open) {
        return 0;
    }
    // The synth stays loaded for the next song, which finds it silent and reset.
    silence(s.synth);
    delete_fluid_audio_driver(out->driver);
    delete out;
    s.open = nullptr;
    return 1;
}

}  // namespace snowtone::platform
