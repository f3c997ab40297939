// Showing a frame: a paint puts the core's pixels, as RGBA bytes, where the page's next animation
// frame takes them for the canvas (putImageData), so the canvas shows exactly the pixels the game
// drew. A frame that changed nothing is not handed over, and the page blits nothing for it.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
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
// the page's thread before each frame it shows.
std::mutex frontMutex;
std::vector<uint32_t> front;  // RGBA bytes, one uint32_t per pixel
std::vector<uint32_t> shown;  // what the page reads; its own thread only
std::atomic<bool> frontChanged{false};
int32_t scoreShown = -1;  // UI thread

}  // namespace
}  // namespace snowtone::web_backend

extern "C" {

// The pixels of the canvas, for the page: the address of width × height RGBA pixels when they
// changed since the last call, else 0.
EMSCRIPTEN_KEEPALIVE const void* snowtone_take_frame() {
    using namespace snowtone::web_backend;
    if (!frontChanged.exchange(false)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(frontMutex);
    shown = front;
    return shown.data();
}

}  // extern "C"

namespace snowtone::platform {

int presentFrame(Window*, const uint32_t* pixels, int width, int height, const PaintArea& area) {
    using namespace web_backend;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(frontMutex);
        const size_t count = static_cast<size_t>(width) * height;
        if (front.size() != count) {
            front.assign(count, 0xFF000000u);
            changed = true;
        }
        for (int y = std::max(area.top, 0); y < std::min(area.bottom, height); ++y) {
            const uint32_t* in = pixels + static_cast<size_t>(y) * width;
            uint32_t* out = front.data() + static_cast<size_t>(y) * width;
            for (int x = std::max(area.left, 0); x < std::min(area.right, width); ++x) {
                const uint32_t rgb = in[x];
                // 0x00RRGGBB becomes the bytes R, G, B, 255.
                const uint32_t rgba =
                    0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
                changed = changed || out[x] != rgba;
                out[x] = rgba;
            }
        }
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
