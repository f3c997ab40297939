/*
 * Composes one large RGB image from enlarged pictures, enlarged icon images and a mock-up of the
 * playing field. The work runs in two passes over the same lists: the first adds up the space
 * needed, the second draws while advancing x and y by the same amounts. Drawing goes through a
 * canvas that clips writes, so a mismatch between the passes would cut off art rather than fail.
 * Pictures are drawn opaque, icons are blended over a checkerboard, and the field combines its
 * sprites with OR.
 */
#include "tools/artgen/contact_sheet.h"

#include <algorithm>
#include <cctype>

namespace snowtone::artgen {

namespace {

constexpr uint32_t SHEET = 0x282C34;
constexpr uint32_t INK = 0xD8DCE4;
constexpr uint32_t EDGE = 0x5C6370;
constexpr int MARGIN = 16;
constexpr int GAP = 16;
constexpr int TEXT_SCALE = 2;
// Five font rows at scale 2 take 10 pixels and 6 more separate them from the art, so a label line
// is 16 pixels high.
constexpr int LABEL = 5 * TEXT_SCALE + 6;

// A 3 x 5 font for the labels: five rows of three pixels, top row first.
struct Glyph {
    // Only capitals are listed, so text() converts to upper case before it looks here. The blanks
    // between the rows are for reading and are skipped when drawing.
    char c;
    const char* rows;
};
constexpr Glyph FONT[] = {
    {'A', ".#. #.# ### #.# #.#"}, {'B', "##. #.# ##. #.# ##."}, {'C', ".## #.. #.. #.. .##"},
    {'D', "##. #.# #.# #.# ##."}, {'E', "### #.. ##. #.. ###"}, {'F', "### #.. ##. #.. #.."},
    {'G', ".## #.. #.# #.# .##"}, {'H', "#.# #.# ### #.# #.#"}, {'I', "### .#. .#. .#. ###"},
    {'J', "..# ..# ..# #.# .#."}, {'K', "#.# #.# ##. #.# #.#"}, {'L', "#.. #.. #.. #.. ###"},
    {'M', "#.# ### ### #.# #.#"}, {'N', "##. #.# #.# #.# #.#"}, {'O', ".#. #.# #.# #.# .#."},
    {'P', "##. #.# ##. #.. #.."}, {'Q', ".#. #.# #.# ##. .##"}, {'R', "##. #.# ##. #.# #.#"},
    {'S', ".## #.. .#. ..# ##."}, {'T', "### .#. .#. .#. .#."}, {'U', "#.# #.# #.# #.# ###"},
    {'V', "#.# #.# #.# #.# .#."}, {'W', "#.# #.# ### ### #.#"}, {'X', "#.# #.# .#. #.# #.#"},
    {'Y', "#.# #.# .#. .#. .#."}, {'Z', "### ..# .#. #.. ###"}, {'0', "### #.# #.# #.# ###"},
    {'1', ".#. ##. .#. .#. ###"}, {'2', "##. ..# .#. #.. ###"}, {'3', "##. ..# .#. ..# ##."},
    {'4', "#.# #.# ### ..# ..#"}, {'5', "### #.. ##. ..# ##."}, {'6', ".## #.. ### #.# ###"},
    {'7', "### ..# .#. .#. .#."}, {'8', "### #.# ### #.# ###"}, {'9', "### #.# ### ..# ##."},
    {'_', "... ... ... ... ###"}, {'-', "... ... ### ... ..."}, {'.', "... ... ... ... .#."},
    {'/', "..# ..# .#. #.. #.."}, {'(', ".#. #.. #.. #.. .#."}, {')', ".#. ..# ..# ..# .#."},
    {':', "... .#. ... .#. ..."}, {',', "... ... ... .#. #.."},
};

// Writes outside the image are dropped by put, but get has no such check, so its caller must keep
// the coordinates inside. The pixel vector must already hold width times height values before
// anything is drawn.
struct Canvas {
    RgbImage image;
    void put(int x, int y, uint32_t rgb) {
        if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
            image.pixels[static_cast<size_t>(y) * image.width + x] = rgb;
        }
    }
    uint32_t get(int x, int y) const {
        return image.pixels[static_cast<size_t>(y) * image.width + x];
    }
    void box(int x, int y, int w, int h, uint32_t rgb) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                put(x + i, y + j, rgb);
            }
        }
    }
    // The border lies one pixel outside the given rectangle, so it does not cover the art. The top
    // and bottom strips are two pixels longer and supply the corners.
    void frame(int x, int y, int w, int h, uint32_t rgb) {
        box(x - 1, y - 1, w + 2, 1, rgb);
        box(x - 1, y + h, w + 2, 1, rgb);
        box(x - 1, y, 1, h, rgb);
        box(x + w, y, 1, h, rgb);
    }
    void text(int x, int y, const std::string& s) {
        for (char ch : s) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // A character without a glyph keeps this empty pattern and still advances x, so it
            // appears as a space.
            const char* rows = "... ... ... ... ...";
            for (const Glyph& g : FONT) {
                if (g.c == c) {
                    rows = g.rows;
                }
            }
            for (int k = 0, bit = 0; rows[k] != 0; ++k) {
                if (rows[k] == ' ') {
                    continue;
                }
                // bit counts pixels without the blanks: bit 7 is column 1 of row 2, which at scale
                // 2 lands at x + 2, y + 4.
                if (rows[k] == '#') {
                    box(x + bit % 3 * TEXT_SCALE, y + bit / 3 * TEXT_SCALE, TEXT_SCALE, TEXT_SCALE,
                        INK);
                }
                ++bit;
            }
            // Three glyph columns and one empty column make each character 8 pixels wide at scale
            // 2.
            x += 4 * TEXT_SCALE;
        }
    }
};

