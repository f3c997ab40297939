// Drawing: every surface is a plain block of 0x00RRGGBB pixels in the program's memory; a paint
// puts the back buffer, as RGBA bytes, where the page's next animation frame takes it for the
// canvas (putImageData), so the canvas shows exactly the pixels the game drew. The score text is
// drawn by the browser's own text engine on the UI thread's OffscreenCanvas and kept as plain
// black and white, no smoothing.
#include <emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/platform.h"
#include "platform/web/web_backend.h"
#include "resources/embedded.h"

namespace snowtone::platform {

struct Bitmap {
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

struct Surface {
    Bitmap* bitmap = nullptr;
    bool window = false;  // a paint's target: the canvas
};

struct Font {
    int height = 0;
    std::string text;  // the last text drawn, and its pixels: 1 where the text is black
    int width = 0;
    std::vector<uint8_t> ink;
};

}  // namespace snowtone::platform

namespace snowtone::web_backend {
namespace {

// The canvas's pixels as the page takes them: filled by the UI thread's paints, copied out by
// the page's thread before each frame it shows.
std::mutex frontMutex;
std::vector<uint32_t> front;  // RGBA bytes, one uint32_t per pixel
std::vector<uint32_t> shown;  // what the page reads; its own thread only
std::atomic<bool> frontChanged{false};

}  // namespace

platform::Surface* windowSurface() {
    static platform::Surface target{nullptr, true};
    return &target;
}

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

namespace {

bool usable(const Surface* s) {
    return s != nullptr && s->bitmap != nullptr;
}

Bitmap* newBitmap(int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return nullptr;
    }
    return new Bitmap{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
}

template <typename Combine>
int blit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy,
         Combine combine) {
    if (!usable(dst) || !usable(src)) {
        return 0;
    }
    Bitmap* d = dst->bitmap;
    const Bitmap* s = src->bitmap;
    const int left = std::max({0, -x, -sx});
    const int top = std::max({0, -y, -sy});
    const int right = std::min({width, d->width - x, s->width - sx});
    const int bottom = std::min({height, d->height - y, s->height - sy});
    // Every pointer formed stays inside its bitmap: a block that starts left of it starts at its
    // first column.
    for (int row = top; row < bottom; ++row) {
        uint32_t* out = d->pixels.data() + static_cast<size_t>(y + row) * d->width + (x + left);
        const uint32_t* in =
            s->pixels.data() + static_cast<size_t>(sy + row) * s->width + (sx + left);
        for (int col = 0; col < right - left; ++col) {
            out[col] = combine(out[col], in[col]) & 0x00FFFFFFu;
        }
    }
    return 1;
}

uint32_t littleEndian(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

// The pictures are the BMP files the art tool writes: an info header, a palette for 1, 4 or
// 8 bits, rows bottom-up unless the height is negative.
Bitmap* readBmp(const unsigned char* data, size_t size) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        return nullptr;
    }
    const unsigned char* info = data + 14;
    const uint32_t pixelOffset = littleEndian(data + 10, 4);
    const uint32_t infoSize = littleEndian(info, 4);
    const int32_t width = static_cast<int32_t>(littleEndian(info + 4, 4));
    const int32_t signedHeight = static_cast<int32_t>(littleEndian(info + 8, 4));
    const int bits = static_cast<int>(littleEndian(info + 14, 2));
    const int64_t tall = signedHeight < 0 ? -int64_t{signedHeight} : int64_t{signedHeight};
    if (width <= 0 || width > 16384 || tall <= 0 || tall > 16384) {
        return nullptr;
    }
    const int32_t height = static_cast<int32_t>(tall);
    uint32_t paletteSize = littleEndian(info + 32, 4);
    if (littleEndian(info + 16, 4) != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        return nullptr;
    }
    if (bits <= 8 && paletteSize == 0) {
        paletteSize = 1u << bits;
    }
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // Summed in 64 bits: a header size near 4 GiB must not wrap round to a small one.
    const uint64_t headerEnd =
        uint64_t{14} + infoSize + (bits <= 8 ? uint64_t{paletteSize} * 4 : 0);
    if (headerEnd > size || pixelOffset > size || rowBytes * height > size - pixelOffset) {
        return nullptr;
    }
    Bitmap* b = newBitmap(width, height);
    if (b == nullptr) {
        return nullptr;
    }
    const unsigned char* palette = info + infoSize;
    for (int32_t row = 0; row < height; ++row) {
        const unsigned char* in =
            data + pixelOffset + rowBytes * (signedHeight < 0 ? row : height - 1 - row);
        uint32_t* out = b->pixels.data() + static_cast<size_t>(row) * width;
        for (int32_t col = 0; col < width; ++col) {
            const unsigned char* bgr = in + static_cast<size_t>(col) * (bits / 8);
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(col) * bits;
                const uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                bgr = index < paletteSize ? palette + 4 * index : nullptr;
            }
            out[col] = bgr == nullptr ? 0 : littleEndian(bgr, 3);
        }
    }
    return b;
}

