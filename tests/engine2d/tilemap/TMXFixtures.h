/*
 * Turns lists of tile GIDs into the XML of small maps for the tests to parse. data() runs the GIDs
 * through littleEndian(), compress() when a compression is named, and base64(); layer() wraps the
 * result, and map() puts its header around the tileset and layer text passed as the body. Sizes
 * are not compared with the number of GIDs and nothing is escaped, so a test can build a broken
 * map on purpose. The operators for geometry types let the test macros compare and print them.
 */
#ifndef TARVEX_TEST_TMX_FIXTURES_H
#define TARVEX_TEST_TMX_FIXTURES_H

// Builders for TMX text: GID arrays encoded as base64 (raw, zlib or gzip)
// and small maps around them.

#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CCGeometry.h"

// Comparisons and printing of geometry values for the tile-map tests.
namespace engine2d {
// The operators are in the namespace of their types so that argument-dependent lookup finds them
// from inside the gtest templates. Coordinates are compared exactly, without a tolerance.
inline bool operator==(const CCPoint& a, const CCPoint& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const CCSize& a, const CCSize& b) { return a.width == b.width && a.height == b.height; }
inline bool operator==(const CCRect& a, const CCRect& b) { return a.origin == b.origin && a.size == b.size; }
inline std::ostream& operator<<(std::ostream& os, const CCPoint& p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const CCSize& s) { return os << s.width << " x " << s.height; }
inline std::ostream& operator<<(std::ostream& os, const CCRect& r) { return os << r.origin << " " << r.size; }
} // namespace engine2d

namespace tmx {

// Turns three bytes into four characters of six bits each and pads the rest with '='. The GID 1,
// as the bytes 01 00 00 00, becomes "AQAAAA==".
inline std::string base64(const std::string& bytes)
{
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over their
        // neighbours.
        unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8) | (unsigned char)bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Shifts make the byte order independent of the machine: 0x80000003 becomes 03 00 00 80.
inline std::string littleEndian(const std::vector<uint32_t>& gids)
{
    std::string bytes;
    for (uint32_t g : gids) {
        for (int b = 0; b < 4; b++) {
            bytes += (char)((g >> (8 * b)) & 0xFF);
        }
    }
    return bytes;
}

// "zlib" or "gzip" stream of the bytes.
inline std::string compress(const std::string& bytes, const std::string& kind)
{
    z_stream s = {};
    // A window of 15 bits gives a zlib wrapper; adding 16 tells zlib to write a gzip wrapper.
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, kind == "gzip" ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
    // The buffer holds the worst case, so one deflate() call with Z_FINISH completes the stream;
    // the unused end is cut off below.
    std::string out(deflateBound(&s, bytes.size()) + 32, '\0');
    s.next_in = (Bytef*)bytes.data();
    s.avail_in = (uInt)bytes.size();
    s.next_out = (Bytef*)&out[0];
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The text of a data element for the GIDs: compression "" (raw), "zlib" or
// "gzip".
inline std::string data(const std::vector<uint32_t>& gids, const std::string& compression = "")
{
    std::string bytes = littleEndian(gids);
    std::string attrs = " encoding=\"base64\"";
    if (!compression.empty()) {
        bytes = compress(bytes, compression);
        attrs += " compression=\"" + compression + "\"";
    }
    // The line breaks and blanks around the base64 text are part of the test input: the parser has
    // to cope with them.
    return "<data" + attrs + ">\n   " + base64(bytes) + "\n  </data>";
}

// `extra` lands directly behind the last attribute, so it must start with a blank; `inner` goes
// before the data element.
inline std::string layer(const std::string& name, int w, int h, const std::vector<uint32_t>& gids,
                         const std::string& compression = "", const std::string& extra = "",
                         const std::string& inner = "")
{
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\""
           + extra + ">" + inner + data(gids, compression) + "</layer>\n";
}

// As in layer(), `extra` needs a leading blank. `inner` comes before the image element.
inline std::string tileset(const std::string& image, int tw, int th, int firstGid = 1, const std::string& extra = "",
                           const std::string& inner = "")
{
    return "<tileset name=\"ts\" firstgid=\"" + std::to_string(firstGid) + "\" tilewidth=\"" + std::to_string(tw)
           + "\" tileheight=\"" + std::to_string(th) + "\"" + extra + ">" + inner + "<image source=\"" + image
           + "\"/></tileset>\n";
}

inline std::string map(const std::string& orientation, int w, int h, int tw, int th, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.0\" orientation=\"" + orientation
           + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" tilewidth=\""
           + std::to_string(tw) + "\" tileheight=\"" + std::to_string(th) + "\">\n" + body + "</map>\n";
}

} // namespace tmx

#endif
