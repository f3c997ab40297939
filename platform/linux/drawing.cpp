// Drawing: every surface is a plain block of 0x00RRGGBB pixels (a cairo image surface, so that
// the window can show it as it is); the blits work on the pixels directly, the score text goes
// through Pango.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"
#include "resources/embedded.h"

namespace snowtone::platform {

struct Bitmap {
    int width;
    int height;
    cairo_surface_t* image;  // CAIRO_FORMAT_RGB24: a uint32_t per pixel, 0x00RRGGBB
};

struct Surface {
    Bitmap* bitmap = nullptr;
    cairo_t* text = nullptr;    // made for the score text when first needed
    cairo_t* window = nullptr;  // a paint's target: the window's own cairo context
};

struct Font {
    PangoFontDescription* description;
    int height;
    PangoLayout* layout = nullptr;
    cairo_t* layoutFor = nullptr;
};

}  // namespace snowtone::platform

namespace snowtone::linux_backend {

platform::Surface* windowSurface(cairo_t* cr) {
    static platform::Surface target;
    target.window = cr;
    return &target;
}

}  // namespace snowtone::linux_backend

namespace snowtone::platform {

namespace {

// The font the score is written in: the desktop's plain sans serif.
constexpr const char* SCORE_FAMILY = "DejaVu Sans,Sans";

uint32_t* pixels(Bitmap* b) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(b->image));
}

int stride(Bitmap* b) {
    return cairo_image_surface_get_stride(b->image) / 4;
}

bool usable(const Surface* s) {
    return s != nullptr && s->bitmap != nullptr;
}

Bitmap* newBitmap(int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return new Bitmap{width, height, image};
}

template <typename Combine>
int blit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy,
         Combine combine) {
    if (!usable(dst) || !usable(src)) {
        return 0;
    }
    Bitmap* d = dst->bitmap;
    Bitmap* s = src->bitmap;
    // Clip the block to both bitmaps.
    int left = std::max({0, -x, -sx});
    int top = std::max({0, -y, -sy});
    int right = std::min({width, d->width - x, s->width - sx});
    int bottom = std::min({height, d->height - y, s->height - sy});
    if (left >= right || top >= bottom) {
        return 1;
    }
    cairo_surface_flush(s->image);
    cairo_surface_flush(d->image);
    uint32_t* dp = pixels(d);
    const uint32_t* sp = pixels(s);
    const int ds = stride(d), ss = stride(s);
    // Every pointer formed stays inside its bitmap: a block that starts left of it starts at
    // its first column.
    for (int row = top; row < bottom; ++row) {
        uint32_t* out = dp + static_cast<size_t>(y + row) * ds + (x + left);
        const uint32_t* in = sp + static_cast<size_t>(sy + row) * ss + (sx + left);
        for (int col = 0; col < right - left; ++col) {
            out[col] = combine(out[col], in[col]) & 0x00FFFFFFu;
        }
    }
    cairo_surface_mark_dirty(d->image);
    return 1;
}

uint32_t le16(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

// A BMP file's pixels: 1, 4 or 8 bits with a palette, or 24 or 32 bits; rows bottom-up or, with
// a negative height, top-down.
Bitmap* decodeBmp(const unsigned char* data, size_t size) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        return nullptr;
    }
    const uint32_t offset = le32(data + 10);
    const unsigned char* info = data + 14;
    const uint32_t infoSize = le32(info);
    const int32_t width = static_cast<int32_t>(le32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(le32(info + 8));
    const int bits = static_cast<int>(le16(info + 14));
    const uint32_t compression = le32(info + 16);
    uint32_t colours = le32(info + 32);
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (compression != 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        return nullptr;
    }
    if (bits <= 8 && colours == 0) {
        colours = 1u << bits;
    }
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // Summed in 64 bits: a header size near 4 GiB must not wrap round to a small one.
    const uint64_t headerEnd = uint64_t{14} + infoSize + (bits <= 8 ? uint64_t{colours} * 4 : 0);
    if (headerEnd > size || offset > size || rowBytes * height > size - offset) {
        return nullptr;
    }
    const unsigned char* palette = info + infoSize;
    Bitmap* b = newBitmap(width, height);
    if (b == nullptr) {
        return nullptr;
    }
    uint32_t* out = pixels(b);
    const int outStride = stride(b);
    for (int32_t row = 0; row < height; ++row) {
        const unsigned char* in = data + offset + rowBytes * (topDown ? row : height - 1 - row);
        for (int32_t col = 0; col < width; ++col) {
            uint32_t rgb = 0;
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(col) * bits;
                const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < colours) {
                    const unsigned char* c = palette + 4 * index;
                    rgb = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
                }
            } else {
                const unsigned char* c = in + static_cast<size_t>(col) * (bits / 8);
                rgb = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
            }
            out[static_cast<size_t>(row) * outStride + col] = rgb;
        }
    }
    cairo_surface_mark_dirty(b->image);
    return b;
}

