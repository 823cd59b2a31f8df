#ifndef TARVEX_TEST_RAW_ZIP_H
#define TARVEX_TEST_RAW_ZIP_H

#include <cstdint>
#include <string>
#include <vector>

// Writes zip archives field by field, for tests that need archives no
// honest writer makes: sizes, checksums and entry counts that disagree with
// the data they describe. The local and the central header of an entry hold
// the same fields; offsets are always right.
class RawZip
{
public:
    struct Entry
    {
        std::string name;
        std::string data;            // as the archive holds it (raw deflate for method 8)
        uint16_t method;             // 0 stored, 8 deflated
        uint32_t crc;                // CRC-32 the headers declare
        uint32_t compressedSize;     // declared; need not be data.size()
        uint32_t uncompressedSize;   // declared
    };

    // Entries whose headers tell the truth about content.
    static Entry stored(const std::string& name, const std::string& content);
    static Entry deflated(const std::string& name, const std::string& content);
    static uint32_t crc32Of(const std::string& content);

    RawZip& add(const Entry& entry);
    // The count both fields of the end record give (by default, every entry).
    RawZip& declareCount(uint16_t count);

    std::string bytes() const;

private:
    std::vector<Entry> m_entries;
    int m_declaredCount = -1;
};

#endif
