#include "playfield/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "draw/canvas.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "song/song_words.h"
#include "tests/support/fresh_game.h"

namespace snowtone {
namespace {

// Pictures of one flat colour each, on bits of their own, so that every pixel of the field tells
// which layers lie there.
constexpr uint32_t KEYBOARD = 0x010000, ELF = 0x000100, PRESENT = 0x000001, SACK = 0x000200;

class Frame : public testing::FreshGame {
  protected:
    void SetUp() override {
        FreshGame::SetUp();
        flat(state.keyboardPicture, 640, 64, KEYBOARD);
        flat(state.elfPicture, 64, 64, ELF);
        flat(state.presentPicture, 64, 64, PRESENT);
        flat(state.sackPicture, 64, 64, SACK);
    }

    static void flat(draw::Canvas& c, int width, int height, uint32_t rgb) {
        c.resize(width, height);
        draw::fillRect(c, 0, 0, width, height, rgb);
    }

    // One frame whose tick is `elapsedMs` after the previous frame's, asked for as the game asks
    // when it changes the field (the tests change it by hand), so that a rest does not hold it.
    void frameAfter(uint32_t elapsedMs) {
        wantFrame();
        fake::setTick(state.lastFrameTick + elapsedMs);
        fake::clearCalls();
        renderFrame({0, 0, 640, 440});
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

    static uint32_t field(int x, int y) { return state.backBuffer.at(x, y); }

    static Sprite* elf(float x, float y, float vy = 150) { return elves.add(x, y, 64, 64, 0, vy); }
};

// Bottom to top: black, the keyboard strip, the elves, the presents, the sack, the score; then
// the frame is shown and, with sprites on the field, the next one asked for.
TEST_F(Frame, DrawsTheLayersInOrderAndAsksForTheNextFrame) {
    state.lastFrameTick = 1000;
    state.sackX = 96;
    state.sackTargetX = 96;
    state.score = 7;
    elf(32, 10);
    elf(0, 350);    // over the keyboard strip
    elf(300, 380);  // under the score
    presents.add(64, 20, 64, 64, 0, 150);
    presents.add(96, 300, 64, 64, 0, 150);  // under the sack
    frameAfter(0);
    EXPECT_EQ(field(200, 200), 0u);
    EXPECT_EQ(field(600, 380), KEYBOARD);
    EXPECT_EQ(field(10, 380), KEYBOARD | ELF);
    EXPECT_EQ(field(40, 15), ELF);
    EXPECT_EQ(field(70, 30), ELF | PRESENT);
    EXPECT_EQ(field(100, 320), PRESENT | SACK);
    EXPECT_EQ(field(100, 363), PRESENT | SACK);
    EXPECT_EQ(field(100, 364), SACK);
    EXPECT_EQ(field(100, 311), PRESENT);
    // The score's white cell covers what lies under it, keyboard and elf alike.
    EXPECT_EQ(field(320 - 6, 392), 0xFFFFFFu);
    EXPECT_EQ(field(320 - 7, 392), KEYBOARD | ELF);
    EXPECT_EQ(fake::callLines(), (std::vector<std::string>{
                                     "presentFrame 640x440 0,0,640,440",
                                     "requestFrame",
                                 }));
    EXPECT_EQ(fake::windowPixel(70, 30), ELF | PRESENT);
}

TEST_F(Frame, ShowsOnlyTheRectangleThePaintAsksFor) {
    fake::setTick(5);
    renderFrame({10, 380, 20, 400});
    EXPECT_EQ(fake::windowPixel(10, 380), KEYBOARD);
    EXPECT_EQ(fake::windowPixel(19, 399), KEYBOARD);
    EXPECT_EQ(fake::windowPixel(20, 399), 0u);
    EXPECT_EQ(fake::windowPixel(9, 380), 0u);
    EXPECT_EQ(lines("presentFrame"),
              std::vector<std::string>{"presentFrame 640x440 10,380,20,400"});
}

TEST_F(Frame, TheStepIsTheTickDifferenceModulo2To32) {
    state.lastFrameTick = 4294967290u;
    Sprite* s = elf(0, 0);
    fake::setTick(10);
    renderFrame({0, 0, 640, 440});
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
    renderFrame({0, 0, 640, 440});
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
    EXPECT_EQ(field(112, 312), SACK);
    EXPECT_EQ(field(111, 312), 0u);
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
    EXPECT_EQ(field(100, 300), ELF);  // both sprites drawn where they stand, and the sack
    EXPECT_EQ(field(300, 400 - 1), KEYBOARD);
    EXPECT_EQ(field(300, 400), KEYBOARD | ELF);
    EXPECT_EQ(field(101, 322), ELF);
    EXPECT_EQ(field(102, 322), ELF | SACK);
    EXPECT_EQ(field(165, 322), SACK);
    EXPECT_TRUE(lines("requestFrame").empty());
}

TEST_F(Frame, SpritesAreDrawnTruncatedTowardZeroWithOrAndClipping) {
    // Each elf pixel names its own column and row; the keyboard strip is a flat colour.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            state.elfPicture.at(x, y) = uint32_t(x) << 8 | uint32_t(y);
        }
    }
    flat(state.keyboardPicture, 640, 64, 0x100000);
    elves.add(99.9f, -0.5f, 64, 64, 0, 0);
    elves.add(-10.5f, 340.0f, 64, 64, 0, 0);  // half over the keyboard, cut at the left edge
    elves.add(300, -63.9f, 64, 64, 0, 0);
    elves.add(500, -64.0f, 64, 64, 0, 0);  // wholly above the field
    frameAfter(0);
    // x 99.9 draws at 99, y -0.5 at 0.
    EXPECT_EQ(field(98, 0), 0u);
    EXPECT_EQ(field(99, 0), 0x0000u);
    EXPECT_EQ(field(100, 0), uint32_t(1) << 8);
    EXPECT_EQ(field(162, 63), uint32_t(63) << 8 | 63);
    EXPECT_EQ(field(163, 0), 0u);

