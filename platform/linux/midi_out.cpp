// MIDI output: FluidSynth inside the process, heard through PulseAudio.
//
// The synthesizer, its SoundFont and the audio driver are made once per run, on threads of their
// own started at launch; opening the output only hands the synth over, and closing it only
// silences it. The driver's thread writes to the sound server with a call that blocks for as long
// as the server does not answer, and deleting the driver waits for that thread: so nothing that
// the song's tick, the UI thread or teardown waits for ever deletes it while the server may hang,
// and what cannot end in time is left to the end of the process.
#include <fluidsynth.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/echo_canceller.h"
#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::platform {

struct MidiOut {
    fluid_synth_t* synth;
};

}  // namespace snowtone::platform

namespace snowtone::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

// FluidSynth's PulseAudio driver renders and queues sound in periods of this many frames (7.3 ms
// at 44.1 kHz). Chosen by measurement while a song plays: 64 frames cost the game and the sound
// server more than twice as much for a note-on heard 5 ms sooner; with 320 a note-on is heard 10
// to 15 ms after it is sent, and with 512 up to 23 ms, too near the game's 25 ms tick.
constexpr int PERIOD_FRAMES = 320;
// How long File > Start waits for the audio driver when it is not ready; the window does not
// paint meanwhile. A server that answers has long made it by the time a song starts.
constexpr auto DRIVER_PATIENCE = std::chrono::milliseconds(300);
// How long a server that has not answered before may take for the probe of a new driver.
constexpr auto PROBE_PATIENCE = std::chrono::milliseconds(2000);
// How long the synth goes on rendering after a song, for its reverb to die away.
constexpr auto TAIL = std::chrono::milliseconds(1000);
// How long the program's end waits for the driver to end.
constexpr auto SHUTDOWN_PATIENCE = std::chrono::milliseconds(1500);

// In the order tried after the player's own choice: Debian's link to the installed General MIDI
// SoundFont, the two packages themselves, then the places other systems keep theirs.
const char* const SYSTEM_SOUNDFONTS[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/soundfonts/default.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",
};

enum class Driver { None, Making, Ready, Failed };

// Whether the driver's thread renders: while a song plays, and for a moment after, while its
// reverb dies away (a tail held back would sound at the start of the next song). Between songs
// it waits here instead of handing the server silence every period, which cost the game and the
// server as much as a song does; the server plays silence for a stream that has nothing to play.
struct Rendering {
    std::mutex mutex;
    std::condition_variable changed;
    bool on = false;
    bool ending = false;        // the driver is being deleted
    Clock::time_point until{};  // the end of the last song's tail
};

// Lives to the end of the process: a thread left blocked at the end may still use it.
struct Synth {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool loaded = false;  // the load ended, with or without a synth
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;  // set only with a SoundFont in it
    Driver driverState = Driver::None;
    fluid_audio_driver_t* driver = nullptr;
    bool shutDown = false;
    std::unique_ptr<platform::MidiOut> open;
    double loadMs = 0;
    Rendering rendering;
    uint32_t sampleRate = 44100;
    std::vector<float> heard;  // the driver's thread only: what a period sounds like in mono
};

