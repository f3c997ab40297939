// MIDI output: FluidSynth inside the process, rendered by the game into a PulseAudio stream of
// its own.
//
// The synthesizer and its SoundFont are loaded once per run, on a thread of their own started at
// launch, and the band's stream is made once too; opening the output only hands the synth over,
// and closing it only silences it. The stream's loop thread renders each period as the server
// asks for it, and knows from the server's own timing when each one plays: the echo canceller is
// told that, so that a period the server had to wait for (the machine busy, the stream run dry)
// moves the band as heard, not only as rendered. Nothing here ever waits for the server without
// a time-out: a server that freezes only stops asking for sound. What cannot end in time at
// exit is left to the end of the process.
#include <fluidsynth.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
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
#include "platform/linux/pulse_connection.h"
#include "platform/platform.h"

namespace snowtone::platform {

struct MidiOut {
    fluid_synth_t* synth;
};

}  // namespace snowtone::platform

namespace snowtone::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

// The band is rendered and queued in periods of this many frames (7.3 ms at 44.1 kHz). Chosen by
// measurement while a song plays: 64 frames cost the game and the sound server more than twice
// as much for a note-on heard 5 ms sooner; with 320 a note-on is heard 10 to 15 ms after it is
// sent, and with 512 up to 23 ms, too near the game's 25 ms tick.
constexpr int PERIOD_FRAMES = 320;
constexpr int CHANNELS = 2;
// The server holds one period of the band ahead of the speaker, topped up as it plays, and sets
// the sink's own latency to a share of it: more would delay every note-on, less would have the
// sink wake more often than it needs to.
constexpr int QUEUED_PERIODS = 1;
// How long File > Start waits for the band's stream when it is not ready; the window does not
// paint meanwhile. A server that answers has long made it by the time a song starts.
constexpr auto STREAM_PATIENCE = std::chrono::milliseconds(300);
// How long a server that has not answered before may take to make the band's stream.
constexpr auto PROBE_PATIENCE = std::chrono::milliseconds(2000);
// How long the synth goes on rendering after a song, for its reverb to die away.
constexpr auto TAIL = std::chrono::milliseconds(1000);
// How long the program's end waits for the stream to end.
constexpr auto SHUTDOWN_PATIENCE = std::chrono::milliseconds(1500);
// The server is asked every so many periods where the band plays. Its answers place the band to
// within a fraction of a millisecond, and move by about a tenth of one between answers as the
// speaker's clock parts from the game's. An answer that places the band later than the canceller
// has it by more than this is a slip (the server played silence meanwhile), handed on as that
// silence; one that places it sooner by more than this is the two clocks parted, and the band
// is placed afresh.
constexpr int TIMING_EVERY = 8;
constexpr double SLIP_S = 0.001;
// A slip longer than this starts the band afresh for the canceller rather than as silence.
constexpr double LONGEST_SLIP_S = 0.25;
// Periods held back for want of timing are handed on as best known past this many.
constexpr size_t MOST_HELD_PERIODS = 128;

// The band's thread's real-time rank (of 1 to 99), where the system grants one.
constexpr int BAND_PRIORITY = 60;

// In the order tried after the player's own choice: Debian's link to the installed General MIDI
// SoundFont, the two packages themselves, then the places other systems keep theirs.
const char* const SYSTEM_SOUNDFONTS[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/soundfonts/default.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",
};

enum class BandStream { None, Making, Ready, Failed };

// Whether the band renders: while a song plays, and for a moment after, while its reverb dies
// away (a tail held back would sound at the start of the next song). Between songs nothing is
// rendered or written, which costs the game nothing; the server plays silence for a stream that
// has nothing to play.
struct Rendering {
    std::mutex mutex;
    bool on = false;
    bool ending = false;        // the stream is being closed
    Clock::time_point until{};  // the end of the last song's tail
};

// The band's stream and what its loop thread keeps; all but the stream's state is the loop
// thread's own, or touched with the loop's lock held.
struct Band {
    PulseConnection server;
    pa_stream* stream = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;

