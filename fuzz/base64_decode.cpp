// Base64 text arrives inside downloaded particle and tile-map files.
// fuzz-sources: engine2d/support/base64.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> in(data, data + size);
    unsigned char* out = (unsigned char*)1;
    int n = engine2d::base64Decode(in.data(), (unsigned int)in.size(), &out);
    if ((n == 0) != (out == NULL) || (unsigned long)n > size * 3 / 4 + 1) {
        abort();
    }
    delete[] out;
    return 0;
}
