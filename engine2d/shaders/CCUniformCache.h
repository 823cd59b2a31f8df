#ifndef ENGINE2D_UNIFORM_CACHE_H
#define ENGINE2D_UNIFORM_CACHE_H

// The last bytes a program sent for each uniform location, so that a value
// equal to the one GL holds is not sent again. A program has a handful of
// uniforms and most calls repeat the previous location (the MVP matrix once
// per draw), so the entries sit in a flat array with the previous hit tried
// first.

#include <cstddef>
#include <vector>

#include "CCGL.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CC_DLL CCUniformCache
{
public:
    // Whether the bytes differ from those last stored for the location (or
    // none were): then they are stored. A different length is a change.
    bool update(GLint location, const void* data, unsigned int bytes);
    void clear();

private:
    struct Entry
    {
        GLint location;
        std::vector<unsigned char> bytes;
    };
    std::vector<Entry> m_entries;
    size_t m_last = 0;
};

NS_CC_END

#endif
