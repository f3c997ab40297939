// The game's clock, kept as one stretch per tempo, agrees with the clock laid out period by
// period as the song timer advances it, and answers for ticks far past any list of periods.
#include "tools/songmaker/game_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace snowtone::songmaker {
namespace {

// The clock after each period up to `last`, as the timer's ticks make it: a change counts from
// the period after the one whose clock has passed its tick.
std::vector<int64_t> periodByPeriod(int first, const std::vector<ClockChange>& changes,
                                    int64_t last) {
    std::vector<int64_t> after = {0};
    int perPeriod = first;
    size_t next = 0;
    while (after.back() <= last) {
        after.push_back(after.back() + perPeriod);
        while (next < changes.size() && changes[next].tick < after.back()) {
            perPeriod = changes[next++].ticksPerPeriod;
        }
    }
    return after;
}

TEST(GameClock, AgreesWithTheClockPeriodByPeriod) {
    const struct {
        const char* name;
        int first;
        std::vector<ClockChange> changes;
    } cases[] = {
        {"one tempo", 23, {{0, 23}}},
        {"changes inside one period, the later holding", 25, {{10, 7}, {12, 40}, {13, 3}}},
        {"a change on a period's edge", 25, {{25, 10}, {50, 1}, {51, 255}}},
        {"a slowing to one tick", 24, {{0, 24}, {300, 12}, {400, 1}, {420, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GameClock clock(c.first, c.changes, 25);
        const std::vector<int64_t> after = periodByPeriod(c.first, c.changes, 2000);
        for (size_t k = 0; k + 1 < after.size(); ++k) {
            ASSERT_EQ(clock.after(static_cast<int64_t>(k)), after[k]) << "period " << k;
            for (int64_t tick = after[k]; tick < after[k + 1]; ++tick) {
                ASSERT_EQ(clock.period(tick), static_cast<int64_t>(k)) << "tick " << tick;
                ASSERT_EQ(clock.playedMs(tick), static_cast<int64_t>(k + 1) * 25);
            }
        }
        for (int64_t tick : {0, 17, 300, 1999}) {
            const int64_t back = clock.earlier(tick, 3);
            if (back >= 0) {
                EXPECT_EQ(clock.period(back), clock.period(tick) - 3) << tick;
            }
        }
    }
}

// A tick near 2^31 at one tick a period: the answer comes at once, in 64 bits.
TEST(GameClock, AnswersForTicksFarAway) {
    const GameClock clock(25, {{0, 1}}, 25);
    const int64_t far = (int64_t{1} << 31) - 2;
    EXPECT_EQ(clock.period(far), far - 25 + 1);
    EXPECT_EQ(clock.playedMs(far), (far - 25 + 2) * 25);
    EXPECT_EQ(clock.earlier(far, 91), far - 91);
}

}  // namespace
}  // namespace snowtone::songmaker
