/*
 * Draws a score from a table of characters sketched as text. Each sketch is enlarged once into a
 * byte mask of a whole cell, and drawing paints those masks side by side over a white strip.
 * Measuring and drawing use the same lookup and skip the same unknown characters, so the strip
 * fits the digits exactly.
 */
#include "draw/score_digits.h"

#include <cstdint>

namespace snowtone::draw {

namespace {

// Each character drawn on a grid of 5 x 7, every square of it 2 x 2 pixels, so that the digits
// stand 14 pixels high in their 20-pixel line, like a plain sans serif of that size.
constexpr int GRID_WIDTH = 5;
constexpr int GRID_HEIGHT = 7;
constexpr int SQUARE = 2;
// Ten columns of squares after this margin leave one free column on the right of the 12; below, 3
// + 14 leaves three free rows of the 20.
constexpr int GLYPH_LEFT = 1;  // the cell's left margin
constexpr int GLYPH_TOP = 3;   // the rows above the digits

struct Shape {
    char character;
    const char* rows[GRID_HEIGHT];
};

// Each row needs GRID_WIDTH characters, as cellOf reads that many without looking for the end; '#'
// is ink and anything else is blank.
constexpr Shape SHAPES[] = {
    {'0', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####"}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
};

const Shape* shapeOf(char c) {
    for (const Shape& shape : SHAPES) {
        if (shape.character == c) {
            return &shape;
        }
    }
    return nullptr;
}

// The cell of one character, made once: 1 where it is black.
struct Cell {
    uint8_t ink[DIGIT_CELL_HEIGHT * DIGIT_CELL_WIDTH] = {};
};

Cell cellOf(const Shape& shape) {
    Cell cell;
    for (int gy = 0; gy < GRID_HEIGHT; ++gy) {
        for (int gx = 0; gx < GRID_WIDTH; ++gx) {
            if (shape.rows[gy][gx] != '#') {
                continue;
            }
            for (int dy = 0; dy < SQUARE; ++dy) {
                for (int dx = 0; dx < SQUARE; ++dx) {
                    // The last square, gx = 4 and gy = 6, ends at x = 10 and y = 16, inside the 12
                    // x 20 cell. A larger grid or square needs a larger cell.
                    const int y = GLYPH_TOP + gy * SQUARE + dy;
                    const int x = GLYPH_LEFT + gx * SQUARE + dx;
                    cell.ink[y * DIGIT_CELL_WIDTH + x] = 1;
                }
            }
        }
    }
    return cell;
}

// The masks are built on the first call and kept in the order of SHAPES. The position is found by
// pointer difference, so shape must be an element of that table, as shapeOf returns, and not a
// copy.
const Cell& cellFor(const Shape& shape) {
    static const struct Cells {
        Cell cells[sizeof SHAPES / sizeof SHAPES[0]];
        Cells() {
            for (size_t i = 0; i < sizeof SHAPES / sizeof SHAPES[0]; ++i) {
                cells[i] = cellOf(SHAPES[i]);
            }
        }
    } all;
    return all.cells[&shape - SHAPES];
}

}  // namespace

int scoreTextWidth(const char* text) {
    int width = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (shapeOf(*c) != nullptr) {
            width += DIGIT_CELL_WIDTH;
        }
    }
    return width;
}

void drawScoreText(Canvas& dst, const char* text, int centreX, int top) {
    const int width = scoreTextWidth(text);
    // "-120" takes 48 pixels, so around centreX 100 it runs from 76 up to, but not including, 124.
    int x = centreX - width / 2;
    // The white goes down first, because drawMask paints only the ink and leaves the rest of each
    // cell untouched.
    fillRect(dst, x, top, x + width, top + DIGIT_CELL_HEIGHT, 0xFFFFFFu);
    for (const char* c = text; *c != '\0'; ++c) {
        const Shape* shape = shapeOf(*c);
        if (shape == nullptr) {
            continue;
        }
        drawMask(dst, x, top, cellFor(*shape).ink, DIGIT_CELL_WIDTH, DIGIT_CELL_HEIGHT, 0);
        x += DIGIT_CELL_WIDTH;
    }
}

}  // namespace snowtone::draw