    fluid_synth_t* synth = nullptr;
    uint32_t rate = 44100;
    std::vector<float> left, right;
    std::vector<float> period;  // interleaved, as the stream takes it
    std::vector<float> mono;    // what the microphone may hear of it
    int64_t written = 0;        // frames rendered for the stream since it began
    size_t unsent = 0;          // of them, the last period's not yet written
    bool running = false;       // periods go out back to back: a song or its tail
    bool urgent = false;        // the loop thread has asked to go first
    int sincePlaced = 0;        // periods since the server was last asked for its timing
    // Where the band plays: the steady clock's time, in seconds, at which frame 0 would have
    // played had the server never waited; known once the server has answered while playing.
    double origin = 0;
    bool placed = false;
    // What the canceller has: the band up to `fedEnd` (seconds), the frame after it `fedFrame`,
    // and a slip found since, not yet handed on as silence.
    bool fed = false;
    double fedEnd = 0;
    int64_t fedFrame = 0;
    double slip = 0;
    bool sooner = false;  // the server plays the band sooner than the canceller has it
    // After a run dry, the periods that follow wait for an answer taken after it.
    bool holding = false;
    uint64_t holdAsk = 0;  // the first answer that may place them
    uint64_t asked = 0;    // answers asked for so far
    uint64_t answered = 0;
    std::vector<float> held;
    int64_t heldFrame = 0;
    std::vector<float> silence;
};

// Lives to the end of the process: a thread left waiting at the end may still use it.
struct Synth {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool loaded = false;  // the load ended, with or without a synth
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;  // set only with a SoundFont in it
    BandStream bandState = BandStream::None;
    Band* band = nullptr;
    bool shutDown = false;
    std::unique_ptr<platform::MidiOut> open;
    double loadMs = 0;
    Rendering rendering;
    uint32_t sampleRate = 44100;
};

Synth& synthState() {
    static Synth* instance = new Synth;
    return *instance;
}

BandTap bandTap = nullptr;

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

double seconds(Clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

Clock::time_point timePoint(double at) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
}

// The steady clock's time of a timing answer's stamp, which the library may take by the wall
// clock or by the monotonic one: placed by its age against whichever it is near.
double stampSeconds(const timeval& stamp) {
    const double at = static_cast<double>(stamp.tv_sec) + 1e-6 * static_cast<double>(stamp.tv_usec);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    double monotonic = static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    clock_gettime(CLOCK_REALTIME, &now);
    double wall = static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    const double age =
        std::fabs(at - monotonic) < std::fabs(at - wall) ? monotonic - at : wall - at;
    return seconds(Clock::now()) - age;
}

// Hands `count` mono frames of the band to the canceller (and a test's tap), played at `at`.
void handOver(Band& b, const float* mono, size_t count, double at) {
    if (count == 0) {
        return;
    }
    const Clock::time_point playedAt = timePoint(at);
    echoFeedReference(roomEcho(), mono, count, b.rate, playedAt);
    if (bandTap != nullptr) {
        bandTap(mono, count, b.rate, playedAt);
    }
    b.fed = true;
    b.fedEnd = at + static_cast<double>(count) / b.rate;
}

// Hands on `count` frames from frame `frame` on: straight after what the canceller has, with a
// slip found meanwhile before them as the silence the speaker played.
void handOn(Band& b, const float* mono, size_t count, int64_t frame) {
    const bool afresh = !b.fed || frame != b.fedFrame || b.slip >= LONGEST_SLIP_S || b.sooner;
    b.sooner = false;
    if (!afresh && b.slip > 0) {
        auto gap = static_cast<size_t>(std::lround(b.slip * b.rate));
        if (b.silence.size() < gap) {
            b.silence.resize(gap, 0.0f);
        }
        handOver(b, b.silence.data(), gap, b.fedEnd);
    }
    b.slip = 0;
    double at = b.fedEnd;
    if (afresh) {
        // Where the server last placed the stream; without a word from it since the band began
        // (a server that does not answer), behind what is queued.
        at = b.placed ? b.origin + static_cast<double>(frame) / b.rate
                      : seconds(Clock::now()) + static_cast<double>(b.written - frame) / b.rate;
    }
    handOver(b, mono, count, at);
    b.fedFrame = frame + static_cast<int64_t>(count);
}

void handHeld(Band& b) {
    b.holding = false;
    handOn(b, b.held.data(), b.held.size(), b.heldFrame);
    b.held.clear();
}

