// MIDI output through FluidSynth inside the process (to be written).
#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::linux_backend {
void startSynthLoading() {}
void shutDownSynth() {}
}  // namespace snowtone::linux_backend

namespace snowtone::platform {
struct MidiOut {};
int midiOpen(MidiOut**) {
    return 0;
}
void midiSend(MidiOut*, uint32_t) {}
int midiClose(MidiOut*) {
    return 0;
}
}  // namespace snowtone::platform