    // x -10.5 draws at -10: field column 0 shows picture column 10; over the strip colours OR.
    EXPECT_EQ(field(0, 340), uint32_t(10) << 8 | 0);
    EXPECT_EQ(field(53, 376), 0x100000u | uint32_t(63) << 8 | 36);
    EXPECT_EQ(field(54, 376), 0x100000u);

    // y -63.9 draws at -63: only the picture's last row shows, in field row 0.
    EXPECT_EQ(field(300, 0), uint32_t(0) << 8 | 63);
    EXPECT_EQ(field(300, 1), 0u);

    for (int x = 500; x < 564; ++x) {
        ASSERT_EQ(field(x, 0), 0u);
    }
}

// The score as the digits draw it: every digit, centred on column 320, black on white.
TEST_F(Frame, TheScoreShowsAllItsDigits) {
    const struct {
        int score;
        int characters;
    } cases[] = {{0, 1}, {9, 1}, {12345, 5}, {-3, 2}, {2147483647, 10}};
    for (const auto& c : cases) {
        state.score = c.score;
        frameAfter(16);
        const int width = 12 * c.characters;
        const int left = 320 - width / 2;
        int black = 0;
        for (int y = 392; y < 412; ++y) {
            for (int x = left; x < left + width; ++x) {
                const uint32_t p = field(x, y);
                ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << c.score << " at " << x << "," << y;
                black += p == 0 ? 1 : 0;
            }
        }
        EXPECT_GT(black, 8 * c.characters) << c.score;
        EXPECT_EQ(field(left - 1, 392), KEYBOARD) << c.score;
        EXPECT_EQ(field(left + width, 392), KEYBOARD) << c.score;
        EXPECT_EQ(field(left, 391), KEYBOARD) << c.score;
    }
}

// The score's characters in the file that the other platforms' tests read their screens with:
// every digit, and the sign, on the keyboard's white.
TEST_F(Frame, TheScoresCharactersAreThePicturesEveryPlatformShows) {
    std::ifstream file(SNOWTONE_SOURCE_DIR "/tests/support/score_digits.txt");
    std::map<char, std::vector<std::string>> cells;
    char current = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.size() == 1) {
            current = line[0];
        } else if (current != 0 && !line.empty() && line.find_first_not_of("#.") == line.npos) {
            cells[current].push_back(line);
        }
    }
    ASSERT_EQ(cells.size(), 11u);
    flat(state.keyboardPicture, 640, 64, 0xFFFFFF);
    for (int score = -9; score <= 9; ++score) {
        state.score = score;
        frameAfter(16);
        const std::string text = std::to_string(score);
        int left = 320 - 6 * static_cast<int>(text.size());
        for (char c : text) {
            ASSERT_EQ(cells[c].size(), 20u) << c;
            for (int y = 0; y < 20; ++y) {
                ASSERT_EQ(cells[c][y].size(), 12u) << c;
                for (int x = 0; x < 12; ++x) {
                    EXPECT_EQ(fake::windowPixel(left + x, 392 + y),
                              cells[c][y][x] == '#' ? 0u : 0xFFFFFFu)
                        << "score " << score << ", " << c << " at " << x << "," << y;
                }
            }
            left += 12;
        }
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
        // Each sprite is drawn once, where it stood: its top-left pixel is the elf's colour, and
        // the pixel above it (another sprite's column, so no other draw of it) is black.
        for (int i = 0; i < 4; ++i) {
            const int x = int(xs[i]), y = int(c.ys[i]);
            EXPECT_EQ(field(x + 40, y) & ELF, ELF) << c.name << ": sprite " << i << " drawn";
            if (y > 0) {
                EXPECT_EQ(field(x + 40, y - 1) & ELF, 0u)
                    << c.name << ": sprite " << i << " drawn only where it stood";
            }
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
    EXPECT_EQ(field(320, 10), PRESENT);
    EXPECT_EQ(field(320, 9), 0u);
}

// A frame asks for the next only while something on the field can change; at rest nothing is
// drawn until something asks.
TEST_F(Frame, FramesGoOnOnlyWhileSomethingCanChange) {
    struct Case {
        const char* what;
        void (*arrange)();
        bool asksNext;
    } cases[] = {
        {"idle", [] {}, false},
        {"an elf on the field", [] { elf(0, 0, 0); }, true},
        {"a present", [] { presents.add(0, 0, 64, 64, 0, 0); }, true},
        {"the sack far from its lane", [] { state.sackTargetX = 256; }, true},
        {"the sack within reach, still gliding", [] { state.sackX = 0, state.sackTargetX = 12; },
         true},
        {"the sack at rest short of its lane", [] { state.sackX = 90, state.sackTargetX = 96; },
         false},
        {"a song playing", [] { state.songPlaying.store(1); }, true},
        {"paused, with an elf", [] { elf(0, 0), state.paused.store(1); }, false},
    };
    for (const Case& c : cases) {
        testing::freshGame();
        SetUp();
        c.arrange();
        frameAfter(16);
        frameAfter(16);
        EXPECT_EQ(lines("requestFrame").size(), c.asksNext ? 1u : 0u) << c.what;
        EXPECT_EQ(lines("presentFrame").size(), 1u) << c.what;
    }
}

TEST_F(Frame, WhatChangesThePictureEndsTheRest) {
    frameAfter(16);
    ASSERT_TRUE(lines("requestFrame").empty());
    fake::clearCalls();
    wantFrame();
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"requestFrame"});
}

