// Showing a frame: a paint puts the core's pixels, as RGBA bytes, where the page's painter
// (painter.js) takes them for the canvas at the display's next frame (putImageData), so the canvas
// shows exactly the pixels the game drew. A frame that changed nothing is not handed over, and
// the painter puts nothing for it.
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
// the painter before each frame it shows. Only the rows a paint changed are converted and marked:
// a falling sprite changes a few rows a frame, and the rest of the field would cost a whole
// frame's copy for nothing.
std::vector<uint32_t> front;      // RGBA bytes, one uint32_t per pixel
std::vector<uint8_t> frontDirty;  // per row: changed since the painter last took it

std::vector<uint32_t> lastPainted;  // the core's pixels as last presented (UI thread)

int32_t scoreShown = -1;  // UI thread
std::string wordsShown;   // UI thread

// The front pixels, taken in turns with the painter, which holds them only while it copies the
// changed rows out: a short wait, and the painter's thread cannot sleep on a lock of the library.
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

}  // extern "C"

namespace snowtone::platform {

int presentFrame(Window*, const uint32_t* pixels, int width, int height, const PaintArea& area) {
    using namespace web_backend;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    const size_t count = static_cast<size_t>(width) * height;
    bool changed = false;
    {
        FrontLock hold;
        if (front.size() != count || frontDirty.size() != static_cast<size_t>(height)) {
            front.assign(count, 0xFF000000u);
            frontDirty.assign(height, 1);
            // Opaque black, as front starts: pixels of 0 become it.
            lastPainted.assign(count, 0);
            painterShare.width = width;
            painterShare.height = height;
            painterShare.pixels = reinterpret_cast<uintptr_t>(front.data());
            painterShare.dirty = reinterpret_cast<uintptr_t>(frontDirty.data());
            changed = true;
        }
    }
    const int left = std::max(area.left, 0);
    const int right = std::min(area.right, width);
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, height); ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * width;
        uint32_t* painted = lastPainted.data() + static_cast<size_t>(y) * width;
        const auto [first, last] = changedSpan(in, painted, left, right);
        if (first == last) {
            continue;
        }
        std::copy(in + first, in + last, painted + first);
        FrontLock hold;
        uint32_t* out = front.data() + static_cast<size_t>(y) * width;
        for (int x = first; x < last; ++x) {
            const uint32_t rgb = in[x];
            // 0x00RRGGBB becomes the bytes R, G, B, 255.
            out[x] = 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
        }
        frontDirty[y] = 1;
        changed = true;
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
