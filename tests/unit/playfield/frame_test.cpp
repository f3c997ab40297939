#include "playfield/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "tests/support/fresh_game.h"

namespace snowtone {
namespace {

class Frame : public testing::FreshGame {
  protected:
    void SetUp() override {
        FreshGame::SetUp();
        state.backDc = fake::makeSurface("back", 640, 440);
        state.keyboardDc = fake::makeSurface("keyboard", 640, 64);
        state.elfDc = fake::makeSurface("elf", 64, 64);
        state.presentDc = fake::makeSurface("present", 64, 64);
        state.sackDc = fake::makeSurface("sack", 64, 64);
        state.scoreFont = platform::createScoreFont(20);
        window = fake::makeSurface("window", 640, 440);
    }

    // One frame whose tick is `elapsedMs` after the previous frame's.
    void frameAfter(uint32_t elapsedMs) {
        fake::setTick(state.lastFrameTick + elapsedMs);
        fake::clearCalls();
        renderFrame({window, 0, 0, 640, 440});
    }

    // Lines of the recorded calls that start with `prefix`.
    static std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : fake::callLines()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    static Sprite* elf(float x, float y, float vy = 150) { return elves.add(x, y, 64, 64, 0, vy); }

    platform::Surface* window = nullptr;
};

TEST_F(Frame, DrawsTheLayersInOrderAndAsksForTheNextPaint) {
    state.lastFrameTick = 1000;
    state.sackX = 96;
    state.sackTargetX = 96;
    state.score = 7;
    elf(32, 10);
    presents.add(64, 20, 64, 64, 0, 150);
    frameAfter(0);
    EXPECT_EQ(fake::callLines(), (std::vector<std::string>{
                                     "fillBlack back 0,0,640,440",
                                     "copyBlit back 0,376 640x64 <- keyboard 0,0",
                                     "orBlit back 32,10 64x64 <- elf 0,0",
                                     "orBlit back 64,20 64x64 <- present 0,0",
                                     "orBlit back 96,312 64x64 <- sack 0,0",
                                     "drawScoreText back \"7\" 310,392,330,440",
                                     "presentBlit window 0,0,640,440 <- back",
                                     "requestPaint",
                                 }));
}

TEST_F(Frame, ShowsOnlyTheRectangleThePaintAsksFor) {
    fake::fillSurface(state.keyboardDc, 0x123456);
    fake::setTick(5);
    renderFrame({window, 10, 380, 20, 400});
    EXPECT_EQ(fake::pixel(window, 10, 380), 0x123456u);
    EXPECT_EQ(fake::pixel(window, 19, 399), 0x123456u);
    EXPECT_EQ(fake::pixel(window, 20, 399), 0u);
    EXPECT_EQ(fake::pixel(window, 9, 380), 0u);
    EXPECT_EQ(lines("presentBlit"),
              std::vector<std::string>{"presentBlit window 10,380,20,400 <- back"});
}

TEST_F(Frame, TheStepIsTheTickDifferenceModulo2To32) {
    state.lastFrameTick = 4294967290u;
    Sprite* s = elf(0, 0);
    fake::setTick(10);
    renderFrame({window, 0, 0, 640, 440});
    EXPECT_EQ(state.lastFrameTick, 10u);
    EXPECT_EQ(s->y, 0.0f + (16 * 0.001f) * 150.0f);  // 16 ms
}

TEST_F(Frame, LongGapsAreCappedSoNothingFallsThroughTheBandUntested) {
    struct Case {
        uint32_t elapsedMs;
        float expectedY;  // from y 0 at 150 px/s
    };
    for (Case c : {Case{1, 1 * 0.001f * 150}, Case{100, 100 * 0.001f * 150},
                   Case{250, 250 * 0.001f * 150}, Case{251, 250 * 0.001f * 150},
                   Case{5000, 250 * 0.001f * 150}, Case{4000000000u, 250 * 0.001f * 150}}) {
        elves.clear();
        Sprite* s = elf(0, 0);
        frameAfter(c.elapsedMs);
        EXPECT_EQ(s->y, c.expectedY) << c.elapsedMs << " ms";
    }

    // Just above the band with the sack under it: after five seconds without a frame the sprite
    // is in the band and caught, not dropped past it.
    elves.clear();
    state.sackX = state.sackTargetX = 128;
    elf(128, 270);
    frameAfter(5000);
    EXPECT_EQ(state.score, 1);
    EXPECT_EQ(elves.head, nullptr);
}

TEST_F(Frame, TheFirstFrameOfTheRunIsCappedToo) {
    Sprite* s = elf(0, 0);
    fake::setTick(123456789);
    renderFrame({window, 0, 0, 640, 440});
    EXPECT_EQ(s->y, 250 * 0.001f * 150);
}

// Band, drop and catch on the position after this frame's motion (here: no motion at all). The
// catch bounds are the integers sackX - 16 and sackX + 16, each then taken as a float: past 2^24
// a float of sackX with 16 taken off lands elsewhere.
TEST_F(Frame, BandDropAndCatchTests) {
    struct Case {
        float x, y;
        bool removed;
        int score;
        int32_t sackX = 100;
    } cases[] = {
        {100, 280.0f, false, 0},  // the band starts strictly below 280
        {100, 280.25f, true, 1},  // in the band, under the sack
        {100, 376.0f, true, 1},   // the drop line itself still catches
        {100, 376.5f, true, 0},   // below it: dropped, even under the sack
        {84.0f, 300, false, 0},   // the catch bounds are strict
        {116.0f, 300, false, 0},
        {84.25f, 300, true, 1},
        {115.75f, 300, true, 1},
        {300, 300, false, 0},  // in the band, away from the sack
        {300, 377, true, 0},   // away from the sack and below: dropped
        // 16777217 - 16 is 16777201 exactly; float(16777217) - 16 would be 16777200.
        {16777201.0f, 300, false, 0, 16777217},
        // 16777219 - 16 is 16777203; float(16777219) - 16 would be 16777204.
        {16777204.0f, 300, true, 1, 16777219},
    };
    for (const Case& c : cases) {
        elves.clear();
        state.score = 0;
        state.sackX = state.sackTargetX = c.sackX;
        elves.add(c.x, c.y, 64, 64, 0, 0);
        frameAfter(16);
        EXPECT_EQ(elves.head == nullptr, c.removed) << c.x << "," << c.y << " sack " << c.sackX;
        EXPECT_EQ(state.score, c.score) << c.x << "," << c.y << " sack " << c.sackX;
    }
}

TEST_F(Frame, TheCatchUsesTheSackBeforeThisFramesEasing) {
    state.sackX = 100;
    state.sackTargetX = 200;
    elves.add(120, 300, 64, 64, 0, 0);
    frameAfter(16);
    EXPECT_EQ(state.score, 0);
    EXPECT_NE(elves.head, nullptr);
    EXPECT_EQ(state.sackX, 112);
    EXPECT_EQ(lines("orBlit back 112,312"),
              std::vector<std::string>{"orBlit back 112,312 64x64 <- sack 0,0"});
}

TEST_F(Frame, SackEasingTruncatesTowardZero) {
    struct Case {
        int from, to;
        std::vector<int> path;
    } cases[] = {
        {0, 100, {12, 22, 31, 39, 46, 52, 57, 62, 66, 70, 73, 76, 78, 80,
                  82, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 93, 93}},
        {43, 50, {43, 43}},
        {57, 50, {56, 55, 54, 53, 52, 51, 50, 50}},
        {-40, -100, {-47, -53, -58}},
    };
    for (const Case& c : cases) {
        state.sackX = c.from;
        state.sackTargetX = c.to;
        std::vector<int> path;
        for (size_t i = 0; i < c.path.size(); ++i) {
            frameAfter(16);
            path.push_back(state.sackX);
        }
        EXPECT_EQ(path, c.path) << c.from << " -> " << c.to;
    }
}

// An eighth of the way in a sixtieth of a second, compounded: the same glide in the same time
// at every frame rate, and none in no time.
TEST(Glide, TheShareOfTheWayKeepsTimeAtEveryFrameRate) {
    const struct {
        double dt;
        double fraction;
    } cases[] = {
        {1.0 / 60, 0.125}, {1.0 / 30, 1 - 0.875 * 0.875}, {1.0 / 144, 0.054119},
        {0.250, 0.865066},  // the capped step
        {0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(glideFraction(c.dt), c.fraction, 1e-6) << c.dt << " s";
    }
    // Two half steps glide as far as one whole step.
    const double half = 1 - glideFraction(1.0 / 120);
    EXPECT_NEAR(half * half, 1 - glideFraction(1.0 / 60), 1e-12);
}

// A move of 256 pixels (eight lanes) brings the sack into the 16-pixel catch reach of its lane
// in about the same time at 30, 60 and 144 frames a second, with frames timed by the whole
// millisecond; from the left it comes within seven pixels at every rate, where the truncated
// share of a 144 Hz frame alone would leave it standing out of reach.
TEST_F(Frame, TheSackGlidesIntoReachInTheSameTimeAtEveryFrameRate) {
    for (int fps : {30, 60, 144}) {
        for (int from : {0, 512}) {
            SCOPED_TRACE(::testing::Message() << fps << " fps from " << from);
            testing::freshGame();
            SetUp();
            state.sackX = from;
            state.sackTargetX = 256;
            uint32_t reachedMs = 0;
            uint32_t now = 0;
            for (int k = 1; now < 2000; ++k) {
                const uint32_t next = static_cast<uint32_t>((k * 1000 + fps / 2) / fps);
                frameAfter(next - now);
                now = next;
                if (reachedMs == 0 && std::abs(state.sackX - 256) < 16) {
                    reachedMs = now;
                }
            }
            EXPECT_GE(reachedMs, 280u);
            EXPECT_LE(reachedMs, 430u);
            EXPECT_GE(state.sackX, 256 - 7);
            EXPECT_LE(state.sackX, 256);
        }
    }
}

// A frame in the same millisecond as the one before does not move the sack.
TEST_F(Frame, AFrameOfNoTimeLeavesTheSackWhereItIs) {
    state.sackX = 0;
    state.sackTargetX = 576;
    frameAfter(0);
    EXPECT_EQ(state.sackX, 0);
    frameAfter(17);
    EXPECT_EQ(state.sackX, 73);  // 576 x (1 - 0.875^1.02)
}

TEST_F(Frame, APausedFrameDrawsAndEasesButMovesTestsAndRequestsNothing) {
    state.paused = 1;
    state.lastFrameTick = 50;
    state.sackX = 100;
    state.sackTargetX = 108;
    state.score = 3;
    Sprite* inBand = elf(100, 300);
    Sprite* belowDrop = elf(300, 400);
    frameAfter(40);
    EXPECT_EQ(inBand->y, 300.0f);
    EXPECT_EQ(belowDrop->y, 400.0f);
    EXPECT_EQ(state.score, 3);
    EXPECT_EQ(state.sackX, 102);  // 8 px x (1 - 0.875^2.4)
    EXPECT_EQ(state.lastFrameTick, 90u);
    EXPECT_EQ(lines("orBlit back").size(), 3u);  // two sprites and the sack
    EXPECT_TRUE(lines("requestPaint").empty());
}

TEST_F(Frame, SpritesAreDrawnTruncatedTowardZeroWithOrAndClipping) {
    // Each elf pixel names its own column and row; the keyboard strip is a flat colour.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            fake::setPixel(state.elfDc, x, y, uint32_t(x) << 8 | uint32_t(y));
        }
    }
    fake::fillSurface(state.keyboardDc, 0x100000);
    elves.add(99.9f, -0.5f, 64, 64, 0, 0);
    elves.add(-10.5f, 340.0f, 64, 64, 0, 0);  // half over the keyboard, cut at the left edge
    elves.add(300, -63.9f, 64, 64, 0, 0);
    elves.add(500, -64.0f, 64, 64, 0, 0);  // wholly above the field
    frameAfter(0);
    EXPECT_EQ(lines("orBlit back 99,0").size(), 1u);
    EXPECT_EQ(fake::pixel(state.backDc, 99, 0), 0x0000u);
    EXPECT_EQ(fake::pixel(state.backDc, 162, 63), uint32_t(63) << 8 | 63);
    EXPECT_EQ(fake::pixel(state.backDc, 163, 0), 0u);

