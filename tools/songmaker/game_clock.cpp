#include "tools/songmaker/game_clock.h"

#include <algorithm>

namespace snowtone::songmaker {

GameClock::GameClock(int firstTicksPerPeriod, const std::vector<ClockChange>& changes, int lastTick,
                     int periodMs)
    : periodMs_(periodMs) {
    int perPeriod = firstTicksPerPeriod;
    size_t next = 0;
    after_.push_back(0);
    while (after_.back() <= lastTick) {
        after_.push_back(after_.back() + perPeriod);
        while (next < changes.size() && changes[next].tick < after_.back()) {
            perPeriod = changes[next].ticksPerPeriod;
            ++next;
        }
    }
}

int GameClock::earlier(int tick, int periods) const {
    int j = period(tick);
    int k = j - periods;
    if (k < 0) {
        return -1;
    }
    int64_t within = tick - after_[j];
    int64_t width = after_[j + 1] - after_[j];
    int64_t widthThere = after_[k + 1] - after_[k];
    return static_cast<int>(after_[k] + within * widthThere / width);
}

double GameClock::momentMs(int tick) const {
    const int j = period(tick);
    const double within =
        static_cast<double>(tick - after_[j]) / static_cast<double>(after_[j + 1] - after_[j]);
    return (j + within) * periodMs_;
}

int GameClock::period(int tick) const {
    auto above = std::upper_bound(after_.begin(), after_.end(), static_cast<int64_t>(tick));
    return static_cast<int>(above - after_.begin()) - 1;
}

}  // namespace snowtone::songmaker
