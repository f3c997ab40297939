/*
 * Converts between song ticks and timer periods, with the tempo changes folded into a list of
 * stretches. The constructor builds that list once; each stretch begins where the one before it
 * leaves off, so `start` and `clock` both rise strictly along it. Lookups by period or by tick can
 * therefore use a binary search, and the other methods build on those two.
 */
#include "tools/songmaker/game_clock.h"

#include <algorithm>

namespace snowtone::songmaker {

GameClock::GameClock(int firstTicksPerPeriod, const std::vector<ClockChange>& changes, int periodMs)
    : periodMs_(periodMs) {
    stretches_.push_back({0, 0, std::max(1, firstTicksPerPeriod)});
    for (const ClockChange& change : changes) {
        Stretch& last = stretches_.back();
        const int64_t advance = std::max(1, change.ticksPerPeriod);
        if (last.start > 0 && change.tick < last.clock) {
            // Pending already when the clock passed the start of the last stretch: both changes
            // come into force together, the later one holding.
            last.advance = advance;
            continue;
        }
        // The first period whose clock passes the change's tick; the new pace from the next.
        const int64_t periods =
            change.tick < last.clock ? 1 : (change.tick - last.clock) / last.advance + 1;
        stretches_.push_back({last.start + periods, last.clock + periods * last.advance, advance});
    }
}

const GameClock::Stretch& GameClock::stretchAtPeriod(int64_t k) const {
    // The first stretch starts at period 0, so for `k` of 0 or more there is always one before
    // `above`.
    auto above = std::upper_bound(stretches_.begin(), stretches_.end(), k,
                                  [](int64_t value, const Stretch& s) { return value < s.start; });
    return *(above - 1);
}

int64_t GameClock::after(int64_t k) const {
    const Stretch& s = stretchAtPeriod(k);
    return s.clock + (k - s.start) * s.advance;
}

int64_t GameClock::period(int64_t tick) const {
    auto above = std::upper_bound(stretches_.begin(), stretches_.end(), tick,
                                  [](int64_t value, const Stretch& s) { return value < s.clock; });
    const Stretch& s = *(above - 1);
    return s.start + (tick - s.clock) / s.advance;
}

int64_t GameClock::earlier(int64_t tick, int64_t periods) const {
    const int64_t j = period(tick);
    const int64_t k = j - periods;
    if (k < 0) {
        return -1;
    }
    const int64_t within = tick - after(j);
    const int64_t width = after(j + 1) - after(j);
    const int64_t widthThere = after(k + 1) - after(k);
    // Keeps the proportion within the period. With 60 ticks per period, then 50 from period 9
    // (clock 540), tick 560 moved 2 periods back is 420 + 20 * 60 / 50 = 444. Rounding down keeps
    // the result inside period `k`.
    return after(k) + within * widthThere / width;
}

double GameClock::momentMs(int64_t tick) const {
    const int64_t j = period(tick);
    const double within =
        static_cast<double>(tick - after(j)) / static_cast<double>(after(j + 1) - after(j));
    return (static_cast<double>(j) + within) * periodMs_;
}

}  // namespace snowtone::songmaker