// A rest lasts as long as it likes: the frame that ends it moves only by the time since it was
// asked for, so a sprite added then has fallen only since then; a frame that nobody asked for
// (the window uncovered) moves nothing at all.
TEST_F(Frame, AfterARestOnlyTheTimeSinceItEndedCounts) {
    state.lastFrameTick = 1000;
    frameAfter(16);  // at rest from tick 1016
    fake::setTick(1016 + 200);
    renderFrame({0, 0, 640, 440});  // uncovered: no step
    fake::setTick(5000);
    Sprite* s = elf(0, 0);
    wantFrame();  // the sprite came at 5000
    fake::setTick(5016);
    renderFrame({0, 0, 640, 440});
    EXPECT_EQ(s->y, 16 * 0.001f * 150);
    frameAfter(16);
    EXPECT_EQ(s->y, 16 * 0.001f * 150 + 16 * 0.001f * 150);

    // The sack too stands still through a frame that ends no rest.
    elves.clear();
    state.sackX = 90;
    state.sackTargetX = 96;
    frameAfter(16);
    ASSERT_TRUE(lines("requestFrame").empty());
    fake::setTick(state.lastFrameTick + 5000);
    renderFrame({0, 0, 640, 440});
    EXPECT_EQ(state.sackX, 90);
}

