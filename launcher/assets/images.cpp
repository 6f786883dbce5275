// The decoder registry and the numbered image store.
#include "launcher/assets/images.h"

ImageStore imageStore;

namespace {

void registerDecoder(const PictureDecoder& d) {
    for (int i = 0; i < imageStore.decoderCount; ++i)
        if (imageStore.decoders[i].recognises == d.recognises) return;  // already registered
    if (imageStore.decoderCount < kDecoderSlots) imageStore.decoders[imageStore.decoderCount++] = d;
}

bool validNumber(int number) { return number >= 0 && number < kImageSlots; }

}  // namespace

void registerPngDecoder() { registerDecoder({isPng, decodePng}); }
void registerJpegDecoder() { registerDecoder({isJpeg, decodeJpeg}); }

Image* decodeImage(int number, const uint8_t* data, size_t length) {
    if (!validNumber(number)) return nullptr;
    Image* image = nullptr;
    for (int i = 0; i < imageStore.decoderCount; ++i) {
        if (imageStore.decoders[i].recognises(data, length)) {
            image = imageStore.decoders[i].decode(data, length);
            break;  // only the first that recognises the block is asked to decode it
        }
    }
    storeImage(number, image);
    return image;
}

void storeImage(int number, Image* image) {
    if (!validNumber(number)) {
        destroyImage(image);  // the store takes the image in every case
        return;
    }
    if (imageStore.images[number] == image) return;
    destroyImage(imageStore.images[number]);
    imageStore.images[number] = image;
}

Image* imageByNumber(int number) { return validNumber(number) ? imageStore.images[number] : nullptr; }

void deleteAllImages() {
    for (Image*& image : imageStore.images) {
        destroyImage(image);
        image = nullptr;
    }
}