    // x -10.5 draws at -10: field column 0 shows picture column 10; over the strip colours OR.
    EXPECT_EQ(lines("orBlit back -10,340").size(), 1u);
    EXPECT_EQ(fake::pixel(state.backDc, 0, 340), uint32_t(10) << 8 | 0);
    EXPECT_EQ(fake::pixel(state.backDc, 53, 376), 0x100000u | uint32_t(63) << 8 | 36);
    EXPECT_EQ(fake::pixel(state.backDc, 54, 376), 0x100000u);

    // y -63.9 draws at -63: only the picture's last row shows, in field row 0.
    EXPECT_EQ(lines("orBlit back 300,-63").size(), 1u);
    EXPECT_EQ(fake::pixel(state.backDc, 300, 0), uint32_t(0) << 8 | 63);
    EXPECT_EQ(fake::pixel(state.backDc, 300, 1), 0u);

    for (int x = 500; x < 564; ++x) {
        ASSERT_EQ(fake::pixel(state.backDc, x, 0), 0u);
    }
}

TEST_F(Frame, TheScoreShowsAllItsDigits) {
    for (int score : {0, 9, 12345, -3, 2147483647}) {
        state.score = score;
        frameAfter(16);
        EXPECT_EQ(fake::lastScoreText(), std::to_string(score));
    }
}

// A pass visits every sprite exactly once, whichever of them goes during it.
TEST_F(Frame, ARemovalNeitherSkipsNorRepeatsASprite) {
    struct Case {
        const char* name;
        float ys[4];  // P (head), Q, R, S (tail); a sprite at 370 drops in a 100 ms frame
    } cases[] = {
        {"DropTheThird", {0, 50, 370, 100}}, {"DropTheHead", {370, 50, 0, 100}},
        {"DropTheTail", {0, 50, 100, 370}},  {"DropTwo", {370, 50, 370.5f, 100}},
        {"DropAll", {370, 371, 372, 373}},
    };
    const float xs[4] = {0, 64, 128, 192};
    for (const Case& c : cases) {
        elves.clear();
        for (int i = 3; i >= 0; --i) {  // the tail first, so P ends at the head
            elf(xs[i], c.ys[i]);
        }
        frameAfter(100);
        for (int i = 0; i < 4; ++i) {
            std::string drawn =
                "orBlit back " + std::to_string(int(xs[i])) + "," + std::to_string(int(c.ys[i]));
            EXPECT_EQ(lines(drawn).size(), 1u) << c.name << ": sprite " << i << " draws once";
        }
        std::vector<float> left;
        for (Sprite* s = elves.head; s != nullptr; s = s->next) {
            left.push_back(s->y);
        }
        std::vector<float> expected;
        for (float y : c.ys) {
            float moved = y + 0.1f * 150.0f;
            if (moved <= 376.0f) {
                expected.push_back(moved);  // moved exactly once
            }
        }
        EXPECT_EQ(left, expected) << c.name;
        EXPECT_EQ(state.score, 0) << c.name;
    }
}

TEST_F(Frame, SpritesThatStandTogetherAreCaughtTogetherForOnePoint) {
    state.sackX = state.sackTargetX = 192;
    elf(192, 250);
    elf(192, 250);
    elf(192, 100);  // the head, higher up: stays
    frameAfter(250);
    EXPECT_EQ(state.score, 1);
    ASSERT_NE(elves.head, nullptr);
    EXPECT_EQ(elves.head, elves.tail);
    EXPECT_EQ(elves.head->y, 100 + 0.25f * 150);
}

TEST_F(Frame, BothListsAreStepped) {
    state.sackX = state.sackTargetX = 0;
    elf(0, 300);
    presents.add(0, 300, 64, 64, 0, 150);
    presents.add(320, 10, 64, 64, 0, 150);
    frameAfter(20);
    EXPECT_EQ(state.score, 2);
    EXPECT_EQ(elves.head, nullptr);
    ASSERT_NE(presents.head, nullptr);
    EXPECT_EQ(presents.head->y, 10 + 0.02f * 150);
    EXPECT_EQ(lines("orBlit back 320,10 64x64 <- present").size(), 1u);
}

TEST_F(Frame, MissingSurfacesAreSimplyNotDrawn) {
    state.backDc = nullptr;
    state.elfDc = nullptr;
    state.scoreFont = nullptr;
    elf(0, 0);
    frameAfter(16);
    EXPECT_EQ(elves.head->y, 0.016f * 150);
    EXPECT_EQ(lines("requestPaint").size(), 1u);
}

}  // namespace
}  // namespace snowtone
