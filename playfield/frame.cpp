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
#include "draw/canvas.h"
#include "draw/score_digits.h"
#include "playfield/sprite_list.h"
#include "playfield/words_view.h"
#include "rules/game_rules.h"

namespace snowtone {

namespace {

constexpr float TIME_SCALE = 0.001f;
// From this many pixels away, an eighth of the way is a whole pixel.
constexpr int64_t GLIDE_WHOLE_PIXEL = 8;
// The score is centred on the middle of this span of columns, whatever the field's width.
constexpr int SCORE_BOX_LEFT = 310;
constexpr int SCORE_BOX_RIGHT = 330;

// Draws every sprite of `list` where it stands, then moves each by dt, then tests each at its new
// place. Moving the whole list before testing any of it means that a removal can neither skip a
// sprite nor move one twice, and that sprites which stood together are caught together.
// True when sprites of the list are left on the field.
bool spritePass(SpriteList& list, const draw::Canvas& picture, float dt) {
    std::lock_guard<std::mutex> hold(spriteLock);

    bool moved = true;
    for (list.cursor = list.head; list.cursor != nullptr; list.cursor = list.cursor->next) {
        Sprite& s = *list.cursor;
        draw::orBlit(state.backBuffer, static_cast<int>(s.x), static_cast<int>(s.y), s.width,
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
        return list.head != nullptr;
    }

    const float bandTop = static_cast<float>(settings.fieldHeight - BAND_TOP_ABOVE_BOTTOM);
    const float dropLine = static_cast<float>(settings.fieldHeight - DROP_LINE_ABOVE_BOTTOM);
    // The catch bounds are the whole pixels sackX - 16 and sackX + 16, made floats only to be
    // compared: past 2^24, a float of sackX moved by 16 would land elsewhere. Reckoned in 64
    // bits, so that no sackX overflows.
    const float catchLeft = static_cast<float>(int64_t{state.sackX} - int64_t{CATCH_HALF_WIDTH});
    const float catchRight = static_cast<float>(int64_t{state.sackX} + int64_t{CATCH_HALF_WIDTH});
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
    return list.head != nullptr;
}

// The step of a frame, in milliseconds. After a rest only the time since the rest ended counts:
// nothing moved during it, and a sprite that came with its end has been falling only since then.
// A frame that ends no rest (the window uncovered) moves nothing at all.
uint32_t frameStep(uint32_t tick) {
    uint32_t elapsed = tick - state.lastFrameTick;  // wraps as the tick count does
    if (state.framesRested) {
        state.framesRested = false;
        if (state.restUnbroken.exchange(0) != 0) {
            elapsed = 0;
        } else {
            elapsed = std::min(elapsed, tick - state.restEndTick.load());
        }
    }
    state.lastFrameTick = tick;
    return std::min(elapsed, MAX_FRAME_STEP_MS);
}

}  // namespace

double glideFraction(double dt) {
    return 1.0 - std::pow(0.875, 60.0 * dt);
}

void wantFrame() {
    if (state.restUnbroken.exchange(0) != 0) {
        state.restEndTick.store(platform::tickCount());
    }
    platform::requestFrame(state.mainWindow);
}

void renderFrame(const platform::PaintArea& area) {
    const uint32_t tick = platform::tickCount();
    const uint32_t elapsed = frameStep(tick);
    const float dt = static_cast<float>(elapsed) * TIME_SCALE;

    const int width = settings.fieldWidth;
    const int height = settings.fieldHeight;
    draw::Canvas& back = state.backBuffer;
    if (back.width != width || back.height != height) {
        back.resize(width, height);
    }
    draw::fillBlack(back, 0, 0, width, height);
    draw::copyBlit(back, 0, height - KEYBOARD_HEIGHT, width, KEYBOARD_HEIGHT, state.keyboardPicture,
                   0, 0);
    // The words go under the sprites, which pass over them.
    showWords(back);

    const bool elvesLeft = spritePass(elves, state.elfPicture, dt);
    const bool presentsLeft = spritePass(presents, state.presentPicture, dt);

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
    const bool sackMoved = glided != state.sackX;
    state.sackX = glided;
    draw::orBlit(back, state.sackX, height - SACK_ROW_ABOVE_BOTTOM, SPRITE_SIZE, SPRITE_SIZE,
                 state.sackPicture, 0, 0);
    // Standing still within reach of its lane, the sack would only creep on the next frames by
    // truncation: it is at rest.
    const bool sackGliding =
        sackMoved || std::llabs(int64_t{state.sackTargetX} - state.sackX) >= GLIDE_WHOLE_PIXEL;

    char text[16];
    std::snprintf(text, sizeof text, "%i", state.score);
    draw::drawScoreText(back, text, (SCORE_BOX_LEFT + SCORE_BOX_RIGHT) / 2, height - 48);

    if (!back.empty()) {
        platform::presentFrame(state.mainWindow, back.pixels.data(), back.width, back.height, area);
    }

    if (state.paused.load() != 0) {
        return;
    }
    if (elvesLeft || presentsLeft || sackGliding || state.songPlaying.load() != 0) {
        platform::requestFrame(state.mainWindow);
        return;
    }
    // Nothing left that could change: no frame until something asks for one.
    state.framesRested = true;
    state.restEndTick.store(tick);
    state.restUnbroken.store(1);
}

}  // namespace snowtone