Synth& synthState() {
    static Synth* instance = new Synth;
    return *instance;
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

// Starts a thread that is left to itself; false when none can be started.
template <typename Work>
bool startDetached(Work work) {
    try {
        std::thread(work).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void setRendering(Synth& s, bool on, bool ending = false) {
    {
        std::lock_guard<std::mutex> hold(s.rendering.mutex);
        if (s.rendering.on && !on) {
            s.rendering.until = Clock::now() + TAIL;
        }
        s.rendering.on = on;
        s.rendering.ending = s.rendering.ending || ending;
    }
    s.rendering.changed.notify_all();
}

// The driver's thread asks for each period here.
int renderPeriod(void*, int length, int effectCount, float* effects[], int outCount, float* out[]) {
    Synth& s = synthState();
    {
        Rendering& r = s.rendering;
        std::unique_lock<std::mutex> hold(r.mutex);
        while (!r.on && !r.ending && Clock::now() >= r.until) {
            r.changed.wait(hold);
        }
    }
    // The synth adds into what it is given.
    for (int i = 0; i < outCount; ++i) {
        std::memset(out[i], 0, sizeof(float) * static_cast<size_t>(length));
    }
    for (int i = 0; i < effectCount; ++i) {
        std::memset(effects[i], 0, sizeof(float) * static_cast<size_t>(length));
    }
    int result = fluid_synth_process(s.synth, length, effectCount, effects, outCount, out);
    // What the speakers play may come back through the microphone: the canceller is told.
    if (outCount > 0 && length > 0) {
        auto frames = static_cast<size_t>(length);
        if (s.heard.size() < frames) {
            s.heard.resize(frames);
        }
        for (size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < outCount; ++c) {
                sum += out[c][i];
            }
            s.heard[i] = sum / static_cast<float>(outCount);
        }
        echoFeedReference(roomEcho(), s.heard.data(), frames, s.sampleRate, Clock::now());
    }
    return result;
}

// On a thread of its own: FluidSynth's own connection would start a sound server where none
// runs, and ours never does; one that is frozen keeps this thread, and nothing else, waiting.
void makeDriver() {
    Synth& s = synthState();
    fluid_audio_driver_t* driver = nullptr;
    if (soundServerAnswers(PROBE_PATIENCE)) {
        driver = new_fluid_audio_driver2(s.settings, renderPeriod, nullptr);
    }
    bool unwanted;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        unwanted = s.shutDown;
        s.driver = unwanted ? nullptr : driver;
        s.driverState = driver != nullptr && !unwanted ? Driver::Ready : Driver::Failed;
    }
    s.changed.notify_all();
    if (unwanted && driver != nullptr) {
        setRendering(s, false, true);
        delete_fluid_audio_driver(driver);
    }
}

// Starts making the driver unless it is made or being made. Called with the mutex held.
void askForDriver(Synth& s) {
    if (s.synth == nullptr || s.shutDown ||
        (s.driverState != Driver::None && s.driverState != Driver::Failed)) {
        return;
    }
    s.driverState = startDetached(makeDriver) ? Driver::Making : Driver::Failed;
}

void load() {
    auto begin = Clock::now();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    if (settings != nullptr) {
        // Named outright: left to choose, FluidSynth tries ALSA, OSS, JACK and SDL, which fail or
        // stall on a machine without a sound card.
        fluid_settings_setstr(settings, "audio.driver", "pulseaudio");
        fluid_settings_setint(settings, "audio.period-size", PERIOD_FRAMES);
        // FluidSynth would name the stream's role by changing the environment, on the thread
        // that makes the driver, while the microphone's connection may be reading it; the
        // program names it once at launch instead.
        fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "");
        synth = new_fluid_synth(settings);
        double rate = 0;
        if (fluid_settings_getnum(settings, "synth.sample-rate", &rate) == FLUID_OK && rate > 0) {
            synthState().sampleRate = static_cast<uint32_t>(rate);
        }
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
        s.loadMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        s.loaded = true;
        askForDriver(s);
    }
    s.changed.notify_all();
}

// The loaded synth, or null when there is none; waits for the load (the SoundFont is read from
// the disk, which needs no server).
fluid_synth_t* waitForSynth() {
    startSynthLoading();
    Synth& s = synthState();
    std::unique_lock<std::mutex> hold(s.mutex);
    s.changed.wait(hold, [&] { return s.loaded; });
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
    if (!startDetached(load)) {
        s.loaded = true;  // no synth: every Start says so
    }
}

void shutDownSynth() {
    Synth& s = synthState();
    {
        std::unique_lock<std::mutex> hold(s.mutex);
        if (!s.started || s.shutDown) {
            return;
        }
        s.shutDown = true;
        // A load under way reads the disk only; a driver being made may wait on a frozen server.
        s.changed.wait(hold, [&] { return s.loaded; });
        s.changed.wait_for(hold, SHUTDOWN_PATIENCE,
                           [&] { return s.driverState != Driver::Making; });
        if (s.driverState == Driver::Making) {
            return;  // left to the end of the process, with the synth it plays
        }
    }
    // Deleting the driver joins its thread, which a frozen server holds in a write.
    auto ended = std::make_shared<bool>(false);
    bool started = startDetached([ended] {
        Synth& s = synthState();
        if (s.driver != nullptr) {
            setRendering(s, false, true);
            delete_fluid_audio_driver(s.driver);
        }
        if (s.synth != nullptr) {
            delete_fluid_synth(s.synth);
        }
        if (s.settings != nullptr) {
            delete_fluid_settings(s.settings);
        }
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            s.driver = nullptr;
            s.synth = nullptr;
            s.settings = nullptr;
            *ended = true;
        }
        s.changed.notify_all();
    });
    if (started) {
        std::unique_lock<std::mutex> hold(s.mutex);
        s.changed.wait_for(hold, SHUTDOWN_PATIENCE, [&] { return *ended; });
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
    if (out == nullptr || waitForSynth() == nullptr) {
        return 0;
    }
    Synth& s = synthState();
    std::unique_lock<std::mutex> hold(s.mutex);
    // A server that was not there at launch, or lost since, may be there now.
    askForDriver(s);
    s.changed.wait_for(hold, DRIVER_PATIENCE, [&] { return s.driverState != Driver::Making; });
    if (s.driverState != Driver::Ready || s.open != nullptr) {
        return 0;  // no server that answers; or one song at a time
    }
    s.open = std::make_unique<MidiOut>(MidiOut{s.synth});
    setRendering(s, true);
    *out = s.open.get();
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
    if (out == nullptr || out != s.open.get()) {
        return 0;
    }
    // The synth and its driver stay for the next song, which finds it silent and reset.
    silence(s.synth);
    setRendering(s, false);
    s.open.reset();
    return 1;
}

}  // namespace snowtone::platform
