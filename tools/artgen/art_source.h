// The text form of a picture: a size, a palette of one character per colour, then a grid of one
// character per pixel.
//
//   # comment lines and blank lines may stand anywhere before the grid
//   size 64 64
//   palette
//   . 4 4 4        background        (character, red, green, blue, optional alpha, a name)
//   R 255 0 0      red
//   grid
//   ....RRRR....   (height lines of exactly width characters)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace snowtone::artgen {

struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Colour&) const = default;
};

struct ArtImage {
    int width = 0;
    int height = 0;
    std::vector<char> keys;       // the character of each palette entry
    std::vector<Colour> palette;  // in the order listed; the index is the pixel value
    std::vector<uint8_t> pixels;  // palette index of each pixel, top row first

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    const Colour& colourAt(int x, int y) const { return palette[at(x, y)]; }
};

// Reads the text form; on failure returns 0 with "line N: what" in `error`.
int parseArt(const std::string& text, ArtImage& image, std::string& error);

// Gives the palette entry of character `key` another colour; 0 if there is no such entry.
int recolour(ArtImage& image, char key, Colour colour);

}  // namespace snowtone::artgen
