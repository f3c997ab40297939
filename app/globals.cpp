// Every single instance of the game, defined in one place so that their order is fixed: they are
// built in this order when the program starts and destroyed in the reverse order when it exits,
// the song events first, then the presents, then the elves, and the lock that guards the sprite
// lists only after both lists have cleared themselves under it.
#include "app/game_state.h"
#include "playfield/sprite_list.h"
#include "song/song_events.h"
#include "voice/pitch_thread.h"

namespace snowtone {

GameSettings settings;
GameState state;

std::mutex spriteLock;
SpriteList elves(&spriteLock);
SpriteList presents(&spriteLock);
SongEventList songEvents;

std::atomic<bool> pitchStopRequested{false};

}  // namespace snowtone
