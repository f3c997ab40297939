#include "tests/support/fresh_game.h"

#include <memory>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "song/song_events.h"
#include "voice/pitch_thread.h"

namespace snowtone::testing {

void freshGame() {
    // A test that failed half-way may have left the pitch thread running.
    stopPitchThread();
    pitchStopRequested.store(false);
    elves.clear();
    presents.clear();
    songEvents.clear();
    settings = GameSettings{};
    std::destroy_at(&state);
    std::construct_at(&state);
    fake::reset();
}

}  // namespace snowtone::testing