uint32_t rgbOf(const Colour& c) {
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// What the system shows of an icon pixel over `under`.
uint32_t iconPixel(const IconImage& im, int x, int y, uint32_t under) {
    Colour c = im.art.colourAt(x, y);
    // Below 32 bits a pixel is either drawn or see-through, with the same threshold of 128 that
    // encodeIco uses for its mask.
    if (im.bitsPerPixel < 32) {
        return c.a < 128 ? under : rgbOf(c);
    }
    auto mix = [&](int shift, uint8_t v) {
        int u = static_cast<int>(under >> shift & 0xFF);
        // Adding 127 rounds the division to the nearest value: v = 0 with alpha 128 over u = 230
        // gives (29210 + 127) / 255 = 115.
        return static_cast<uint32_t>((v * c.a + u * (255 - c.a) + 127) / 255) << shift;
    };
    return mix(16, c.r) | mix(8, c.g) | mix(0, c.b);
}

// Icons stand on a checkerboard so that what is see-through shows.
uint32_t checker(int x, int y) {
    // The squares are 8 sheet pixels wide, counted from the icon's own corner, so at scale 4 each
    // covers 2 x 2 icon pixels.
    return ((x / 8 + y / 8) & 1) ? 0xB4B4B4 : 0xE6E6E6;
}

void drawPicture(Canvas& s, const ArtImage& art, int x0, int y0, int scale) {
    for (int y = 0; y < art.height; ++y) {
        for (int x = 0; x < art.width; ++x) {
            s.box(x0 + x * scale, y0 + y * scale, scale, scale, rgbOf(art.colourAt(x, y)));
        }
    }
    s.frame(x0, y0, art.width * scale, art.height * scale, EDGE);
}

void drawIcon(Canvas& s, const IconImage& im, int x0, int y0, int scale) {
    for (int y = 0; y < im.art.height * scale; ++y) {
        for (int x = 0; x < im.art.width * scale; ++x) {
            // The icon pixel comes from the divided coordinates but the checker from the undivided
            // ones, so the background pattern is not enlarged with the icon.
            s.put(x0 + x, y0 + y, iconPixel(im, x / scale, y / scale, checker(x, y)));
        }
    }
    s.frame(x0, y0, im.art.width * scale, im.art.height * scale, EDGE);
}

// The field as a frame shows it: black, the keyboard copied along the bottom, the sack and a few
// falling sprites drawn with a bitwise OR.
void drawScene(Canvas& s, int x0, int y0, const std::vector<SheetPicture>& pictures) {
    auto find = [&](const char* label) -> const ArtImage* {
        for (const SheetPicture& p : pictures) {
            // Matches only the start of the label, so text after the resource name, such as a
            // size, does no harm. The first match wins, and a missing picture gives null, which
            // blit skips.
            if (p.label.rfind(label, 0) == 0) {
                return &p.art;
            }
        }
        return nullptr;
    };
    const int width = 640, height = 440;
    s.box(x0, y0, width, height, 0);
    auto blit = [&](const ArtImage* art, int x, int y, bool orMode) {
        if (art == nullptr) {
            return;
        }
        for (int j = 0; j < art->height; ++j) {
            for (int i = 0; i < art->width; ++i) {
                int fx = x + i, fy = y + j;
                // Clipping to the field, not just the sheet, keeps sprites off the neighbouring
                // art and keeps the coordinates passed to get inside the image.
                if (fx < 0 || fy < 0 || fx >= width || fy >= height) {
                    continue;
                }
                uint32_t p = rgbOf(art->colourAt(i, j));
                if (orMode) {
                    // Black leaves the background as it is, and overlapping colours merge:
                    // 0xFF0000 over 0x0000FF becomes 0xFF00FF.
                    p |= s.get(x0 + fx, y0 + fy);
                }
                s.put(x0 + fx, y0 + fy, p);
            }
        }
    };
    const ArtImage* elf = find("IDB_ELF");
    const ArtImage* present = find("IDB_PRESENT");
    // The keyboard goes first because it is a plain copy and would erase any sprite already drawn
    // beneath it.
    blit(find("IDB_KEYBOARD"), 0, height - 64, false);
    blit(find("IDB_SACK"), 288, height - 128, true);
    blit(elf, 32, 30, true);
    blit(present, 192, 150, true);
    blit(elf, 320, 90, true);
    blit(present, 448, 10, true);
    blit(elf, 544, 200, true);
    blit(present, 576, 236, true);  // overlapping sprites combine by OR
    blit(elf, 288, 250, true);      // about to be caught
    s.frame(x0, y0, width, height, EDGE);
}

}  // namespace

