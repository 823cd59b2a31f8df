#ifndef ENGINE2D_ZIP_UTILS_H
#define ENGINE2D_ZIP_UTILS_H

// In-memory inflating of zlib and gzip data, gzip files and CCZ files.
//
// CCZ: a 16-byte big-endian header ("CCZ!", compression type 0 = zlib,
// version <= 2, 4 reserved bytes, uncompressed length) and a zlib stream.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

struct CCZHeader
{
    unsigned char sig[4];          // "CCZ!"
    unsigned short compression_type;
    unsigned short version;
    unsigned int reserved;
    unsigned int len;              // uncompressed length
};

enum
{
    CCZ_COMPRESSION_ZLIB = 0,
    CCZ_COMPRESSION_BZIP2,
    CCZ_COMPRESSION_GZIP,
    CCZ_COMPRESSION_NONE,
};

class CC_DLL ZipUtils
{
public:
    // Inflates a zlib or gzip stream (detected from its header) into a new[]
    // buffer that starts at outLengthHint bytes and doubles as needed.
    // Returns the inflated length with *out set, or 0 with *out NULL on any
    // error, a truncated stream included, and for a stream of no bytes;
    // errno then says ENOMEM when memory ran short, EINVAL for a stream
    // that is damaged (or would pass the size bound).
    static int ccInflateMemoryWithHint(unsigned char* in, unsigned int inLength,
                                       unsigned char** out, unsigned int outLengthHint);
    // The same, starting at 256 KB.
    static int ccInflateMemory(unsigned char* in, unsigned int inLength, unsigned char** out);

    // Reads a gzip (or zlib) file through the client's checked calls and
    // inflates it in memory (one member; path used as given). Returns the length
    // and a malloc buffer in *out, or -1 with *out NULL.
    static int ccInflateGZipFile(const char* filename, unsigned char** out);

    // Reads a CCZ file through CCFileUtils::getFileData and inflates it.
    // Returns the header's length and a malloc buffer in *out, or -1 with
    // *out NULL, also when the stream does not hold exactly that many bytes.
    static int ccInflateCCZFile(const char* filename, unsigned char** out);
};

NS_CC_END

#endif