// A frame redraws only what moved, and says what it redrew: across a song's frames (sprites
// spawning over the words, caught and missed, passing under the score; the sack gliding; the
// score and the words changing; an uncovered window; the field resized and back), both the
// field and a copy that takes from each frame only the parts it names are, frame by frame, the
// field drawn whole.
TEST_F(Frame, AFrameDrawnByItsChangedPartsIsTheWholeFieldDrawnAgain) {
    struct Step {
        int frame;
        enum { ELF, PRESENT, SACK_TO, EXPOSE, RESIZE, LONG_GAP } what;
        int a = 0, b = 0;
    };
    const std::vector<Step> script = {
        {0, Step::ELF, 128},           {0, Step::SACK_TO, 128},   {6, Step::PRESENT, 300},
        {12, Step::ELF, 500},          {20, Step::ELF, 131},      {40, Step::PRESENT, 290},
        {70, Step::SACK_TO, 300},      {95, Step::ELF, 20},       {120, Step::EXPOSE, 10, 380},
        {130, Step::LONG_GAP},         {140, Step::ELF, 600},     {150, Step::RESIZE, 600, 400},
        {160, Step::RESIZE, 640, 440}, {175, Step::SACK_TO, 500}, {200, Step::PRESENT, 96},
    };
    const int frames = 300;

    // Pictures whose every pixel differs from its neighbours, so that a part drawn from the
    // wrong place shows.
    const auto patterned = [](draw::Canvas& c, int width, int height, uint32_t salt) {
        c.resize(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                c.at(x, y) = ((x * 7 + y * 13) ^ salt) & 0xFFFFFFu;
            }
        }
    };
    const auto wordsOfASong = [] {
        songWords.clear();
        const char* syllables[] = {"Jin",  "gle ", "bells\r", "jin",
                                   "gle ", "all ", "the ",    "way\r"};
        for (int i = 0; i < 8; ++i) {
            songWords.add(i * 60, 1, LYRIC_META, reinterpret_cast<const uint8_t*>(syllables[i]),
                          std::string(syllables[i]).size());
        }
        songWords.finish();
    };
    const auto fnv = [](const std::vector<uint32_t>& pixels) {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t p : pixels) {
            h = (h ^ p) * 1099511628211ull;
        }
        return h;
    };

    // One run of the script: the field's and the kept window's pixels after each frame, as
    // hashes; `whole` draws every frame whole.
    struct Seen {
        std::vector<uint64_t> field, kept;
        int score = 0;
        int caughtOrMissed = 0;
    };
    const auto run = [&](bool whole) {
        testing::freshGame();
        patterned(state.keyboardPicture, 640, 64, 0x102030);
        patterned(state.elfPicture, 64, 64, 0x00A000);
        patterned(state.presentPicture, 64, 64, 0x0000B0);
        patterned(state.sackPicture, 64, 64, 0xC00000);
        wordsOfASong();
        state.songPlaying.store(1);
        state.lastFrameTick = 1000;
        state.sackX = state.sackTargetX = 320;
        Seen seen;
        int spawned = 0;
        for (int frame = 0; frame < frames; ++frame) {
            uint32_t step = 16 + frame % 2;
            platform::PaintArea area{0, 0, settings.fieldWidth, settings.fieldHeight};
            for (const Step& s : script) {
                if (s.frame != frame) {
                    continue;
                }
                switch (s.what) {
                    case Step::ELF:
                        elves.add(static_cast<float>(s.a), SPAWN_Y, 64, 64, 0, FALL_SPEED);
                        ++spawned;
                        break;
                    case Step::PRESENT:
                        presents.add(static_cast<float>(s.a), SPAWN_Y, 64, 64, 0, FALL_SPEED);
                        ++spawned;
                        break;
                    case Step::SACK_TO:
                        state.sackTargetX = s.a;
                        break;
                    case Step::EXPOSE:
                        // An uncovered window: a paint of part of it, in which nothing moves.
                        step = 0;
                        area = {s.a, s.b, s.a + 200, s.b + 40};
                        break;
                    case Step::RESIZE:
                        settings.fieldWidth = s.a;
                        settings.fieldHeight = s.b;
                        area = {0, 0, s.a, s.b};
                        break;
                    case Step::LONG_GAP:
                        step = 400;
                        break;
                }
            }
            state.songClock.store(frame * 2);
            if (whole) {
                state.backBuffer.release();
            }
            wantFrame();
            fake::setTick(state.lastFrameTick + step);
            renderFrame(area);
            seen.field.push_back(fnv(state.backBuffer.pixels));
            seen.kept.push_back(fnv(fake::keptPixels()));
        }
        seen.score = state.score;
        int left = 0;
        for (SpriteList* list : {&elves, &presents}) {
            for (Sprite* s = list->head; s != nullptr; s = s->next) {
                ++left;
            }
        }
        seen.caughtOrMissed = spawned - left;
        songWords.clear();
        return seen;
    };

    const Seen parts = run(false);
    const Seen whole = run(true);
    // The script plays what it says: catches, and misses beside them.
    EXPECT_GE(parts.score, 2);
    EXPECT_GT(parts.caughtOrMissed, parts.score);
    EXPECT_EQ(parts.score, whole.score);
    for (int frame = 0; frame < frames; ++frame) {
        ASSERT_EQ(parts.field[frame], whole.field[frame]) << "the field, frame " << frame;
        ASSERT_EQ(parts.kept[frame], whole.field[frame]) << "the kept window, frame " << frame;
    }
}

TEST_F(Frame, MissingPicturesAreSimplyNotDrawn) {
    state.elfPicture.release();
    state.keyboardPicture.release();
    elf(0, 0);
    presents.add(200, 0, 64, 64, 0, 150);
    frameAfter(16);
    EXPECT_EQ(elves.head->y, 0.016f * 150);
    EXPECT_EQ(field(10, 10), 0u);
    EXPECT_EQ(field(210, 10), PRESENT);
    EXPECT_EQ(field(10, 380), 0u);
    EXPECT_EQ(lines("requestFrame").size(), 1u);
}

}  // namespace
}  // namespace snowtone
