// Plays the loaded song: a periodic timer advances the song clock, sends the events that have
// come due and drops a sprite for every sounding melody note.
#pragma once

#include <cstdint>

#include "rules/game_rules.h"  // noteToLane

namespace snowtone {

// Opens the MIDI output and starts the periodic timer, with the song clock at 0 and the cursor
// on the first event. 1 when the song plays; 0 after the error box when it cannot.
int startSongTimer();

// One timer tick, on the timer's thread. `timerId` is the timer's own id, used to stop itself
// one period after the last event.
void onSongTimer(uint32_t timerId);

// For the window's teardown: stops the timer, waits for a tick under way, then closes the MIDI
// output, so that the lists may be cleared and no note sounds on. Safe when nothing plays.
void stopSongTimerForTeardown();

}  // namespace snowtone
