// Showing a frame: the core's pixels are a top-down 32-bit DIB as they stand (0x00RRGGBB is the
// blue, green, red, unused byte order of a DIB pixel), copied to the window in one call.
#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

int presentFrame(Window*, const uint32_t* pixels, int width, int height, const PaintArea& area,
                 const PaintArea*, int) {
    const HDC target = win32::paintTarget();
    if (target == nullptr || pixels == nullptr) {
        return 0;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The whole frame, one to one; the paint's clipping keeps it to the area asked for.
    (void)area;
    return StretchDIBits(target, 0, 0, width, height, 0, 0, width, height, pixels, &info,
                         DIB_RGB_COLORS, SRCCOPY) != 0
               ? 1
               : 0;
}

}  // namespace snowtone::platform