void fitToHeight(PangoFontDescription* description, int height) {
    // The height is the whole cell, as a line of text takes it; find the size that fills it.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    pango_font_description_set_absolute_size(description, height * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "0123456789", -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    if (logical.height > 0) {
        pango_font_description_set_absolute_size(
            description, static_cast<double>(height) * height / logical.height * PANGO_SCALE);
    }
    g_object_unref(layout);
    g_object_unref(context);
}

}  // namespace

Surface* createSurface() {
    return new Surface;
}

Surface* createDisplaySurface() {
    return new Surface;
}

Bitmap* createBitmap(int width, int height) {
    Bitmap* b = newBitmap(width, height);
    if (b != nullptr) {
        std::memset(cairo_image_surface_get_data(b->image), 0,
                    static_cast<size_t>(cairo_image_surface_get_stride(b->image)) * height);
        cairo_surface_mark_dirty(b->image);
    }
    return b;
}

}  // namespace snowtone::platform

namespace snowtone::linux_backend {

platform::Bitmap* decodePicture(const unsigned char* data, size_t size) {
    return platform::decodeBmp(data, size);
}

}  // namespace snowtone::linux_backend

namespace snowtone::platform {

Bitmap* loadPicture(int resourceId) {
    resources::EmbeddedFile file = resources::findPicture(resourceId);
    return file.data == nullptr ? nullptr : decodeBmp(file.data, file.size);
}

int selectBitmap(Surface* surface, Bitmap* bitmap) {
    if (surface == nullptr || bitmap == nullptr) {
        return 0;
    }
    if (surface->text != nullptr) {
        cairo_destroy(surface->text);
        surface->text = nullptr;
    }
    surface->bitmap = bitmap;
    return 1;
}

Font* createScoreFont(int height) {
    if (height <= 0) {
        return nullptr;
    }
    PangoFontDescription* description = pango_font_description_from_string(SCORE_FAMILY);
    pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
    fitToHeight(description, height);
    return new Font{description, height};
}

void releaseSurface(Surface* surface) {
    if (surface == nullptr) {
        return;
    }
    if (surface->text != nullptr) {
        cairo_destroy(surface->text);
    }
    delete surface;
}

void releaseBitmap(Bitmap* bitmap) {
    if (bitmap == nullptr) {
        return;
    }
    cairo_surface_destroy(bitmap->image);
    delete bitmap;
}

void releaseFont(Font* font) {
    if (font == nullptr) {
        return;
    }
    if (font->layout != nullptr) {
        g_object_unref(font->layout);
    }
    pango_font_description_free(font->description);
    delete font;
}

int fillBlack(Surface* dst, int left, int top, int right, int bottom) {
    if (!usable(dst)) {
        return 0;
    }
    Bitmap* b = dst->bitmap;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, b->width);
    bottom = std::min(bottom, b->height);
    if (left >= right || top >= bottom) {
        return 1;
    }
    cairo_surface_flush(b->image);
    uint32_t* p = pixels(b);
    for (int y = top; y < bottom; ++y) {
        std::fill_n(p + static_cast<size_t>(y) * stride(b) + left, right - left, 0u);
    }
    cairo_surface_mark_dirty(b->image);
    return 1;
}

int copyBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    return blit(dst, x, y, width, height, src, sx, sy, [](uint32_t, uint32_t s) { return s; });
}

int orBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    return blit(dst, x, y, width, height, src, sx, sy,
                [](uint32_t d, uint32_t s) { return d | s; });
}

int drawScoreText(Surface* dst, Font* font, const char* text, int left, int top, int right,
                  int bottom) {
    (void)bottom;  // the text is not clipped to the box
    if (!usable(dst) || font == nullptr) {
        return 0;
    }
    if (dst->text == nullptr) {
        dst->text = cairo_create(dst->bitmap->image);
    }
    cairo_t* cr = dst->text;
    if (font->layout == nullptr || font->layoutFor != cr) {
        if (font->layout != nullptr) {
            g_object_unref(font->layout);
        }
        font->layout = pango_cairo_create_layout(cr);
        font->layoutFor = cr;
        // Plain pixels, the same on every run: no smoothing that depends on the desktop.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(pango_layout_get_context(font->layout), options);
        cairo_font_options_destroy(options);
        pango_layout_context_changed(font->layout);
        pango_layout_set_font_description(font->layout, font->description);
    }
    pango_layout_set_text(font->layout, text, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(font->layout, nullptr, &logical);
    const int width = logical.width;
    const int x = (left + right) / 2 - width / 2;
    cairo_surface_flush(dst->bitmap->image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, top, width, font->height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x - logical.x, top);
    pango_cairo_show_layout(cr, font->layout);
    cairo_surface_flush(dst->bitmap->image);
    return 1;
}

int presentBlit(const Paint& paint, Surface* back) {
    if (paint.target == nullptr || paint.target->window == nullptr || !usable(back)) {
        return 0;
    }
    cairo_t* cr = paint.target->window;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, back->bitmap->image, 0, 0);
    // Pixel for pixel: no filtering, and the block lands where it stands in the back buffer.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, paint.left, paint.top, paint.right - paint.left, paint.bottom - paint.top);
    cairo_fill(cr);
    cairo_restore(cr);
    return 1;
}

}  // namespace snowtone::platform
