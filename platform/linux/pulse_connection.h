// A connection to the PulseAudio server (which PipeWire desktops serve as well) on a loop thread
// of its own, for the microphone and for the band's stream alike. It never starts a server.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace snowtone::linux_backend {

struct PulseConnection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;

    static void onContextState(pa_context* context, void* self) {
        auto* c = static_cast<PulseConnection*>(self);
        pa_context_state_t now = pa_context_get_state(context);
        {
            std::lock_guard<std::mutex> hold(c->mutex);
            c->state = now;
        }
        c->changed.notify_all();
    }

    // True once connected; false at once when there is no server, or at the deadline.
    bool open(const char* name, std::chrono::steady_clock::time_point deadline) {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr) {
            return false;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), name);
        if (context == nullptr) {
            return false;
        }
        pa_context_set_state_callback(context, onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return false;
        }
        if (pa_threaded_mainloop_start(loop) < 0) {
            return false;
        }
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_until(hold, deadline, [&] {
            return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED ||
                   state == PA_CONTEXT_TERMINATED;
        });
        return state == PA_CONTEXT_READY;
    }

    // Whether the connection is still there; a lost one stays lost.
    bool lost() {
        std::lock_guard<std::mutex> hold(mutex);
        return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    }

    // Ends the connection and the loop thread; the callbacks of what used it must be unset.
    void close() {
        if (context != nullptr) {
            if (loop != nullptr) {
                pa_threaded_mainloop_lock(loop);
            }
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
            if (loop != nullptr) {
                pa_threaded_mainloop_unlock(loop);
            }
        }
        if (loop != nullptr) {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~PulseConnection() { close(); }
};

}  // namespace snowtone::linux_backend