RgbImage drawContactSheet(const std::vector<SheetPicture>& pictures,
                          const std::vector<SheetIcon>& icons) {
    // First the size: cells, wide pictures and icon rows each on rows of their own.
    const int cellScale = 4, wideScale = 2, iconScale = 4;
    int width = 0, height = MARGIN;
    int cellRow = 0, cellHeight = 0;
    // These point into the caller's vector, which stays unchanged for the whole call.
    std::vector<const SheetPicture*> cells, wide;
    for (const SheetPicture& p : pictures) {
        (p.art.width > p.art.height * 2 ? wide : cells).push_back(&p);
    }
    for (const SheetPicture* p : cells) {
        cellRow += p->art.width * cellScale + GAP;
        cellHeight = std::max(cellHeight, p->art.height * cellScale);
    }
    // Each cell added a trailing GAP, so one is taken off. Without cells the result is -16 and max
    // keeps the old width.
    width = std::max(width, cellRow - GAP);
    if (!cells.empty()) {
        height += LABEL + cellHeight + GAP;
    }
    for (const SheetPicture* p : wide) {
        width = std::max(width, p->art.width * wideScale);
        height += LABEL + p->art.height * wideScale + GAP;
    }
    for (const SheetIcon& icon : icons) {
        int row = 0, tall = 0;
        for (const IconImage& im : icon.images) {
            // An icon column is at least 13 characters wide so that captions of small icons do not
            // collide: a 16-pixel icon is 64 wide, but its column takes 104 plus GAP. The drawing
            // loop must step by the same expression.
            row += std::max(im.art.width * iconScale, 13 * 4 * TEXT_SCALE) + GAP;
            tall = std::max(tall, im.art.height * iconScale);
        }
        width = std::max(width, row - GAP);
        height += LABEL * 2 + tall + GAP;
    }
    // 640 and 440 repeat the field size fixed in drawScene and must change together with it.
    width = std::max(width, 640);
    height += LABEL + 440 + MARGIN;
    width += 2 * MARGIN;

    Canvas s;
    s.image.width = width;
    s.image.height = height;
    s.image.pixels.assign(static_cast<size_t>(width) * height, SHEET);

    int y = MARGIN;
    int x = MARGIN;
    for (const SheetPicture* p : cells) {
        s.text(x, y, p->label);
        drawPicture(s, p->art, x, y + LABEL, cellScale);
        x += p->art.width * cellScale + GAP;
    }
    if (!cells.empty()) {
        y += LABEL + cellHeight + GAP;
    }
    for (const SheetPicture* p : wide) {
        s.text(MARGIN, y, p->label);
        drawPicture(s, p->art, MARGIN, y + LABEL, wideScale);
        y += LABEL + p->art.height * wideScale + GAP;
    }
    for (const SheetIcon& icon : icons) {
        s.text(MARGIN, y, icon.label);
        y += LABEL;
        x = MARGIN;
        int tall = 0;
        for (const IconImage& im : icon.images) {
            s.text(x, y,
                   std::to_string(im.art.width) + "x" + std::to_string(im.art.height) + " " +
                       std::to_string(im.bitsPerPixel) + " bit");
            drawIcon(s, im, x, y + LABEL, iconScale);
            x += std::max(im.art.width * iconScale, 13 * 4 * TEXT_SCALE) + GAP;
            tall = std::max(tall, im.art.height * iconScale);
        }
        y += LABEL + tall + GAP;
    }
    s.text(MARGIN, y, "The field as the game draws it");
    drawScene(s, MARGIN, y + LABEL, pictures);
    return s.image;
}

}  // namespace snowtone::artgen
