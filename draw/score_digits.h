// The score's digits: a small font of the game's own, the same pixels on every platform.
#pragma once

#include "draw/canvas.h"

namespace snowtone::draw {

// Each character of the score is a cell this wide and as high as the score's line.
constexpr int DIGIT_CELL_WIDTH = 12;
constexpr int DIGIT_CELL_HEIGHT = 20;

// The width that `text` takes; characters other than digits and '-' take none.
int scoreTextWidth(const char* text);

// Draws `text` (digits and '-') black on white cells of DIGIT_CELL_HEIGHT rows, centred on
// `centreX`, its top at `top`; clipped to the canvas, not to any box.
void drawScoreText(Canvas& dst, const char* text, int centreX, int top);

}  // namespace snowtone::draw
