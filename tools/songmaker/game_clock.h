// The song clock as the game advances it, for placing notes in the game's own time.
#pragma once

#include <cstdint>
#include <vector>

namespace snowtone::songmaker {

// A tempo event as the game's reader keeps it: from `tick` on, the clock advances
// `ticksPerPeriod` ticks per timer period.
struct ClockChange {
    int tick;
    int ticksPerPeriod;
};

// after(k) is the clock after k timer periods. The first period advances `firstTicksPerPeriod`;
// a change counts from the period after the one whose clock has passed its tick. An event at tick
// t is played in the first period whose clock has passed t.
class GameClock {
  public:
    // `changes` in tick order; the clock is laid out up to `lastTick`.
    GameClock(int firstTicksPerPeriod, const std::vector<ClockChange>& changes, int lastTick,
              int periodMs);

    // The millisecond at which the game plays an event at `tick` (up to the last tick).
    int playedMs(int tick) const { return (period(tick) + 1) * periodMs_; }

    // The moment in the game's time that `tick` stands for, in milliseconds: periods counted
    // whole up to the one that holds it, and in part within it.
    double momentMs(int tick) const;

    // The tick that the game plays exactly `periods` timer periods before `tick`, at the same
    // place within its period; -1 when that is before the song starts.
    int earlier(int tick, int periods) const;

    // j with after(j) <= tick < after(j + 1).
    int period(int tick) const;

  private:
    std::vector<int64_t> after_;
    int periodMs_;
};

}  // namespace snowtone::songmaker
