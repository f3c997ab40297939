// Showing a frame: a paint puts the core's pixels, as RGBA bytes, where the page's next animation
// frame takes them for the canvas (putImageData), so the canvas shows exactly the pixels the game
// drew. A frame that changed nothing is not handed over, and the page blits nothing for it.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/platform.h"
#include "platform/web/web_backend.h"

namespace snowtone::web_backend {
namespace {

// The canvas's pixels as the page takes them: filled by the UI thread's paints, copied out by
// the page's thread before each frame it shows. Only the rows a paint changed are converted,
// handed over and put on the canvas: a falling sprite changes a few rows a frame, and the rest
// of the field would cost the page a whole frame's copy for nothing.
std::mutex frontMutex;
std::vector<uint32_t> front;      // RGBA bytes, one uint32_t per pixel
std::vector<uint8_t> frontDirty;  // per row: changed since the page last took it
std::atomic<bool> frontChanged{false};

std::vector<uint32_t> lastPainted;  // the core's pixels as last presented (UI thread)

std::vector<uint32_t> shown;  // what the page reads; its own thread only
// The changed rows as the page last took them: runs of [top, bottom), at most RUNS_MAX of them.
constexpr int RUNS_MAX = 16;
// Unchanged rows shorter than this between two changed runs go with them: one larger put costs
// the page less than two.
constexpr int RUN_GAP = 8;
int32_t runs[2 * RUNS_MAX + 1];  // the count, then the pairs

int32_t scoreShown = -1;  // UI thread

// Whether `count` pixels at `a` and `b` are the same. Eight bytes at a step: the library's
// comparison here goes a byte at a time, and every paint compares the whole field.
bool samePixels(const uint32_t* a, const uint32_t* b, int count) {
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            return false;
        }
    }
    return i == count || a[i] == b[i];
}

}  // namespace
}  // namespace snowtone::web_backend

extern "C" {

// The pixels of the canvas, for the page: the address of width × height RGBA pixels when they
// changed since the last call, else 0. snowtone_frame_runs() then says which rows changed.
EMSCRIPTEN_KEEPALIVE const void* snowtone_take_frame() {
    using namespace snowtone::web_backend;
    if (!frontChanged.exchange(false)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(frontMutex);
    const int height = static_cast<int>(frontDirty.size());
    const size_t width = height > 0 ? front.size() / height : 0;
    if (shown.size() != front.size()) {
        shown.assign(front.size(), 0);
    }
    int count = 0;
    for (int y = 0; y < height;) {
        if (!frontDirty[y]) {
            ++y;
            continue;
        }
        int end = y;
        for (int gap = 0; end < height && gap < RUN_GAP;) {
            gap = frontDirty[end] ? 0 : gap + 1;
            ++end;
        }
        while (!frontDirty[end - 1]) {
            --end;
        }
        if (count == RUNS_MAX) {
            // Too many runs: the last one reaches to the last changed row.
            end = height;
            while (!frontDirty[end - 1]) {
                --end;
            }
            --count;
            y = runs[1 + 2 * count];
        }
        std::copy(front.begin() + y * width, front.begin() + end * width,
                  shown.begin() + y * width);
        std::fill(frontDirty.begin() + y, frontDirty.begin() + end, 0);
        runs[1 + 2 * count] = y;
        runs[2 + 2 * count] = end;
        ++count;
        y = end;
    }
    runs[0] = count;
    return shown.data();
}

// The rows the last frame taken changed: a count, then that many pairs of top and bottom.
EMSCRIPTEN_KEEPALIVE const int32_t* snowtone_frame_runs() {
    return snowtone::web_backend::runs;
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
        std::lock_guard<std::mutex> hold(frontMutex);
        if (front.size() != count || frontDirty.size() != static_cast<size_t>(height)) {
            front.assign(count, 0xFF000000u);
            frontDirty.assign(height, 1);
            // Opaque black, as front starts: pixels of 0 become it.
            lastPainted.assign(count, 0);
            changed = true;
        }
    }
    const int left = std::max(area.left, 0);
    const int right = std::min(area.right, width);
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, height); ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * width;
        uint32_t* last = lastPainted.data() + static_cast<size_t>(y) * width;
        if (left >= right || samePixels(in + left, last + left, right - left)) {
            continue;
        }
        std::copy(in + left, in + right, last + left);
        std::lock_guard<std::mutex> hold(frontMutex);
        uint32_t* out = front.data() + static_cast<size_t>(y) * width;
        for (int x = left; x < right; ++x) {
            const uint32_t rgb = in[x];
            // 0x00RRGGBB becomes the bytes R, G, B, 255.
            out[x] = 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
        }
        frontDirty[y] = 1;
        changed = true;
    }
    if (changed) {
        frontChanged.store(true);
        MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.wantFrame(); });
    }
    // The page's #score says the same, for a screen reader.
    if (state.score != scoreShown) {
        scoreShown = state.score;
        MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.setScore(String($0)); }, scoreShown);
    }
    return 1;
}

}  // namespace snowtone::platform