// Draws `text` with the browser's sans serif on the UI thread's own OffscreenCanvas, `height`
// pixels for the whole line, and keeps its pixels as ink (dark) or paper.
void inkText(Font* font, const char* text) {
    constexpr int MAX_WIDTH = 1024;
    font->ink.assign(static_cast<size_t>(MAX_WIDTH) * font->height, 0);
    font->text = text;
    font->width = EM_ASM_INT(
        {
            const h = $2;
            const text = UTF8ToString($0);
            if (!Module.scoreCanvas) {
                Module.scoreCanvas = new OffscreenCanvas($3, h);
            }
            const canvas = Module.scoreCanvas;
            const g = canvas.getContext("2d", {willReadFrequently : true});
            // The size whose line fills the height, as the other backends fit their fonts.
            let size = h;
            for (let i = 0; i < 2; ++i) {
                g.font = size + "px 'DejaVu Sans', sans-serif";
                const m = g.measureText("0123456789");
                const line = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
                if (line > 0) {
                    size = size * h / line;
                }
            }
            g.font = size + "px 'DejaVu Sans', sans-serif";
            const m = g.measureText(text);
            const w = Math.min($3, Math.ceil(m.width));
            if (w <= 0) {
                return 0;
            }
            g.fillStyle = "#fff";
            g.fillRect(0, 0, w, h);
            g.fillStyle = "#000";
            g.textBaseline = "alphabetic";
            g.fillText(text, 0, m.fontBoundingBoxAscent);
            const rgba = g.getImageData(0, 0, w, h).data;
            for (let y = 0; y < h; ++y) {
                for (let x = 0; x < w; ++x) {
                    HEAPU8[$1 + y * $3 + x] = rgba[4 * (y * w + x) + 1] < 128 ? 1 : 0;
                }
            }
            return w;
        },
        text, font->ink.data(), font->height, MAX_WIDTH);
    // The page's #score says the same, for a screen reader.
    MAIN_THREAD_EM_ASM({ snowtonePage.setScore(UTF8ToString($0)); }, text);
}

}  // namespace

Surface* createSurface() {
    return new Surface;
}

Surface* createDisplaySurface() {
    return new Surface;
}

Bitmap* createBitmap(int width, int height) {
    return newBitmap(width, height);
}

Bitmap* loadPicture(int resourceId) {
    resources::EmbeddedFile file = resources::findPicture(resourceId);
    return file.data == nullptr ? nullptr : readBmp(file.data, file.size);
}

int selectBitmap(Surface* surface, Bitmap* bitmap) {
    if (surface == nullptr || bitmap == nullptr) {
        return 0;
    }
    surface->bitmap = bitmap;
    return 1;
}

Font* createScoreFont(int height) {
    if (height <= 0) {
        return nullptr;
    }
    Font* font = new Font;
    font->height = height;
    return font;
}

void releaseSurface(Surface* surface) {
    delete surface;
}

void releaseBitmap(Bitmap* bitmap) {
    delete bitmap;
}

void releaseFont(Font* font) {
    delete font;
}

int fillBlack(Surface* dst, int left, int top, int right, int bottom) {
    if (!usable(dst)) {
        return 0;
    }
    Bitmap* b = dst->bitmap;
    left = std::max(left, 0);
    right = std::min(right, b->width);
    for (int y = std::max(top, 0); y < std::min(bottom, b->height) && left < right; ++y) {
        std::fill_n(b->pixels.data() + static_cast<size_t>(y) * b->width + left, right - left, 0u);
    }
    return 1;
}

int copyBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    return blit(dst, x, y, width, height, src, sx, sy, [](uint32_t, uint32_t s) { return s; });
}

int orBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    return blit(dst, x, y, width, height, src, sx, sy,
                [](uint32_t d, uint32_t s) { return d | s; });
}

int drawScoreText(Surface* dst, Font* font, const char* text, int left, int top, int right, int) {
    if (!usable(dst) || font == nullptr) {
        return 0;
    }
    if (font->ink.empty() || font->text != text) {
        inkText(font, text);
    }
    Bitmap* b = dst->bitmap;
    const int x0 = (left + right) / 2 - font->width / 2;
    const size_t inkStride = font->ink.size() / font->height;
    for (int y = 0; y < font->height; ++y) {
        if (top + y < 0 || top + y >= b->height) {
            continue;
        }
        for (int x = 0; x < font->width; ++x) {
            if (x0 + x >= 0 && x0 + x < b->width) {
                b->pixels[static_cast<size_t>(top + y) * b->width + x0 + x] =
                    font->ink[y * inkStride + x] ? 0x000000u : 0xFFFFFFu;
            }
        }
    }
    return 1;
}

int presentBlit(const Paint& paint, Surface* back) {
    if (paint.target == nullptr || !paint.target->window || !usable(back)) {
        return 0;
    }
    using namespace web_backend;
    const Bitmap* b = back->bitmap;
    const int width = settings.fieldWidth, height = settings.fieldHeight;
    std::lock_guard<std::mutex> hold(frontMutex);
    front.resize(static_cast<size_t>(width) * height, 0xFF000000u);
    for (int y = std::max(paint.top, 0); y < std::min({paint.bottom, height, b->height}); ++y) {
        for (int x = std::max(paint.left, 0); x < std::min({paint.right, width, b->width}); ++x) {
            const uint32_t rgb = b->pixels[static_cast<size_t>(y) * b->width + x];
            // 0x00RRGGBB becomes the bytes R, G, B, 255.
            front[static_cast<size_t>(y) * width + x] =
                0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
        }
    }
    frontChanged.store(true);
    return 1;
}

}  // namespace snowtone::platform
