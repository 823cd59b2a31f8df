#ifndef GAME_NET_BYTEBUFFER_H
#define GAME_NET_BYTEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A growable byte buffer with separate read and write positions: the body of a
// game-server message.
//
// Invariants: the write position never exceeds the content size (only append
// moves it, and append grows the content first); the read position may run
// past the end, because reads past the end still advance it. No operation
// touches a byte outside the content.
//
// Multi-byte fields are little-endian whatever the host; a string field is an
// unsigned 16-bit length followed by that many bytes, without a terminator.
class ByteBuffer
{
public:
    // Capacity reserved by ByteBuffer().
    static constexpr size_t kDefaultReserve = 4096;
    // Largest capacity reserved up front. A reserve is only a hint (the
    // content grows past it when needed), and a wire body is never larger, so
    // a larger request from a script must not allocate gigabytes at once.
    static constexpr size_t kMaxReserve = 65536;
    // Longest text that a string field can carry.
    static constexpr size_t kMaxStringLength = 65535;

    ByteBuffer();
    explicit ByteBuffer(size_t reserve);
    // A copy's storage is counted as made like any other buffer's (it is
    // counted as freed when the copy goes).
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    // The storage of every buffer alive, in bytes (any thread).
    static uint64_t liveBytes();
    virtual ~ByteBuffer();

    // Copies n bytes to the write position, growing the content (with zero
    // bytes) when it is shorter than write position + n, then advances the
    // write position by n. src may point into this buffer's own content.
    void append(const uint8_t* src, size_t n);

    // Appends a string field holding s. A null s, or a text of more than
    // kMaxStringLength bytes (which the length field cannot carry), appends an
    // empty string field and prints a line on the standard output.
    ByteBuffer& operator<<(const char* s);
    // Reads a string field at the read position (see readString()).
    ByteBuffer& operator>>(std::string& out);

    // Copies n bytes at the read position into dst when they lie within the
    // content, else fills dst with n zero bytes; the read position advances by
    // n either way. True when the bytes were there.
    bool read(void* dst, size_t n);
    // Reads a string field: a 16-bit length L, then L bytes. When the length
    // field does not fit, out is empty and the position advances by 2; when
    // the L bytes do not fit, out is L zero bytes; the position then advances
    // by 2 + L. True when the whole field was there.
    bool readString(std::string& out);
    // Overwrites n bytes at the absolute index pos; neither position moves.
    // A field that would not lie wholly within the content is not written
    // (a line is printed) and the result is false.
    bool put(size_t pos, const void* src, size_t n);
    // Appends a string field (as operator<<). False when s was null or too long.
    bool writeString(const char* s);

    uint32_t rpos() const { return m_uReadPos; }
    uint32_t wpos() const { return m_uWritePos; }
    // The content size: the highest extent ever written.
    size_t size() const { return m_vStorage.size(); }
    size_t capacity() const { return m_vStorage.capacity(); }
    // The content, from index 0 up to size().
    const uint8_t* contents() const { return m_vStorage.data(); }

    // Makes this buffer a fresh one holding n bytes of content (read position
    // 0, write position n) and returns where those bytes go; the caller fills
    // all n of them. The storage already reserved is kept, so a buffer reused
    // for every message allocates only when a larger one comes.
    uint8_t* resetContent(size_t n);

protected:
    // Resizes the content to n bytes (new bytes zero), telling the heap
    // account when the storage moved (see CCHeapAccount).
    void grow(size_t n);
    // Moves the read position on by n; it saturates rather than wrapping, so
    // a long run of reads past the end can never bring it back into the data.
    void skipRead(size_t n);
    // True when n bytes at pos lie within the content.
    bool fits(size_t pos, size_t n) const
    {
        return pos <= m_vStorage.size() && n <= m_vStorage.size() - pos;
    }

    uint32_t m_uReadPos;
    uint32_t m_uWritePos;
    std::vector<uint8_t> m_vStorage;
    // Set by the first read past the end, so that a script reading a short
    // packet gets one log line for it, not one per field.
    bool m_bReadPastEnd;
};

#endif
