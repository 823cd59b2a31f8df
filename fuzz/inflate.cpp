// zlib and gzip streams come from downloaded tile maps, particle files and
// textures. The first byte picks a small start size so that the growth path
// runs often; every input must end, with a consistent result.
// fuzz-links: engine2d

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ZipUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    unsigned int hint = 1u + data[0] * 16u;
    std::vector<unsigned char> in(data + 1, data + size);
    unsigned char* out = (unsigned char*)1;
    int n = engine2d::ZipUtils::ccInflateMemoryWithHint(in.data(), (unsigned int)in.size(), &out, hint);
    if (n < 0 || (n == 0) != (out == NULL)) {
        abort();
    }
    delete[] out;
    return 0;
}
