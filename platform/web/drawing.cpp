// Showing a frame: a paint puts the core's pixels, as RGBA bytes, where the page's painter
// (painter.js) takes them for the canvas at the display's next frame (putImageData), so the canvas
// shows exactly the pixels the game drew. Only the parts the frame changed are converted and
// handed over, and a frame that changed nothing is not handed over at all: the painter puts
// nothing for it.
//
// The painter runs on a thread of its own with the canvas handed to it, so a frame costs the
// page's own thread nothing: it only waits on words of the shared memory, and so does the UI
// thread, for the paints it brings.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/game_state.h"
#include "platform/platform.h"
#include "platform/web/web_backend.h"
#include "playfield/words_view.h"

namespace snowtone::web_backend {

PainterShare painterShare;

void bumpAndWake(std::atomic<int32_t>& word) {
    word.fetch_add(1);
    __builtin_wasm_memory_atomic_notify(reinterpret_cast<int*>(&word), ~0u);
}

namespace {

// The canvas's pixels as the painter takes them: filled by the UI thread's paints, copied out by
// the painter before each frame it shows, with the parts changed since it last took them.
std::vector<uint32_t> front;  // RGBA bytes, one uint32_t per pixel
struct ChangedParts {
    int32_t count = 0;
    int32_t parts[PAINTER_PARTS][4];  // left, top, right, bottom
};
ChangedParts frontChanged;

std::vector<uint32_t> lastPainted;  // the core's pixels as last presented (UI thread)

int32_t scoreShown = -1;  // UI thread
std::string wordsShown;   // UI thread

// The front pixels, taken in turns with the painter, which holds them only while it copies the
// changed parts out: a short wait, and the painter's thread cannot sleep on a lock of the library.
class FrontLock {
  public:
    FrontLock() {
        while (painterShare.lock.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~FrontLock() { painterShare.lock.store(0, std::memory_order_release); }
    FrontLock(const FrontLock&) = delete;
    FrontLock& operator=(const FrontLock&) = delete;
};

// Notes [left, right) x [top, bottom) for the painter, under the lock. When too many wait, the last
// takes in the rest: a larger put, but nothing lost.
void noteChanged(int left, int top, int right, int bottom) {
    ChangedParts& c = frontChanged;
    if (c.count > 0) {
        int32_t* last = c.parts[c.count - 1];
        // A part that goes on from the last one's rows, as a row of a changed span does.
        if (last[0] == left && last[2] == right && last[3] == top) {
            last[3] = bottom;
            return;
        }
    }
    if (c.count < PAINTER_PARTS) {
        int32_t* part = c.parts[c.count++];
        part[0] = left;
        part[1] = top;
        part[2] = right;
        part[3] = bottom;
        return;
    }
    int32_t* last = c.parts[PAINTER_PARTS - 1];
    last[0] = std::min(last[0], left);
    last[1] = std::min(last[1], top);
    last[2] = std::max(last[2], right);
    last[3] = std::max(last[3], bottom);
}

// The core's pixels of [left, right) of row y, as the canvas takes them.
void convertRow(const uint32_t* pixels, int width, int y, int left, int right) {
    const uint32_t* in = pixels + static_cast<size_t>(y) * width;
    std::copy(in + left, in + right, lastPainted.data() + static_cast<size_t>(y) * width + left);
    uint32_t* out = front.data() + static_cast<size_t>(y) * width;
    for (int x = left; x < right; ++x) {
        const uint32_t rgb = in[x];
        // 0x00RRGGBB becomes the bytes R, G, B, 255.
        out[x] = 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
    }
}

bool samePair(const uint32_t* a, const uint32_t* b) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

// The columns [first, last) of [left, right) outside which the rows `a` and `b` are the same;
// first == last when they are the same throughout. Several pixels at a step: the library's
// comparison here goes a byte at a time, and every paint compares the whole field. Only this
// span is converted: a sprite changes its own columns of a row, not the row.
std::pair<int, int> changedSpan(const uint32_t* a, const uint32_t* b, int left, int right) {
    int first = left;
    // Eight at a time while they are the same, then two.
    while (first + 8 <= right && samePair(a + first, b + first) &&
           samePair(a + first + 2, b + first + 2) && samePair(a + first + 4, b + first + 4) &&
           samePair(a + first + 6, b + first + 6)) {
        first += 8;
    }
    while (first + 2 <= right && samePair(a + first, b + first)) {
        first += 2;
    }
    while (first < right && a[first] == b[first]) {
        ++first;
    }
    if (first == right) {
        return {right, right};
    }
    int last = right;
    while (last - 2 > first && samePair(a + last - 2, b + last - 2)) {
        last -= 2;
    }
    while (a[last - 1] == b[last - 1]) {
        --last;
    }
    return {first, last};
}

}  // namespace
}  // namespace snowtone::web_backend

extern "C" {

// Where the painter finds what it shares with the game (PainterShare).
EMSCRIPTEN_KEEPALIVE const void* snowtone_painter_share() {
    return &snowtone::web_backend::painterShare;
}

// The game's own last frame, 0x00RRGGBB, to set the canvas against; null before the first. Read
// while the game is paused, when no frame is drawn.
EMSCRIPTEN_KEEPALIVE const void* snowtone_game_frame() {
    return snowtone::state.backBuffer.empty() ? nullptr : snowtone::state.backBuffer.pixels.data();
}

}  // extern "C"

namespace snowtone::platform {

int presentFrame(Window*, const uint32_t* pixels, int width, int height, const PaintArea& area,
                 const PaintArea* parts, int partCount) {
    using namespace web_backend;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    const size_t count = static_cast<size_t>(width) * height;
    bool changed = false;
    {
        FrontLock hold;
        if (front.size() != count) {
            front.assign(count, 0xFF000000u);
            // Opaque black, as front starts: pixels of 0 become it.
            lastPainted.assign(count, 0);
            frontChanged.count = 0;
            noteChanged(0, 0, width, height);
            painterShare.width = width;
            painterShare.height = height;
            painterShare.pixels = reinterpret_cast<uintptr_t>(front.data());
            painterShare.dirty = reinterpret_cast<uintptr_t>(&frontChanged);
            changed = true;
            partCount = -1;
        }
    }
    if (partCount >= 0) {
        // The frame says what it changed: those parts go over as they are.
        for (int i = 0; i < partCount; ++i) {
            const int left = std::max(parts[i].left, 0);
            const int right = std::min(parts[i].right, width);
            const int top = std::max(parts[i].top, 0);
            const int bottom = std::min(parts[i].bottom, height);
            if (left >= right || top >= bottom) {
                continue;
            }
            FrontLock hold;
            for (int y = top; y < bottom; ++y) {
                convertRow(pixels, width, y, left, right);
            }
            noteChanged(left, top, right, bottom);
            changed = true;
        }
    } else {
        // Any part may have changed: each row's changed columns go over.
        const int left = std::max(area.left, 0);
        const int right = std::min(area.right, width);
        for (int y = std::max(area.top, 0); y < std::min(area.bottom, height); ++y) {
            const uint32_t* in = pixels + static_cast<size_t>(y) * width;
            const auto [first, last] =
                changedSpan(in, lastPainted.data() + static_cast<size_t>(y) * width, left, right);
            if (first == last) {
                continue;
            }
            FrontLock hold;
            convertRow(pixels, width, y, first, last);
            noteChanged(first, y, last, y + 1);
            changed = true;
        }
    }
    if (changed) {
        painterShare.changed.store(1);
        bumpAndWake(painterShare.painterWake);
        // The line being sung, larger below the field, changes with the field.
        std::string words = shownWordsLine();
        if (words != wordsShown) {
            wordsShown = std::move(words);
            MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.wordsChanged(); });
        }
    }
    // The page's #score says the same, for a screen reader.
    if (state.score != scoreShown) {
        scoreShown = state.score;
        MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.setScore(String($0)); }, scoreShown);
    }
    return 1;
}

}  // namespace snowtone::platform
