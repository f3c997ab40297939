// A player who sings with the band, played out by the game's rules: which sprites the sack
// catches, and which tune notes are too short for the sack to be steered to in time.
#pragma once

#include <cstdint>
#include <vector>

namespace snowtone::songprep {

// One sprite: when it drops (the game plays its melody note) and in which lane.
struct Drop {
    int64_t ms;
    int32_t lane;
};

// One sung note: from `startMs` (when the band plays it) to the next one's start, at the pitch
// that steers the sack to `lane`.
struct Sung {
    int64_t startMs;
    int32_t lane;
};

// The share of `drops` that the sack catches while the singer sings `sung` (in time order): each
// reading of the voice, every READING_MS, hears the note that was sung a reading earlier and sets
// the sack's target; every frame the sack eases toward it and the falling sprites are tested, as
// the game's frame step does. The mean over the phases of the readings against the song; 1 when
// nothing drops.
double catchRate(const std::vector<Drop>& drops, const std::vector<Sung>& sung);

// For each drop, the share of those phases in which it is caught. The sack follows the singer
// whatever drops, so a sprite's share does not depend on the others.
std::vector<double> catchShares(const std::vector<Drop>& drops, const std::vector<Sung>& sung);

// The time, in milliseconds, that a sung note must last for the sack to reach its sprite from
// `fromLane`: the reading that hears it, then the glide.
int32_t steeringMs(int32_t fromLane, int32_t toLane);

}  // namespace snowtone::songprep
