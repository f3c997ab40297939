// Showing a frame: the core's pixels are already in cairo's own format (a uint32_t per pixel,
// 0x00RRGGBB), so the paint shows them through an image surface made over them, copied once.
#include <cairo.h>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::platform {

int presentFrame(Window*, const uint32_t* pixels, int width, int height, const PaintArea& area,
                 const PaintArea*, int) {
    cairo_t* cr = linux_backend::paintTarget();
    if (cr == nullptr || pixels == nullptr) {
        return 0;
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (stride != width * 4) {
        return 0;
    }
    // cairo only reads these pixels while the image surface lives, here.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width,
        height, stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return 0;
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    // Pixel for pixel: no filtering, and the block lands where it stands in the frame.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    return 1;
}

}  // namespace snowtone::platform