// The server's answer to the next question asked, which it answers in order: where the stream
// plays now.
void onPlaced(pa_stream* stream, int success, void* self) {
    Band& b = *static_cast<Band*>(self);
    const uint64_t number = ++b.answered;
    const pa_timing_info* info = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (info == nullptr || !info->playing || info->read_index_corrupt || info->read_index < 0 ||
        (b.holding && number < b.holdAsk)) {
        return;  // ran dry, or asked before it did: the next answer places it
    }
    // Stamped when the server read its read index (on one machine the library takes the
    // server's own stamp): that frame was then on its way to the speaker, `sink_usec` away.
    const double frameBytes = CHANNELS * sizeof(float);
    const double origin = stampSeconds(info->timestamp) +
                          1e-6 * static_cast<double>(info->sink_usec) -
                          static_cast<double>(info->read_index) / frameBytes / b.rate;
    // Where the canceller has the band against where the server plays it: later after a run
    // dry, handed on as the silence the speaker played; later or sooner, by a little each time,
    // as the speaker's clock parts from the game's, followed once it comes to more than a slip.
    if (b.placed && b.fed) {
        const double off = origin + static_cast<double>(b.fedFrame) / b.rate - (b.fedEnd + b.slip);
        if (off > SLIP_S) {
            b.slip += off;
        } else if (off < -SLIP_S) {
            b.slip = 0;
            b.sooner = true;
        }
    }
    b.origin = origin;
    b.placed = true;
    if (b.holding) {
        handHeld(b);
    }
}

void askWherePlayed(Band& b) {
    b.sincePlaced = 0;
    if (pa_operation* op = pa_stream_update_timing_info(b.stream, onPlaced, &b)) {
        ++b.asked;
        pa_operation_unref(op);
    }
}

// Periods written from now on wait for the server's answer on where they play.
void hold(Band& b) {
    if (!b.holding) {
        b.holding = true;
        b.heldFrame = b.written;
    }
    b.holdAsk = b.asked + 1;
    askWherePlayed(b);
}

bool wanted(Synth& s) {
    std::lock_guard<std::mutex> hold(s.rendering.mutex);
    return !s.rendering.ending && (s.rendering.on || Clock::now() < s.rendering.until);
}

// One period of the band, dry: the synth's reverb and chorus are left out, as they always were
// (the band sounds as it was tuned to, and what the microphone hears back of it dies away sooner).
void render(Band& b) {
    std::fill(b.left.begin(), b.left.end(), 0.0f);  // the synth adds into what it is given
    std::fill(b.right.begin(), b.right.end(), 0.0f);
    float* out[CHANNELS] = {b.left.data(), b.right.data()};
    fluid_synth_process(b.synth, PERIOD_FRAMES, 0, nullptr, CHANNELS, out);
    for (size_t i = 0; i < PERIOD_FRAMES; ++i) {
        b.period[2 * i] = b.left[i];
        b.period[2 * i + 1] = b.right[i];
    }
}

// Renders a period whenever the last one is all written, and writes as much as the server has
// room for, while the band is wanted. On the loop thread, or with its lock held.
void fill(Band& b) {
    Synth& s = synthState();
    const size_t frameBytes = CHANNELS * sizeof(float);
    while (b.stream != nullptr && pa_stream_get_state(b.stream) == PA_STREAM_READY) {
        const size_t room = pa_stream_writable_size(b.stream);
        if (room == static_cast<size_t>(-1) || room < frameBytes) {
            return;
        }
        if (b.unsent == 0) {
            if (!wanted(s)) {
                b.running = false;
                return;
            }
            if (!b.running) {
                // After a pause the stream plays anew: the band is placed once it does.
                b.running = true;
                b.fed = false;
                b.placed = false;
                b.slip = 0;
                b.sooner = false;
                b.holding = false;  // what a run dry at the last tail's end held is silence
                b.held.clear();
                hold(b);
            } else if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(b.stream);
                       attr != nullptr && room >= attr->tlength) {
                // Nothing left queued: the stream ran dry while this thread was kept from it,
                // though the server has not said so yet. What follows plays after the silence.
                hold(b);
            }
            render(b);
            // What the speakers play may come back through the microphone: the canceller is
            // told.
            for (size_t i = 0; i < PERIOD_FRAMES; ++i) {
                b.mono[i] = 0.5f * (b.period[2 * i] + b.period[2 * i + 1]);
            }
            if (b.holding) {
                b.held.insert(b.held.end(), b.mono.begin(), b.mono.end());
                if (b.held.size() >= MOST_HELD_PERIODS * PERIOD_FRAMES) {
                    handHeld(b);  // no answer comes: the best known will do
                }
            } else {
                handOn(b, b.mono.data(), PERIOD_FRAMES, b.written);
            }
            b.written += PERIOD_FRAMES;
            b.unsent = PERIOD_FRAMES;
            if (++b.sincePlaced >= TIMING_EVERY) {
                askWherePlayed(b);
            }
        }
        const size_t frames = std::min(room / frameBytes, b.unsent);
        const float* from = b.period.data() + (PERIOD_FRAMES - b.unsent) * CHANNELS;
        if (pa_stream_write(b.stream, from, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) <
            0) {
            return;
        }
        b.unsent -= frames;
    }
}

