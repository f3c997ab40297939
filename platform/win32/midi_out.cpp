// MIDI output on the system's default MIDI device (the MIDI mapper).
#include "platform/win32/win32_backend.h"

namespace snowtone::platform {
namespace {

HMIDIOUT toHandle(MidiOut* out) {
    return reinterpret_cast<HMIDIOUT>(out);
}

}  // namespace

int midiOpen(MidiOut** out) {
    HMIDIOUT handle = nullptr;
    if (midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        *out = nullptr;
        return 0;
    }
    *out = reinterpret_cast<MidiOut*>(handle);
    return 1;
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
