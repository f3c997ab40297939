// Drawing with GDI: every surface is a device context, the pictures are bitmaps from the program's
// resources, and a frame reaches the window in one copy.
#include "platform/win32/win32_backend.h"

namespace snowtone::platform {
namespace {

HDC toDc(Surface* surface) {
    return reinterpret_cast<HDC>(surface);
}
HBITMAP toBitmap(Bitmap* bitmap) {
    return reinterpret_cast<HBITMAP>(bitmap);
}

// The display surface, once made: the back buffer takes its format. A bitmap made compatible
// with a memory surface would be black and white.
HDC displayDc = nullptr;

int blit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy,
         DWORD operation) {
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    return BitBlt(toDc(dst), x, y, width, height, toDc(src), sx, sy, operation) ? 1 : 0;
}

}  // namespace

Surface* createSurface() {
    return reinterpret_cast<Surface*>(CreateCompatibleDC(displayDc));
}

Surface* createDisplaySurface() {
    const HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (displayDc == nullptr) {
        displayDc = display;
    }
    return reinterpret_cast<Surface*>(display);
}

Bitmap* createBitmap(int width, int height) {
    if (displayDc != nullptr) {
        return reinterpret_cast<Bitmap*>(CreateCompatibleBitmap(displayDc, width, height));
    }
    const HDC screen = GetDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return reinterpret_cast<Bitmap*>(bitmap);
}

Bitmap* loadPicture(int resourceId) {
    return reinterpret_cast<Bitmap*>(LoadImageA(GetModuleHandleA(nullptr),
                                                MAKEINTRESOURCEA(resourceId), IMAGE_BITMAP, 0, 0,
                                                LR_DEFAULTCOLOR));
}

int selectBitmap(Surface* surface, Bitmap* bitmap) {
    if (surface == nullptr || bitmap == nullptr) {
        return 0;
    }
    const HGDIOBJ previous = SelectObject(toDc(surface), toBitmap(bitmap));
    return previous != nullptr && previous != HGDI_ERROR ? 1 : 0;
}

Font* createScoreFont(int height) {
    return reinterpret_cast<Font*>(CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                               ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, nullptr));
}

void releaseSurface(Surface* surface) {
    if (surface == nullptr) {
        return;
    }
    if (toDc(surface) == displayDc) {
        displayDc = nullptr;
    }
    DeleteDC(toDc(surface));
}

void releaseBitmap(Bitmap* bitmap) {
    if (bitmap != nullptr) {
        DeleteObject(toBitmap(bitmap));
    }
}

void releaseFont(Font* font) {
    if (font != nullptr) {
        DeleteObject(reinterpret_cast<HFONT>(font));
    }
}

int fillBlack(Surface* dst, int left, int top, int right, int bottom) {
    if (dst == nullptr) {
        return 0;
    }
    const RECT area = {left, top, right, bottom};
    return FillRect(toDc(dst), &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))) ? 1 : 0;
}

int copyBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    return blit(dst, x, y, width, height, src, sx, sy, SRCCOPY);
}

int orBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    return blit(dst, x, y, width, height, src, sx, sy, SRCPAINT);
}

int drawScoreText(Surface* dst, Font* font, const char* text, int left, int top, int right,
                  int bottom) {
    if (dst == nullptr || font == nullptr) {
        return 0;
    }
    const HDC dc = toDc(dst);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(font));
    RECT box = {left, top, right, bottom};
    const int drawn = DrawTextA(dc, text, -1, &box, DT_NOCLIP | DT_CENTER);
    SelectObject(dc, previous);
    return drawn != 0 ? 1 : 0;
}

int presentBlit(const Paint& paint, Surface* back) {
    return blit(paint.target, paint.left, paint.top, paint.right - paint.left,
                paint.bottom - paint.top, back, paint.left, paint.top, SRCCOPY);
}

}  // namespace snowtone::platform