void onWritable(pa_stream*, size_t, void* self) {
    auto& b = *static_cast<Band*>(self);
    if (!b.urgent) {
        // A period that comes late is heard as a gap, and a busy machine keeps a thread of
        // ordinary rank waiting for longer than one period: where the system lets it, the band's
        // thread goes first, as synthesizers' audio threads do. Where not, it renders as it is.
        b.urgent = true;
        sched_param rank{};
        rank.sched_priority = BAND_PRIORITY;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &rank);
    }
    fill(b);
}

// The stream ran dry: the server plays silence until it has enough again, and what follows
// plays that much later.
void onUnderflow(pa_stream*, void* self) {
    hold(*static_cast<Band*>(self));
}

// It plays again: where, the next answer says.
void onStarted(pa_stream*, void* self) {
    auto& b = *static_cast<Band*>(self);
    if (b.holding) {
        hold(b);
    }
}

void onBandState(pa_stream* stream, void* self) {
    auto* b = static_cast<Band*>(self);
    pa_stream_state_t now = pa_stream_get_state(stream);
    {
        std::lock_guard<std::mutex> hold(b->mutex);
        b->state = now;
    }
    b->changed.notify_all();
}

bool bandLost(Band* b) {
    std::lock_guard<std::mutex> hold(b->mutex);
    return !PA_STREAM_IS_GOOD(b->state) || b->server.lost();
}

// Ends the band's stream and its connection; on a thread that may wait.
void closeBand(Band* b) {
    if (b->stream != nullptr) {
        pa_threaded_mainloop_lock(b->server.loop);
        pa_stream_set_state_callback(b->stream, nullptr, nullptr);
        pa_stream_set_write_callback(b->stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(b->stream, nullptr, nullptr);
        pa_stream_set_started_callback(b->stream, nullptr, nullptr);
        pa_stream_disconnect(b->stream);
        pa_stream_unref(b->stream);
        b->stream = nullptr;
        pa_threaded_mainloop_unlock(b->server.loop);
    }
    b->server.close();
}

// Connects the band's stream to the server; null when there is none that answers in time.
Band* openBand(fluid_synth_t* synth, uint32_t rate, Clock::time_point deadline) {
    auto* b = new Band;
    b->synth = synth;
    b->rate = rate;
    b->left.assign(PERIOD_FRAMES, 0.0f);
    b->right.assign(PERIOD_FRAMES, 0.0f);
    b->period.assign(PERIOD_FRAMES * CHANNELS, 0.0f);
    b->mono.assign(PERIOD_FRAMES, 0.0f);
    if (!b->server.open("Snowtone", deadline)) {
        b->server.close();
        delete b;
        return nullptr;
    }
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, CHANNELS};
    const uint32_t periodBytes = PERIOD_FRAMES * CHANNELS * sizeof(float);
    pa_threaded_mainloop_lock(b->server.loop);
    b->stream = pa_stream_new(b->server.context, "Band", &format, nullptr);
    bool asked = false;
    if (b->stream != nullptr) {
        pa_stream_set_state_callback(b->stream, onBandState, b);
        pa_stream_set_write_callback(b->stream, onWritable, b);
        pa_stream_set_underflow_callback(b->stream, onUnderflow, b);
        pa_stream_set_started_callback(b->stream, onStarted, b);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = QUEUED_PERIODS * periodBytes;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        // The server's timing is asked for while the band plays, not kept up to date between
        // songs, when nothing here needs it.
        asked = pa_stream_connect_playback(b->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                           nullptr, nullptr) == 0;
    }
    pa_threaded_mainloop_unlock(b->server.loop);
    bool ready = false;
    if (asked) {
        std::unique_lock<std::mutex> hold(b->mutex);
        b->changed.wait_until(hold, deadline, [&] {
            return b->state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(b->state);
        });
        ready = b->state == PA_STREAM_READY;
    }
    if (!ready) {
        closeBand(b);
        delete b;
        return nullptr;
    }
    return b;
}

