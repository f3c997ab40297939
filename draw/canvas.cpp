/*
 * Holds the pixel storage of a canvas and draws blocks, rectangles and one-colour shapes into it.
 * Each drawing first cuts its area down to what lies inside both the canvas and its clip, then
 * writes without further checks, masking off the top byte so that values stay 0x00RRGGBB. The two
 * block copies share one template and differ only in how they combine a pair of pixels.
 */
#include "draw/canvas.h"

#include <algorithm>
#include <atomic>

namespace snowtone::draw {

namespace {

// The size no picture or field of the game comes near; a header that claims more is not believed.
constexpr int MAX_SIDE = 16384;

// Raised before it is read, so the first number given out is 1 and 0 stays with a canvas never
// resized or released.
std::atomic<uint64_t> lastGeneration{0};

// The four bounds count within the block, not on the canvas, so one offset moves both sides
// together. With x = -3, sx = 0, width 10 and no clip, left is 3: canvas column 0 takes source
// column 3. Where nothing overlaps, the loops do not run.
template <typename Combine>
void blit(Canvas& dst, int x, int y, int width, int height, const Canvas& src, int sx, int sy,
          Combine combine) {
    if (dst.empty() || src.empty()) {
        return;
    }
    // Reckoned in 64 bits: a far-off position must not wrap round into the canvas.
    const int64_t left =
        std::max<int64_t>({0, -int64_t{x}, -int64_t{sx}, int64_t{dst.clipLeft} - x});
    const int64_t top = std::max<int64_t>({0, -int64_t{y}, -int64_t{sy}, int64_t{dst.clipTop} - y});
    const int64_t right = std::min<int64_t>(
        {width, int64_t{dst.width} - x, int64_t{src.width} - sx, int64_t{dst.clipRight} - x});
    const int64_t bottom = std::min<int64_t>(
        {height, int64_t{dst.height} - y, int64_t{src.height} - sy, int64_t{dst.clipBottom} - y});
    for (int64_t row = top; row < bottom; ++row) {
        uint32_t* out = dst.pixels.data() + (y + row) * dst.width + (x + left);
        const uint32_t* in = src.pixels.data() + (sy + row) * src.width + (sx + left);
        for (int64_t col = 0; col < right - left; ++col) {
            out[col] = combine(out[col], in[col]) & 0x00FFFFFFu;
        }
    }
}

}  // namespace

void Canvas::resize(int newWidth, int newHeight) {
    generation = ++lastGeneration;
    // A refused size empties the canvas instead of keeping the old picture; release then takes a
    // second number.
    if (newWidth <= 0 || newHeight <= 0 || newWidth > MAX_SIDE || newHeight > MAX_SIDE) {
        release();
        return;
    }
    width = newWidth;
    height = newHeight;
    pixels.assign(static_cast<size_t>(width) * height, 0u);
}

void Canvas::release() {
    generation = ++lastGeneration;
    width = 0;
    height = 0;
    pixels.clear();
    pixels.shrink_to_fit();
}

void fillRect(Canvas& dst, int left, int top, int right, int bottom, uint32_t rgb) {
    left = std::max({left, 0, dst.clipLeft});
    top = std::max({top, 0, dst.clipTop});
    right = std::min({right, dst.width, dst.clipRight});
    bottom = std::min({bottom, dst.height, dst.clipBottom});
    for (int y = top; y < bottom && left < right; ++y) {
        std::fill_n(dst.pixels.data() + static_cast<size_t>(y) * dst.width + left, right - left,
                    rgb & 0x00FFFFFFu);
    }
}

void copyBlit(Canvas& dst, int x, int y, int width, int height, const Canvas& src, int sx, int sy) {
    blit(dst, x, y, width, height, src, sx, sy, [](uint32_t, uint32_t s) { return s; });
}

void orBlit(Canvas& dst, int x, int y, int width, int height, const Canvas& src, int sx, int sy) {
    blit(dst, x, y, width, height, src, sx, sy, [](uint32_t d, uint32_t s) { return d | s; });
}

void drawMask(Canvas& dst, int x, int y, const uint8_t* mask, int width, int height, uint32_t ink) {
    const int64_t rowEnd = std::min<int64_t>(dst.height, dst.clipBottom);
    const int64_t colEnd = std::min<int64_t>(dst.width, dst.clipRight);
    // Starts at the first mask row that shows: with y = -4 and no clip, that is row 4.
    for (int64_t row = std::max<int64_t>({0, -int64_t{y}, int64_t{dst.clipTop} - y});
         row < height && y + row < rowEnd; ++row) {
        for (int64_t col = std::max<int64_t>({0, -int64_t{x}, int64_t{dst.clipLeft} - x});
             col < width && x + col < colEnd; ++col) {
            if (mask[static_cast<size_t>(row) * width + col] != 0) {
                dst.at(static_cast<int>(x + col), static_cast<int>(y + row)) = ink & 0x00FFFFFFu;
            }
        }
    }
}

}  // namespace snowtone::draw
