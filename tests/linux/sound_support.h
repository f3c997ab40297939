// What the sound tests share: a singer that plays into the private server's microphone sink in
// real time, and a listener that records what a sink plays, with the time each piece arrived.
// Both talk to the server named by PULSE_SERVER, which with_sound_server.py starts.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snowtone::testing {

using Clock = std::chrono::steady_clock;

// Generous, for a busy two-core machine: every wait for sound ends as soon as the sound is there.
constexpr auto SOUND_TIMEOUT = std::chrono::seconds(30);

inline bool soundServerNamed() {
    const char* server = std::getenv("PULSE_SERVER");
    return server != nullptr && *server != '\0';
}

inline pa_sample_spec monoAt8000() {
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = 8000;
    sampleFormat.channels = 1;
    return sampleFormat;
}

// Plays samples into the sink `device` at 8,000 Hz mono, at the sink's own pace, on a thread of
// its own; wait() returns once all of it has been played.
//
// The very start of a new stream into a null sink does not all reach the sink's monitor (20 ms
// of it went missing here), so the singer breathes first: a lead-in of silence is what is lost.
class Singer {
  public:
    static constexpr size_t LEAD_IN = 2400;  // 300 ms

    Singer(const char* device, const std::vector<int16_t>& samples)
        : samples_(LEAD_IN, int16_t{0}) {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        pa_sample_spec sampleFormat = monoAt8000();
        int error = 0;
        stream_ = pa_simple_new(nullptr, "test singer", PA_STREAM_PLAYBACK, device, "voice",
                                &sampleFormat, nullptr, nullptr, &error);
        if (stream_ != nullptr) {
            thread_ = std::thread([this] {
                int ignored = 0;
                pa_simple_write(stream_, samples_.data(), samples_.size() * sizeof(int16_t),
                                &ignored);
                pa_simple_drain(stream_, &ignored);
            });
        }
    }
    ~Singer() {
        wait();
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
        }
    }
    Singer(const Singer&) = delete;
    Singer& operator=(const Singer&) = delete;

    bool ok() const { return stream_ != nullptr; }
    void wait() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::vector<int16_t> samples_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
};

// Records the source `device` at 8,000 Hz mono in pieces of 40 samples (5 ms), noting when each
// piece arrived.
class Listener {
  public:
    static constexpr size_t PIECE = 40;

    explicit Listener(const char* device) {
        pa_sample_spec sampleFormat = monoAt8000();
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = PIECE * sizeof(int16_t);
        int error = 0;
        stream_ = pa_simple_new(nullptr, "test listener", PA_STREAM_RECORD, device, "ear",
                                &sampleFormat, nullptr, &attr, &error);
        if (stream_ != nullptr) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return stream_ != nullptr; }

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
            stream_ = nullptr;
        }
    }

    size_t heard() {
        std::lock_guard<std::mutex> hold(mutex_);
        return samples_.size();
    }

    // Waits until `count` samples have been heard in all; false after the time-out.
    bool waitForSamples(size_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, SOUND_TIMEOUT, [&] { return samples_.size() >= count; });
    }

    // Waits for the first sample from `from` on louder than `level`; its index, or -1 after the
    // time-out.
    long waitForLoud(size_t from, int level) {
        std::unique_lock<std::mutex> hold(mutex_);
        long found = -1;
        changed_.wait_for(hold, SOUND_TIMEOUT, [&] {
            for (size_t i = from; i < samples_.size(); ++i) {
                if (std::abs(samples_[i]) > level) {
                    found = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Waits for `run` samples in a row from `from` on, none louder than `level`; the index after
    // them, or -1 after the time-out.
    long waitForQuiet(size_t from, int level, size_t run) {
        std::unique_lock<std::mutex> hold(mutex_);
        long found = -1;
        changed_.wait_for(hold, SOUND_TIMEOUT, [&] {
            size_t quiet = 0;
            for (size_t i = from; i < samples_.size(); ++i) {
                quiet = std::abs(samples_[i]) > level ? 0 : quiet + 1;
                if (quiet == run) {
                    found = static_cast<long>(i + 1);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // The loudest sample in [from, to).
    int loudest(size_t from, size_t to) {
        std::lock_guard<std::mutex> hold(mutex_);
        int most = 0;
        for (size_t i = from; i < to && i < samples_.size(); ++i) {
            most = std::max(most, std::abs(static_cast<int>(samples_[i])));
        }
        return most;
    }

    // When sample `index` was played at the sink, at the latest: the arrival of its piece, less
    // the samples that came after it in the piece. (The server's own latency report for such a
    // recording is far off, so what the piece's way from the sink took is left in.)
    Clock::time_point playedAt(size_t index) {
        std::lock_guard<std::mutex> hold(mutex_);
        size_t after = PIECE - 1 - index % PIECE;
        return arrivals_[index / PIECE] - std::chrono::microseconds(after * 125);
    }

  private:
    void run() {
        int16_t piece[PIECE];
        while (!stopping_) {
            int error = 0;
            if (pa_simple_read(stream_, piece, sizeof piece, &error) < 0) {
                return;
            }
            Clock::time_point now = Clock::now();
            {
                std::lock_guard<std::mutex> hold(mutex_);
                samples_.insert(samples_.end(), piece, piece + PIECE);
                arrivals_.push_back(now);
            }
            changed_.notify_all();
        }
    }

    pa_simple* stream_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int16_t> samples_;
    std::vector<Clock::time_point> arrivals_;
};

}  // namespace snowtone::testing
