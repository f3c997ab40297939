// The song clock as the game advances it, for placing notes in the game's own time.
#pragma once

#include <cstdint>
#include <vector>

namespace snowtone::songmaker {

// A tempo event as the game's reader keeps it: from `tick` on, the clock advances
// `ticksPerPeriod` ticks per timer period.
struct ClockChange {
    int64_t tick;
    int ticksPerPeriod;
};

// after(k) is the clock after k timer periods. The first period advances `firstTicksPerPeriod`;
// a change counts from the period after the one whose clock has passed its tick. An event at tick
// t is played in the first period whose clock has passed t. The clock is kept as one stretch per
// tempo, so that its size follows the tempo changes, not the length of the song.
class GameClock {
  public:
    // `changes` in tick order. An advance below 1 is taken as 1, as the game's reader keeps it.
    GameClock(int firstTicksPerPeriod, const std::vector<ClockChange>& changes, int periodMs);

    // The millisecond at which the game plays an event at `tick`.
    int64_t playedMs(int64_t tick) const { return (period(tick) + 1) * periodMs_; }

    // The moment in the game's time that `tick` stands for, in milliseconds: periods counted
    // whole up to the one that holds it, and in part within it.
    double momentMs(int64_t tick) const;

    // The tick that the game plays exactly `periods` timer periods before `tick`, at the same
    // place within its period; -1 when that is before the song starts.
    int64_t earlier(int64_t tick, int64_t periods) const;

    // j with after(j) <= tick < after(j + 1), for a tick of 0 or more.
    int64_t period(int64_t tick) const;

    // The clock after `k` periods.
    int64_t after(int64_t k) const;

  private:
    // From period `start` on (clock `clock` there), each period advances `advance`.
    struct Stretch {
        int64_t start;
        int64_t clock;
        int64_t advance;
    };
    const Stretch& stretchAtPeriod(int64_t k) const;

    std::vector<Stretch> stretches_;
    int periodMs_;
};

}  // namespace snowtone::songmaker
