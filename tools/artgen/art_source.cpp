/*
 * Turns the text form of a picture into a size, a palette and palette-index pixels, and can
 * replace single palette colours afterwards. The parser cuts the text into lines, then walks them
 * with one shared index through header, palette, grid and trailing text, so the grid reader starts
 * exactly where the header loop stopped. Keys and palette are parallel lists: a key's position is
 * the value stored for its pixels. The first problem found ends the parse with a message that
 * carries a line number.
 */
#include "tools/artgen/art_source.h"

#include <sstream>

namespace snowtone::artgen {

namespace {

// Splits on blanks.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

// A whole non-negative decimal number up to `max`, or -1.
int number(const std::string& w, int max) {
    // Five digits keep v at 99999 or less, so it cannot overflow. A longer word is refused even if
    // it only has leading zeros, as in 000255.
    if (w.empty() || w.size() > 5) {
        return -1;
    }
    int v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') {
            return -1;
        }
        v = v * 10 + (c - '0');
    }
    return v <= max ? v : -1;
}

// Returns 0 so that a caller can set the message and leave with failure in one statement.
int fail(std::string& error, int line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return 0;
}

}  // namespace

// After a failure the image keeps what was read before the bad line, so the result must be checked
// before the image is used.
int parseArt(const std::string& text, ArtImage& image, std::string& error) {
    image = ArtImage{};
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l)) {
            // getline leaves the carriage return of a CRLF ending in place, which would make a
            // grid row one character too long.
            if (!l.empty() && l.back() == '\r') {
                l.pop_back();
            }
            lines.push_back(l);
        }
    }
    enum { Head, Palette } part = Head;
    size_t i = 0;
    bool haveGrid = false;
    for (; i < lines.size(); ++i) {
        int lineNo = static_cast<int>(i) + 1;
        const std::string& l = lines[i];
        std::vector<std::string> w = words(l);
        // This test comes before the palette branch, so '#' cannot serve as a palette key.
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        if (w[0] == "size" && part == Head) {
            if (w.size() != 3 || number(w[1], 4096) < 1 || number(w[2], 4096) < 1) {
                return fail(error, lineNo, "size wants a width and a height");
            }
            image.width = number(w[1], 4096);
            image.height = number(w[2], 4096);
        } else if (w[0] == "palette" && w.size() == 1) {
            part = Palette;
        } else if (w[0] == "grid" && w.size() == 1) {
            haveGrid = true;
            // The break skips the loop's own increment, so i is moved here to the first grid row.
            ++i;
            break;
        } else if (part == Palette) {
            // The key is the line's first character; it may be any printable but a blank.
            if (w[0].size() != 1 || w.size() < 4) {
                return fail(error, lineNo, "a palette entry is a character and red, green, blue");
            }
            Colour c;
            int v[4] = {0, 0, 0, 255};
            size_t n = 0;
            // Stops at the first word that is no channel value: ". 4 4 4 background" ends with n =
            // 3 and keeps alpha 255, while "R 255 0 0 128 red" ends with n = 4 and alpha 128.
            for (; n < 4 && n + 1 < w.size() && number(w[n + 1], 255) >= 0; ++n) {
                v[n] = number(w[n + 1], 255);
            }
            if (n < 3) {
                return fail(error, lineNo, "colour channels are whole numbers from 0 to 255");
            }
            c.r = static_cast<uint8_t>(v[0]);
            c.g = static_cast<uint8_t>(v[1]);
            c.b = static_cast<uint8_t>(v[2]);
            c.a = static_cast<uint8_t>(v[3]);
            char key = w[0][0];
            for (char k : image.keys) {
                if (k == key) {
                    return fail(error, lineNo, std::string("character '") + key + "' listed twice");
                }
            }
            // Pixels are stored as uint8_t, so 255 is the last index that fits.
            if (image.keys.size() == 256) {
                return fail(error, lineNo, "more than 256 colours");
            }
            image.keys.push_back(key);
            image.palette.push_back(c);
        } else {
            return fail(error, lineNo, "unknown line '" + w[0] + "'");
        }
    }
    if (image.width == 0) {
        return fail(error, 1, "no size");
    }
    if (image.palette.empty()) {
        return fail(error, 1, "no palette");
    }
    if (!haveGrid) {
        return fail(error, static_cast<int>(lines.size()), "no grid");
    }
    int index[256];
    for (int& x : index) {
        x = -1;
    }
    for (size_t k = 0; k < image.keys.size(); ++k) {
        // char may be signed; the cast puts a key with byte 0xE9 at 233 instead of at a negative
        // index.
        index[static_cast<uint8_t>(image.keys[k])] = static_cast<int>(k);
    }
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    // Blank lines and comments are not skipped inside the grid, because their characters would be
    // pixels; i moves on with y.
    for (int y = 0; y < image.height; ++y, ++i) {
        int lineNo = static_cast<int>(i) + 1;
        if (i >= lines.size()) {
            return fail(
                error, lineNo,
                "the grid has " + std::to_string(y) + " rows, not " + std::to_string(image.height));
        }
        const std::string& row = lines[i];
        if (static_cast<int>(row.size()) != image.width) {
            return fail(error, lineNo,
                        "a row of " + std::to_string(row.size()) + " characters, not " +
                            std::to_string(image.width));
        }
        for (int x = 0; x < image.width; ++x) {
            int k = index[static_cast<uint8_t>(row[x])];
            if (k < 0) {
                return fail(error, lineNo,
                            std::string("character '") + row[x] +
                                "' is not in the palette (column " + std::to_string(x) + ")");
            }
            image.pixels.push_back(static_cast<uint8_t>(k));
        }
    }
    for (; i < lines.size(); ++i) {
        std::vector<std::string> w = words(lines[i]);
        if (!w.empty() && w[0][0] != '#') {
            return fail(error, static_cast<int>(i) + 1, "text after the grid");
        }
    }
    return 1;
}

// Pixels hold palette indices, so changing the one entry repaints them all. The first match is
// enough because parseArt refuses repeated keys.
int recolour(ArtImage& image, char key, Colour colour) {
    for (size_t k = 0; k < image.keys.size(); ++k) {
        if (image.keys[k] == key) {
            image.palette[k] = colour;
            return 1;
        }
    }
    return 0;
}

}  // namespace snowtone::artgen
