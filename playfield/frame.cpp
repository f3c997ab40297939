#include "playfield/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "app/game_state.h"
#include "playfield/sprite_list.h"

namespace snowtone {

namespace {

constexpr float TIME_SCALE = 0.001f;
// From this many pixels away, an eighth of the way is a whole pixel.
constexpr int64_t GLIDE_WHOLE_PIXEL = 8;
constexpr int64_t CATCH_HALF_WIDTH = 16;

// Draws every sprite of `list` where it stands, then moves each by dt, then tests each at its new
// place. Moving the whole list before testing any of it means that a removal can neither skip a
// sprite nor move one twice, and that sprites which stood together are caught together.
void spritePass(SpriteList& list, platform::Surface* picture, float dt) {
    std::lock_guard<std::mutex> hold(spriteLock);

    bool moved = true;
    for (list.cursor = list.head; list.cursor != nullptr; list.cursor = list.cursor->next) {
        Sprite& s = *list.cursor;
        platform::orBlit(state.backDc, static_cast<int>(s.x), static_cast<int>(s.y), s.width,
                         s.height, picture, 0, 0);
        // Another thread may pause the game in the middle of a pass; from then on nothing moves,
        // and the sprites already moved are tested by the next frame.
        if (moved && state.paused.load() != 0) {
            moved = false;
        }
        if (moved) {
            s.x = s.x + dt * s.vx;
            s.y = s.y + dt * s.vy;
        }
    }
    if (!moved) {
        return;
    }

    const float bandTop = static_cast<float>(settings.fieldHeight - 160);
    const float dropLine = static_cast<float>(settings.fieldHeight - 64);
    // The catch bounds are the whole pixels sackX - 16 and sackX + 16, made floats only to be
    // compared: past 2^24, a float of sackX moved by 16 would land elsewhere. Reckoned in 64
    // bits, so that no sackX overflows.
    const float catchLeft = static_cast<float>(int64_t{state.sackX} - CATCH_HALF_WIDTH);
    const float catchRight = static_cast<float>(int64_t{state.sackX} + CATCH_HALF_WIDTH);
    // Sprites standing at one place are caught together, for one point; few are caught in a
    // frame, so a short list of the places does.
    std::vector<std::pair<float, float>> caughtAt;
    list.removeEach([&](const Sprite& s) {
        if (!(s.y > bandTop)) {
            return false;
        }
        if (s.y > dropLine) {
            return true;
        }
        if (!(catchLeft < s.x && s.x < catchRight)) {
            return false;
        }
        const auto samePlace = [&](const std::pair<float, float>& at) {
            return at.first == s.x && at.second == s.y;
        };
        if (std::none_of(caughtAt.begin(), caughtAt.end(), samePlace)) {
            ++state.score;
            caughtAt.emplace_back(s.x, s.y);
        }
        return true;
    });
    list.cursor = nullptr;
}

}  // namespace

double glideFraction(double dt) {
    return 1.0 - std::pow(0.875, 60.0 * dt);
}

void renderFrame(const platform::Paint& paint) {
    const uint32_t tick = platform::tickCount();
    uint32_t elapsed = tick - state.lastFrameTick;  // wraps as the tick count does
    state.lastFrameTick = tick;
    if (elapsed > MAX_FRAME_STEP_MS) {
        elapsed = MAX_FRAME_STEP_MS;
    }
    const float dt = static_cast<float>(elapsed) * TIME_SCALE;

    const int width = settings.fieldWidth;
    const int height = settings.fieldHeight;
    platform::fillBlack(state.backDc, 0, 0, width, height);
    platform::copyBlit(state.backDc, 0, height - 64, width, 64, state.keyboardDc, 0, 0);

    spritePass(elves, state.elfDc, dt);
    spritePass(presents, state.presentDc, dt);

    // A share of the distance per frame, truncated toward zero: from the left the sack stops up to
    // seven pixels short of its lane, from the right it arrives exactly. Above about 120 frames a
    // second a frame's share is under a pixel while the sack is still out of reach, so a frame
    // that would leave it standing that far away moves it one pixel instead.
    const float fraction = static_cast<float>(glideFraction(static_cast<double>(elapsed) * 0.001));
    const int64_t away = int64_t{state.sackTargetX} - state.sackX;
    const float distance = static_cast<float>(state.sackTargetX - state.sackX);
    int32_t glided = static_cast<int32_t>(distance * fraction + static_cast<float>(state.sackX));
    if (elapsed > 0 && glided == state.sackX && std::llabs(away) >= GLIDE_WHOLE_PIXEL) {
        glided += away > 0 ? 1 : -1;
    }
    state.sackX = glided;
    platform::orBlit(state.backDc, state.sackX, height - 128, 64, 64, state.sackDc, 0, 0);

    char text[16];
    std::snprintf(text, sizeof text, "%i", state.score);
    platform::drawScoreText(state.backDc, state.scoreFont, text, 310, height - 48, 330, height);

    platform::presentBlit(paint, state.backDc);

    if (state.paused.load() == 0) {
        platform::requestPaint(state.mainWindow);
    }
}

}  // namespace snowtone
