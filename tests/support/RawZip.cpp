/*
 * Builds a zip archive in memory from entries whose header fields are written as given. stored()
 * and deflated() work out truthful sizes and a checksum from content; a caller may alter the
 * returned Entry before add() copies it into the list. bytes() then writes each local header with
 * its data, the central directory, and the end record. Offsets come from the length of the output
 * so far, so a false size in an entry does not move them.
 */
#include "RawZip.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void put16(std::string& out, uint32_t value)
{
    out += (char)(value & 0xFF);
    out += (char)((value >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, which readers look for as "PK"
// 3 4.
void put32(std::string& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

uint32_t RawZip::crc32Of(const std::string& content)
{
    return (uint32_t)crc32(crc32(0L, Z_NULL, 0), (const Bytef*)content.data(), (uInt)content.size());
}

RawZip::Entry RawZip::stored(const std::string& name, const std::string& content)
{
    return Entry{name, content, 0, crc32Of(content), (uint32_t)content.size(), (uint32_t)content.size()};
}

RawZip::Entry RawZip::deflated(const std::string& name, const std::string& content)
{
    z_stream stream = {};
    // Negative window bits give raw deflate data with no zlib header or trailer, the form that
    // method 8 holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound covers the worst case, so one deflate call with Z_FINISH can reach the end of
    // the stream.
    std::string packed(deflateBound(&stream, (uLong)content.size()), '\0');
    stream.next_in = (Bytef*)content.data();
    stream.avail_in = (uInt)content.size();
    stream.next_out = (Bytef*)&packed[0];
    stream.avail_out = (uInt)packed.size();
    int rc = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd, and deflateEnd runs before the rc check, so the throw
    // does not leak the stream's state.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return Entry{name, packed, 8, crc32Of(content), (uint32_t)packed.size(), (uint32_t)content.size()};
}

RawZip& RawZip::add(const Entry& entry)
{
    m_entries.push_back(entry);
    return *this;
}

RawZip& RawZip::declareCount(uint16_t count)
{
    m_declaredCount = count;
    return *this;
}

std::string RawZip::bytes() const
{
    std::string out;
    std::string central;
    for (const Entry& e : m_entries) {
        // Taken before the local header is appended: 0 for the first entry, and 34 for the second
        // when the first has a one-letter name and 3 bytes of data (30 + 1 + 3).
        const uint32_t offset = (uint32_t)out.size();
        // Version 2.0, no flags, 1980-01-01 00:00.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, e.method);
        put16(out, 0);
        // The date packs month 1 << 5 | day 1 = 0x21, with year 0 standing for 1980.
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, e.compressedSize);
        put32(out, e.uncompressedSize);
        put16(out, (uint32_t)e.name.size());
        put16(out, 0);
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.crc);
        put32(central, e.compressedSize);
        put32(central, e.uncompressedSize);
        put16(central, (uint32_t)e.name.size());
        put16(central, 0);   // extra field
        put16(central, 0);   // comment
        put16(central, 0);   // disk
        put16(central, 0);   // internal attributes
        put32(central, 0);   // external attributes
        put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = (uint32_t)out.size();
    out += central;
    // -1 means no count was declared, so a declared 0 is still written as 0.
    const uint16_t count = m_declaredCount >= 0 ? (uint16_t)m_declaredCount : (uint16_t)m_entries.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, (uint32_t)central.size());
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}
