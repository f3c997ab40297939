#include "playfield/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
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

// What a frame draws of one picture: which, and where.
struct Drawn {
    const draw::Canvas* picture;
    int x, y, width, height;
    auto operator<=>(const Drawn&) const = default;
};

// Everything a frame shows, as much as tells two frames apart: two frames whose looks are equal
// are the same pixels.
struct FieldLook {
    uint64_t generations[5] = {};  // of the field and of each picture it draws from
    std::vector<Drawn> drawn;      // in order of drawing
    std::vector<Drawn> sorted;     // the same, in the order of their values
    std::string score;
    platform::PaintArea scoreArea{};
    WordsLook words;
};

// What the last frame drew, against which the next one redraws only what changed.
FieldLook shown;

// Notes every sprite of `list` where it stands, to be drawn, then moves each by dt, then tests
// each at its new place. Moving the whole list before testing any of it means that a removal can
// neither skip a sprite nor move one twice, and that sprites which stood together are caught
// together. True when sprites of the list are left on the field.
bool spritePass(SpriteList& list, const draw::Canvas& picture, float dt,
                std::vector<Drawn>& drawn) {
    std::lock_guard<std::mutex> hold(spriteLock);

    bool moved = true;
    for (list.cursor = list.head; list.cursor != nullptr; list.cursor = list.cursor->next) {
        Sprite& s = *list.cursor;
        drawn.push_back(
            {&picture, static_cast<int>(s.x), static_cast<int>(s.y), s.width, s.height});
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

// The whole field as `look` has it, within the clip of `back`.
void drawField(draw::Canvas& back, const FieldLook& look) {
    const int width = back.width;
    const int height = back.height;
    draw::fillBlack(back, 0, 0, width, height);
    draw::copyBlit(back, 0, height - KEYBOARD_HEIGHT, width, KEYBOARD_HEIGHT, state.keyboardPicture,
                   0, 0);
    // The words go under the sprites, which pass over them.
    drawWords(back, look.words);
    for (const Drawn& d : look.drawn) {
        if (d.x < back.clipRight && d.y < back.clipBottom &&
            int64_t{d.x} + d.width > back.clipLeft && int64_t{d.y} + d.height > back.clipTop) {
            draw::orBlit(back, d.x, d.y, d.width, d.height, *d.picture, 0, 0);
        }
    }
    draw::drawScoreText(back, look.score.c_str(), (SCORE_BOX_LEFT + SCORE_BOX_RIGHT) / 2,
                        height - 48);
}

bool overlapOrTouch(const platform::PaintArea& a, const platform::PaintArea& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// More separate parts than this and a frame is drawn whole: many sprites moving cover much of
// the field, and the parts would cost more to find than the field to fill.
constexpr size_t MAX_CHANGED_PARTS = 48;

// Draws into `back` what differs between the frame shown last and `look`, and nothing else, so
// that every pixel is what drawing the whole field would give. The parts it drew, or
// `changedCount` below 0 when it drew the whole field; `look` becomes the frame shown.
std::vector<platform::PaintArea> redraw(draw::Canvas& back, FieldLook& look, int& changedCount) {
    look.generations[0] = back.generation;
    look.generations[1] = state.keyboardPicture.generation;
    look.generations[2] = state.elfPicture.generation;
    look.generations[3] = state.presentPicture.generation;
    look.generations[4] = state.sackPicture.generation;
    look.sorted = look.drawn;
    std::sort(look.sorted.begin(), look.sorted.end());

    std::vector<platform::PaintArea> changed;
    bool whole = !std::equal(std::begin(look.generations), std::end(look.generations),
                             std::begin(shown.generations));
    if (!whole) {
        std::vector<Drawn> moved;
        std::set_symmetric_difference(shown.sorted.begin(), shown.sorted.end(), look.sorted.begin(),
                                      look.sorted.end(), std::back_inserter(moved));
        for (const Drawn& d : moved) {
            changed.push_back(
                {d.x, d.y, static_cast<int>(std::min<int64_t>(int64_t{d.x} + d.width, back.width)),
                 static_cast<int>(std::min<int64_t>(int64_t{d.y} + d.height, back.height))});
        }
        if (look.score != shown.score) {
            changed.push_back(shown.scoreArea);
            changed.push_back(look.scoreArea);
        }
        if (look.words != shown.words) {
            changed.push_back({0, WORDS_AREA_TOP, back.width, WORDS_AREA_BOTTOM});
        }
        whole = changed.size() > MAX_CHANGED_PARTS;
    }
    if (whole) {
        changed.clear();
        back.unclip();
        drawField(back, look);
        changedCount = -1;
        shown = std::move(look);
        return changed;
    }

    // Within the field, and one part where parts meet: a sprite's place before and after a step
    // overlap, and one fill of both is cheaper than two.
    std::vector<platform::PaintArea> parts;
    for (platform::PaintArea a : changed) {
        a = {std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, back.width),
             std::min(a.bottom, back.height)};
        if (a.left >= a.right || a.top >= a.bottom) {
            continue;
        }
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < parts.size(); ++i) {
                if (overlapOrTouch(a, parts[i])) {
                    a = {std::min(a.left, parts[i].left), std::min(a.top, parts[i].top),
                         std::max(a.right, parts[i].right), std::max(a.bottom, parts[i].bottom)};
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                    break;
                }
            }
        }
        parts.push_back(a);
    }
    for (const platform::PaintArea& a : parts) {
        back.clip(a.left, a.top, a.right, a.bottom);
        drawField(back, look);
    }
    back.unclip();
    changedCount = static_cast<int>(parts.size());
    shown = std::move(look);
    return parts;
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
    FieldLook look;
    look.words = frameWords();
    look.drawn.reserve(shown.drawn.size() + 1);
    const bool elvesLeft = spritePass(elves, state.elfPicture, dt, look.drawn);
    const bool presentsLeft = spritePass(presents, state.presentPicture, dt, look.drawn);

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
    look.drawn.push_back({&state.sackPicture, state.sackX, height - SACK_ROW_ABOVE_BOTTOM,
                          SPRITE_SIZE, SPRITE_SIZE});
    // Standing still within reach of its lane, the sack would only creep on the next frames by
    // truncation: it is at rest.
    const bool sackGliding =
        sackMoved || std::llabs(int64_t{state.sackTargetX} - state.sackX) >= GLIDE_WHOLE_PIXEL;

    char text[16];
    std::snprintf(text, sizeof text, "%i", state.score);
    look.score = text;
    const int scoreLeft = (SCORE_BOX_LEFT + SCORE_BOX_RIGHT) / 2 - draw::scoreTextWidth(text) / 2;
    look.scoreArea = {scoreLeft, height - 48, scoreLeft + draw::scoreTextWidth(text),
                      height - 48 + draw::DIGIT_CELL_HEIGHT};

    int changedCount = -1;
    const std::vector<platform::PaintArea> changed = redraw(back, look, changedCount);
    if (!back.empty()) {
        platform::presentFrame(state.mainWindow, back.pixels.data(), back.width, back.height, area,
                               changed.data(), changedCount);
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