void setRendering(Synth& s, bool on, bool ending = false) {
    std::lock_guard<std::mutex> hold(s.rendering.mutex);
    if (s.rendering.on && !on) {
        s.rendering.until = Clock::now() + TAIL;
    }
    s.rendering.on = on;
    s.rendering.ending = s.rendering.ending || ending;
}

// The band starts at once, without waiting for the server to ask.
void startBand(Band* b) {
    pa_threaded_mainloop_lock(b->server.loop);
    fill(*b);
    pa_threaded_mainloop_unlock(b->server.loop);
}

// On a thread of its own: a server that does not answer keeps this thread, and nothing else,
// waiting, and for no longer than the patience allows.
void makeBand() {
    Synth& s = synthState();
    Band* band = openBand(s.synth, s.sampleRate, Clock::now() + PROBE_PATIENCE);
    bool unwanted;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        unwanted = s.shutDown;
        if (!unwanted) {
            s.band = band;
        }
        s.bandState = band != nullptr && !unwanted ? BandStream::Ready : BandStream::Failed;
    }
    s.changed.notify_all();
    if (unwanted && band != nullptr) {
        closeBand(band);
    }
}

// Starts making the band's stream unless it is made or being made; a lost one is left to a
// thread of its own to close. Called with the mutex held.
void askForBand(Synth& s) {
    if (s.synth == nullptr || s.shutDown) {
        return;
    }
    if (s.bandState == BandStream::Ready && bandLost(s.band)) {
        Band* lost = s.band;
        s.band = nullptr;
        s.bandState = BandStream::Failed;
        startDetached([lost] {  // kept, should no thread start
            closeBand(lost);
            delete lost;
        });
    }
    if (s.bandState != BandStream::None && s.bandState != BandStream::Failed) {
        return;
    }
    s.bandState = startDetached(makeBand) ? BandStream::Making : BandStream::Failed;
}

void load() {
    auto begin = Clock::now();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    if (settings != nullptr) {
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
        askForBand(s);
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
        // A load under way reads the disk only; a stream being made may wait on a frozen server.
        s.changed.wait(hold, [&] { return s.loaded; });
        s.changed.wait_for(hold, SHUTDOWN_PATIENCE,
                           [&] { return s.bandState != BandStream::Making; });
        if (s.bandState == BandStream::Making) {
            return;  // left to the end of the process, with the synth it plays
        }
    }
    // Closing the stream takes the loop's lock, which a render holds for a moment, and ends its
    // thread: on a thread of its own, waited for a little at most.
    auto ended = std::make_shared<bool>(false);
    bool started = startDetached([ended] {
        Synth& s = synthState();
        setRendering(s, false, true);
        if (s.band != nullptr) {
            closeBand(s.band);
            delete s.band;
        }
        if (s.synth != nullptr) {
            delete_fluid_synth(s.synth);
        }
        if (s.settings != nullptr) {
            delete_fluid_settings(s.settings);
        }
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            s.band = nullptr;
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

void tapBand(BandTap tap) {
    Synth& s = synthState();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.band != nullptr) {
        pa_threaded_mainloop_lock(s.band->server.loop);
        bandTap = tap;
        pa_threaded_mainloop_unlock(s.band->server.loop);
    } else {
        bandTap = tap;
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
    askForBand(s);
    s.changed.wait_for(hold, STREAM_PATIENCE, [&] { return s.bandState != BandStream::Making; });
    if (s.bandState != BandStream::Ready || s.open != nullptr) {
        return 0;  // no server that answers; or one song at a time
    }
    s.open = std::make_unique<MidiOut>(MidiOut{s.synth});
    setRendering(s, true);
    startBand(s.band);
    *out = s.open.get();
    return 1;
}

void midiSend(MidiOut* out, uint32_t message) {
    if (out == nullptr) {
        return;
    }
    // The synth is safe to call from the song's thread while the stream's thread renders.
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
    // The synth and its stream stay for the next song, which finds it silent and reset.
    silence(s.synth);
    setRendering(s, false);
    s.open.reset();
    return 1;
}

}  // namespace snowtone::platform
