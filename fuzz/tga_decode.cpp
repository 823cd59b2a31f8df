// TGA images are read from the resources and from downloads (tile-map
// atlases). Every status must leave a consistent record.
// fuzz-links: engine2d

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TGAlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> in(data, data + size);
    engine2d::tImageTGA* img = engine2d::tgaLoadBuffer(in.data(), in.size());
    if (img == NULL) {
        return 0;
    }
    if (img->status == engine2d::TGA_OK) {
        // Touch every pixel byte: they must all be initialised and in bounds.
        size_t n = (size_t)img->width * img->height * (img->pixelDepth / 8);
        unsigned sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += img->imageData[i];
        }
        if (sum == 0xFFFFFFFFu) {
            abort();
        }
    }
    engine2d::tgaDestroy(img);
    return 0;
}
