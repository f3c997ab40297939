// The game's pictures, read once from the files the program carries inside itself.
#pragma once

#include <cstddef>

#include "draw/canvas.h"

namespace snowtone::draw {

// A BMP file's pixels into `out`: 1, 4 or 8 bits with a palette, or 24 or 32 bits, uncompressed;
// rows bottom-up or, with a negative height, top-down. 1 when read; 0, with `out` empty, for
// bytes that are not such a file or that claim more than they hold.
int decodeBmp(const unsigned char* data, size_t size, Canvas& out);

// The picture with this resource number (IDB_ELF, ...) at its own size; 0 and an empty canvas
// when there is none.
int loadPicture(int resourceId, Canvas& out);

}  // namespace snowtone::draw
