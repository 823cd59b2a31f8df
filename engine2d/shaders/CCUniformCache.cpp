/*
 * Remembers the last bytes given for each uniform location and tells whether new ones differ. The
 * entry found by the previous call is tried before the array is searched, and m_last follows each
 * hit or insertion.
 */
#include "CCUniformCache.h"

#include <cstdint>
#include <cstring>

NS_CC_BEGIN

namespace {

// memcmp(a, b, n) == 0, eight bytes at a time: the values are short (a
// matrix is 64 bytes) and usually differ in their last words.
bool sameBytes(const unsigned char* a, const unsigned char* b, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // memcpy allows the words to be read from addresses that are not aligned to eight bytes.
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            return false;
        }
    }
    // The rest after the full words: a single 4-byte int is compared only here.
    for (; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool CCUniformCache::update(GLint location, const void* data, unsigned int bytes)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    Entry* e = NULL;
    // The size check covers the empty array, where m_last is 0.
    if (m_last < m_entries.size() && m_entries[m_last].location == location) {
        e = &m_entries[m_last];
    } else {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].location == location) {
                e = &m_entries[i];
                m_last = i;
                break;
            }
        }
    }
    if (!e) {
        m_entries.push_back(Entry{location, std::vector<unsigned char>(p, p + bytes)});
        m_last = m_entries.size() - 1;
        return true;
    }
    // Lengths are compared first, so sameBytes stays within both buffers.
    if (e->bytes.size() == bytes && sameBytes(e->bytes.data(), p, bytes)) {
        return false;
    }
    e->bytes.assign(p, p + bytes);
    return true;
}

void CCUniformCache::clear()
{
    m_entries.clear();
    m_last = 0;
}

NS_CC_END
