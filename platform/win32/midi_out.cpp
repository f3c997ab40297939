// MIDI output on the system's default MIDI device (the MIDI mapper).
#include <new>

#include "platform/win32/win32_backend.h"

namespace snowtone::platform {
namespace {

// File > Start waits this long at most: the system's first MIDI call loads its drivers, and
// one of a sound server that has stopped answering holds it up for half a minute.
constexpr DWORD OPEN_PATIENCE_MS = 600;

HMIDIOUT toHandle(MidiOut* out) {
    return reinterpret_cast<HMIDIOUT>(out);
}

struct OpenCall {
    HMIDIOUT handle;
    MMRESULT result;
};

void openOutput(void* data) {
    auto* call = static_cast<OpenCall*>(data);
    call->result = midiOutOpen(&call->handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
}

// An open that came too late: closed again by the thread that made it.
void undoLateOpen(void* data) {
    auto* call = static_cast<OpenCall*>(data);
    if (call->result == MMSYSERR_NOERROR) {
        midiOutClose(call->handle);
    }
    delete call;
}

}  // namespace

int midiOpen(MidiOut** out) {
    *out = nullptr;
    auto* call = new (std::nothrow) OpenCall{nullptr, MMSYSERR_ERROR};
    if (call == nullptr) {
        return 0;
    }
    if (!win32::runWithin(OPEN_PATIENCE_MS, openOutput, call, undoLateOpen)) {
        return 0;
    }
    const bool opened = call->result == MMSYSERR_NOERROR;
    if (opened) {
        *out = reinterpret_cast<MidiOut*>(call->handle);
    }
    delete call;
    return opened ? 1 : 0;
}

void midiSend(MidiOut* out, uint32_t message) {
    if (out != nullptr) {
        midiOutShortMsg(toHandle(out), message);
    }
}

int midiClose(MidiOut* out) {
    if (out == nullptr) {
        return 0;
    }
    // Notes of a song cut short would otherwise ring on.
    midiOutReset(toHandle(out));
    return midiOutClose(toHandle(out)) == MMSYSERR_NOERROR ? 1 : 0;
}

}  // namespace snowtone::platform
