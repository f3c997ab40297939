// A player who sings with the band, played out by the game's rules: which sprites the sack
// catches, and which tune notes are too short for the sack to be steered to in time.
#pragma once

#include <cstdint>
#include <vector>

namespace snowtone::songprep {

// A tune as the game drops it and a player sings it, one sung note per sprite: sprite i drops
// at dropMs[i] (when the game plays its melody note), and the singer sings note i from sungMs[i]
// (when the band plays it) to the next one's start; both in the lane of melody note pitches[i].
// Held as columns, so that a tune of a million notes costs a few bytes a note.
struct SungTune {
    const std::vector<int64_t>& dropMs;
    const std::vector<int64_t>& sungMs;
    const std::vector<uint8_t>& pitches;
};

// The phases of the readings against the song that a sprite's share is taken over.
constexpr int CATCH_PHASES = 4;

// For each sprite, in how many of the CATCH_PHASES it is caught while the singer sings the tune
// in time order: each reading of the voice, every READING_MS, hears the note that was sung a
// reading earlier and sets the sack's target; every frame the sack eases toward it and the
// falling sprites are tested, as the game's frame step does. The sack follows the singer
// whatever drops, so a sprite's count does not depend on the others.
std::vector<uint8_t> catchCounts(const SungTune& tune);

// The time, in milliseconds, that a sung note must last for the sack to reach its sprite from
// `fromLane`: the reading that hears it, then the glide.
int32_t steeringMs(int32_t fromLane, int32_t toLane);

}  // namespace snowtone::songprep
