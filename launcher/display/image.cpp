/*
 * Allocates zero-filled 24- or 32-bit images with rows packed without padding, frees them, and
 * wraps their pixels in a view for drawing.
 */
#include "launcher/display/image.h"

#include <cstddef>
#include <new>

Image* createImage(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
    // The side limit keeps this within int, e.g. 16384 pixels at 32 bits gives 65536 bytes per
    // row.
    const int pitch = width * (bitsPerPixel / 8);
    uint8_t* pixels = new (std::nothrow) uint8_t[static_cast<size_t>(pitch) * height]();
    if (!pixels) return nullptr;
    Image* image = new (std::nothrow) Image{width, height, bitsPerPixel, pitch, pixels};
    // When the record cannot be allocated, the pixel buffer is freed and nullptr returned.
    if (!image) delete[] pixels;
    return image;
}

void destroyImage(Image* image) {
    if (!image) return;
    delete[] image->pixels;
    delete image;
}

PixelView viewOf(Image* image) {
    if (!image || !image->pixels) return {};
    return {image->pixels, image->width, image->height, image->pitch, image->bitsPerPixel / 8};
}
