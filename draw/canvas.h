// The game's own pixels: a canvas of 0x00RRGGBB values, row after row, and the few ways the
// field is drawn into one. Every platform shows these pixels as they are.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace snowtone::draw {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width x height, top row first
    // Drawing into the canvas changes only [clipLeft, clipRight) x [clipTop, clipBottom): a frame
    // that redraws only what moved draws the whole field within that part.
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = INT_MAX;
    int clipBottom = INT_MAX;
    // Different for every resize or release of any canvas: a picture that was made again since a
    // frame was drawn shows as a new number.
    uint64_t generation = 0;

    // A canvas of this size, all black; an empty one (drawn into and from as nothing) when the
    // size is not positive.
    void resize(int newWidth, int newHeight);
    void release();
    void clip(int left, int top, int right, int bottom) {
        clipLeft = left;
        clipTop = top;
        clipRight = right;
        clipBottom = bottom;
    }
    void unclip() { clip(0, 0, INT_MAX, INT_MAX); }
    bool empty() const { return pixels.empty(); }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Fill [left, right) x [top, bottom) with one colour, clipped to the canvas.
// Every drawing below is clipped to the canvas and to its clip.
void fillRect(Canvas& dst, int left, int top, int right, int bottom, uint32_t rgb);
inline void fillBlack(Canvas& dst, int left, int top, int right, int bottom) {
    fillRect(dst, left, top, right, bottom, 0);
}

// Copy a width x height block of src from (sx, sy) to (x, y) of dst; clipped to both canvases,
// negative positions allowed. An empty canvas on either side draws nothing.
void copyBlit(Canvas& dst, int x, int y, int width, int height, const Canvas& src, int sx, int sy);
// As copyBlit, but each pixel becomes the bitwise OR of source and destination, so a picture's
// black leaves the field as it was.
void orBlit(Canvas& dst, int x, int y, int width, int height, const Canvas& src, int sx, int sy);

// A one-colour shape (a letter, a digit): `mask` holds width x height bytes, top row first, and
// every non-zero byte is painted `ink` with its top-left corner at (x, y); zeros leave the canvas
// as it was. Clipped to the canvas.
void drawMask(Canvas& dst, int x, int y, const uint8_t* mask, int width, int height, uint32_t ink);

}  // namespace snowtone::draw
