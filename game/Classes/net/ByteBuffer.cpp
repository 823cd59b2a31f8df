/*
 * Packs and unpacks binary messages in a byte vector with separate 32-bit read and write
 * positions. append writes at the write position and grows the vector when needed, while read
 * copies from the read position; strings go through both, behind a two-byte length, low byte
 * first. A read past the end yields zeros and sets a flag that stays until the content is reset or
 * assigned over. The vector's capacity is booked in a counter shared by all buffers, so code that
 * may change it must book the difference.
 */
#include "ByteBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "CCHeapAccount.h"

namespace {

std::atomic<uint64_t> s_liveBytes(0);

void made(size_t bytes)
{
    s_liveBytes += bytes;
    engine2d::HeapAccount::noteMade(bytes);
}

void freed(size_t bytes)
{
    s_liveBytes -= bytes;
    engine2d::HeapAccount::noteFreed(bytes);
}

} // namespace

uint64_t ByteBuffer::liveBytes()
{
    return s_liveBytes.load();
}

ByteBuffer::ByteBuffer()
    : m_uReadPos(0)
    , m_uWritePos(0)
    , m_bReadPastEnd(false)
{
    m_vStorage.reserve(kDefaultReserve);
    made(m_vStorage.capacity());
}

ByteBuffer::ByteBuffer(size_t reserve)
    : m_uReadPos(0)
    , m_uWritePos(0)
    , m_bReadPastEnd(false)
{
    // The cap bounds only this first allocation; append can still grow beyond it. The capacity is
    // booked because the vector may reserve more than asked.
    m_vStorage.reserve(std::min(reserve, kMaxReserve));
    made(m_vStorage.capacity());
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
    : m_uReadPos(other.m_uReadPos)
    , m_uWritePos(other.m_uWritePos)
    , m_vStorage(other.m_vStorage)
    , m_bReadPastEnd(other.m_bReadPastEnd)
{
    // A copied vector may have a smaller capacity than its source, so its own is booked.
    made(m_vStorage.capacity());
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this != &other)
    {
        const size_t before = m_vStorage.capacity();
        m_vStorage = other.m_vStorage;
        const size_t after = m_vStorage.capacity();
        // Assignment can reuse the present block; then nothing changes in the books.
        if (after != before)
        {
            freed(before);
            made(after);
        }
        m_uReadPos = other.m_uReadPos;
        m_uWritePos = other.m_uWritePos;
        m_bReadPastEnd = other.m_bReadPastEnd;
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    freed(m_vStorage.capacity());
}

void ByteBuffer::grow(size_t n)
{
    const size_t before = m_vStorage.capacity();
    m_vStorage.resize(n, 0);
    if (m_vStorage.capacity() != before)
    {
        // The storage moved: the old block went, a larger one came.
        freed(before);
        made(m_vStorage.capacity());
    }
}

// Gives the caller n bytes to fill, with later appends going behind them. Bytes already held below
// n keep their old values; only added ones are zero. The pointer holds until the storage next
// moves.
uint8_t* ByteBuffer::resetContent(size_t n)
{
    grow(n);
    m_uReadPos = 0;
    m_uWritePos = (uint32_t)n;
    m_bReadPastEnd = false;
    return m_vStorage.data();
}

void ByteBuffer::append(const uint8_t* src, size_t n)
{
    if (n == 0)
    {
        return;
    }
    if (src == NULL)
    {
        printf("ByteBuffer::append: no data for %zu bytes\n", n);
        return;
    }
    // Subtracting avoids the overflow that adding n to the position could cause.
    if (n > UINT32_MAX - m_uWritePos)
    {
        printf("ByteBuffer::append: %zu bytes do not fit behind %u bytes\n", n, m_uWritePos);
        return;
    }
    size_t end = size_t(m_uWritePos) + n;
    if (end > m_vStorage.size())
    {
        // Growing may move the storage; a source inside it is copied first.
        const uint8_t* begin = m_vStorage.data();
        if (src >= begin && src < begin + m_vStorage.size())
        {
            std::vector<uint8_t> copy(src, src + n);
            grow(end);
            memcpy(&m_vStorage[m_uWritePos], copy.data(), n);
            m_uWritePos = uint32_t(end);
            return;
        }
        grow(end);
    }
    // The source may overlap the target inside this buffer, which memcpy does not allow.
    memmove(&m_vStorage[m_uWritePos], src, n);
    m_uWritePos = uint32_t(end);
}

bool ByteBuffer::writeString(const char* s)
{
    uint8_t length[2] = { 0, 0 };
    if (s == NULL)
    {
        printf("The pack string is NULL\n");
        // The zero length keeps the field in place, so a reader still finds the next one where it
        // expects it.
        append(length, 2);
        return false;
    }
    size_t n = strlen(s);
    if (n > kMaxStringLength)
    {
        // The 16-bit length cannot say this; cutting the text would send
        // other data than the caller wrote.
        printf("The pack string is too long (%zu bytes, at most %zu); an empty string is written\n",
               n, kMaxStringLength);
        append(length, 2);
        return false;
    }
    // A text of 300 bytes gets the length bytes 44 and 1.
    length[0] = uint8_t(n & 0xff);
    length[1] = uint8_t(n >> 8);
    append(length, 2);
    append(reinterpret_cast<const uint8_t*>(s), n);
    return true;
}

ByteBuffer& ByteBuffer::operator<<(const char* s)
{
    writeString(s);
    return *this;
}

ByteBuffer& ByteBuffer::operator>>(std::string& out)
{
    readString(out);
    return *this;
}

void ByteBuffer::skipRead(size_t n)
{
    // The sum is made in 64 bits and held at the 32-bit maximum; wrapping round would send the
    // next read back to early bytes.
    uint64_t next = uint64_t(m_uReadPos) + n;
    m_uReadPos = next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
}

bool ByteBuffer::read(void* dst, size_t n)
{
    bool inside = fits(m_uReadPos, n);
    if (inside)
    {
        memcpy(dst, &m_vStorage[m_uReadPos], n);
    }
    else
    {
        // No partial data is handed out: reading 4 bytes at 4 of a 6-byte buffer gives four zeros
        // and moves the position to 8. Only the first such read prints a message.
        memset(dst, 0, n);
        if (!m_bReadPastEnd)
        {
            m_bReadPastEnd = true;
            printf("ByteBuffer: read of %zu bytes at %u passes the end (%zu bytes); zeros returned\n",
                   n, m_uReadPos, m_vStorage.size());
        }
    }
    skipRead(n);
    return inside;
}

bool ByteBuffer::readString(std::string& out)
{
    uint8_t length[2];
    if (!read(length, 2))
    {
        out.clear();
        return false;
    }
    size_t n = size_t(length[0]) | (size_t(length[1]) << 8);
    // Sized before the read, so a text cut short comes back as n zero bytes with false, and zero
    // bytes within a text are kept.
    out.assign(n, '\0');
    return n == 0 || read(&out[0], n);
}

// Overwrites bytes already held, without growing the buffer or moving either position.
bool ByteBuffer::put(size_t pos, const void* src, size_t n)
{
    if (!fits(pos, n))
    {
        printf("ByteBuffer::put: %zu bytes at %zu pass the end (%zu bytes); not written\n",
               n, pos, m_vStorage.size());
        return false;
    }
    // With n = 0, pos may be the very end, where there is no element to index.
    if (n > 0)
    {
        memmove(&m_vStorage[pos], src, n);
    }
    return true;
}
