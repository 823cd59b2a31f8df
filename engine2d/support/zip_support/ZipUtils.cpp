#include "ZipUtils.h"

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>
#include <zlib.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileUtils.h"

NS_CC_BEGIN

namespace {

const unsigned int kInflateStartSize = 256 * 1024;
const unsigned int kGZipStep = 512 * 1024;
// Largest buffer any of these readers will grow to; results are ints.
const unsigned int kMaxInflated = 1u << 30;
// Deflate cannot expand data by more than about this factor; a CCZ header
// that claims more is corrupt.
const unsigned long kMaxDeflateRatio = 1032;

unsigned int readBE32(const unsigned char* p)
{
    return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
}

unsigned short readBE16(const unsigned char* p)
{
    return (unsigned short)((p[0] << 8) | p[1]);
}

} // namespace

int ZipUtils::ccInflateMemoryWithHint(unsigned char* in, unsigned int inLength,
                                      unsigned char** out, unsigned int outLengthHint)
{
    *out = NULL;
    errno = EINVAL;
    if (in == NULL) {
        return 0;
    }
    unsigned int bufferSize = outLengthHint > 0 ? outLengthHint : 64;
    if (bufferSize > kMaxInflated) {
        return 0;
    }
    unsigned char* buffer = new (std::nothrow) unsigned char[bufferSize];
    if (buffer == NULL) {
        errno = ENOMEM;
        return 0;
    }

    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    stream.next_in = in;
    stream.avail_in = inLength;
    stream.next_out = buffer;
    stream.avail_out = bufferSize;
    // 15 + 32: the largest window, with automatic zlib or gzip header detection.
    const int started = inflateInit2(&stream, 15 + 32);
    if (started != Z_OK) {
        delete[] buffer;
        errno = started == Z_MEM_ERROR ? ENOMEM : EINVAL;
        return 0;
    }

    bool ok = false;
    bool noMemory = false;
    for (;;) {
        int err = inflate(&stream, Z_NO_FLUSH);
        if (err == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (err == Z_MEM_ERROR) {
            noMemory = true;
            break;
        }
        if (err == Z_NEED_DICT || err == Z_DATA_ERROR || err == Z_STREAM_ERROR) {
            break;
        }
        if (stream.avail_out > 0) {
            // Room left but no end: the input ran out, so the stream is
            // truncated. Growing the buffer would never help.
            if (stream.avail_in == 0 || err == Z_BUF_ERROR) {
                break;
            }
            continue;
        }
        // The output is full: double the buffer and go on after the bytes so far.
        if (bufferSize > kMaxInflated / 2) {
            break;
        }
        unsigned int newSize = bufferSize * 2;
        unsigned char* grown = new (std::nothrow) unsigned char[newSize];
        if (grown == NULL) {
            noMemory = true;
            break;
        }
        memcpy(grown, buffer, bufferSize);
        delete[] buffer;
        buffer = grown;
        stream.next_out = buffer + bufferSize;
        stream.avail_out = newSize - bufferSize;
        bufferSize = newSize;
    }

    unsigned int length = bufferSize - stream.avail_out;
    inflateEnd(&stream);
    // 0 means failure to every caller: an empty result is not handed out,
    // so no caller is left holding a buffer it may not think of freeing.
    if (!ok || length == 0) {
        delete[] buffer;
        errno = noMemory ? ENOMEM : EINVAL;
        return 0;
    }
    *out = buffer;
    return (int)length;
}

int ZipUtils::ccInflateMemory(unsigned char* in, unsigned int inLength, unsigned char** out)
{
    return ccInflateMemoryWithHint(in, inLength, out, kInflateStartSize);
}

int ZipUtils::ccInflateGZipFile(const char* path, unsigned char** out)
{
    CCAssert(out, "");
    *out = NULL;

    // Read whole through the client's own checked calls (a regular file
    // only: a named pipe is never waited on), then inflated in memory: zlib
    // never reads the file itself.
    std::string packed;
    const int fd = ccOpenRegularFile(path);
    if (fd < 0 || ccReadToEnd(fd, kMaxInflated, &packed) != 0) {
        const int fault = errno;
        if (fd >= 0) {
            close(fd);
        }
        CCLog("ZipUtils: cannot read the gzip file %s: %s", path, strerror(fault));
        return -1;
    }
    close(fd);

    // A file that does not start as gzip is taken as it stands, as zlib's
    // own gzip reader takes it (games ship plain files under .gz names).
    if (packed.size() < 2 || (unsigned char)packed[0] != 0x1f || (unsigned char)packed[1] != 0x8b) {
        unsigned char* copy = (unsigned char*)malloc(packed.size() + 1);
        if (copy == NULL) {
            CCLog("ZipUtils: not enough memory to read the gzip file %s", path);
            return -1;
        }
        memcpy(copy, packed.data(), packed.size());
        *out = copy;
        return (int)packed.size();
    }

    // Every member of the file, one after another (as gzip writes them).
    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    stream.next_in = (Bytef*)packed.data();
    stream.avail_in = (uInt)packed.size();
    size_t bufferSize = kGZipStep;
    unsigned char* buffer = (unsigned char*)malloc(bufferSize);
    const int started = buffer == NULL ? Z_MEM_ERROR : inflateInit2(&stream, 15 + 32);
    bool noMemory = started == Z_MEM_ERROR;
    bool ok = started == Z_OK;
    if (started != Z_OK) {
        free(buffer);
        buffer = NULL;
    }
    size_t length = 0;
    while (ok && stream.avail_in > 0) {
        if (length == bufferSize) {
            // Full: twice the room, within the bound.
            unsigned char* grown = bufferSize > kMaxInflated / 2 ? NULL : (unsigned char*)realloc(buffer, bufferSize * 2);
            if (grown == NULL) {
                noMemory = bufferSize <= kMaxInflated / 2;
                ok = false;
                break;
            }
            buffer = grown;
            bufferSize *= 2;
        }
        stream.next_out = buffer + length;
        stream.avail_out = (uInt)(bufferSize - length);
        const int err = inflate(&stream, Z_NO_FLUSH);
        length = bufferSize - stream.avail_out;
        if (err == Z_STREAM_END) {
            // Another member follows only where a gzip header starts; other
            // bytes after a member (zero padding) are no content, as zlib's
            // own gzip reader has it.
            if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) {
                break;
            }
            if (inflateReset(&stream) != Z_OK) {
                ok = false;
            }
            continue;
        }
        if (err == Z_MEM_ERROR) {
            noMemory = true;
            ok = false;
        } else if (err != Z_OK && !(err == Z_BUF_ERROR && stream.avail_out == 0)) {
            ok = false;
        } else if (stream.avail_in == 0) {
            // The input ended inside a member: cut short.
            ok = false;
        }
    }
    if (started == Z_OK) {
        inflateEnd(&stream);
    }
    if (!ok) {
        free(buffer);
        if (noMemory) {
            CCLog("ZipUtils: not enough memory to inflate the gzip file %s", path);
        } else {
            CCLog("ZipUtils: error inflating the gzip file %s: the stream is damaged", path);
        }
        return -1;
    }
    *out = buffer;
    return (int)length;
}

int ZipUtils::ccInflateCCZFile(const char* path, unsigned char** out)
{
    CCAssert(out, "");
    *out = NULL;

    unsigned long fileLen = 0;
    unsigned char* compressed = CCFileUtils::sharedFileUtils()->getFileData(path, "rb", &fileLen);
    if (compressed == NULL || fileLen == 0) {
        CCLog("ZipUtils: error loading the CCZ file %s", path);
        delete[] compressed;
        return -1;
    }
    if (fileLen < sizeof(CCZHeader)) {
        CCLog("ZipUtils: the CCZ file %s is shorter than its header", path);
        delete[] compressed;
        return -1;
    }
    if (memcmp(compressed, "CCZ!", 4) != 0) {
        CCLog("ZipUtils: %s is not a CCZ file", path);
        delete[] compressed;
        return -1;
    }
    unsigned short compressionType = readBE16(compressed + 4);
    unsigned short version = readBE16(compressed + 6);
    unsigned int len = readBE32(compressed + 12);
    if (version > 2) {
        CCLog("ZipUtils: unsupported CCZ version %u in %s", version, path);
        delete[] compressed;
        return -1;
    }
    if (compressionType != CCZ_COMPRESSION_ZLIB) {
        CCLog("ZipUtils: unsupported CCZ compression %u in %s", compressionType, path);
        delete[] compressed;
        return -1;
    }
    const unsigned long source = fileLen - sizeof(CCZHeader);
    if (len > kMaxInflated || len > source * kMaxDeflateRatio + 1024) {
        CCLog("ZipUtils: the CCZ file %s claims %u bytes, more than its data can hold", path, len);
        delete[] compressed;
        return -1;
    }

    unsigned char* buffer = (unsigned char*)malloc(len > 0 ? len : 1);
    if (buffer == NULL) {
        CCLog("ZipUtils: not enough memory for the %u bytes of %s", len, path);
        delete[] compressed;
        return -1;
    }
    uLongf destLen = len;
    int ret = uncompress(buffer, &destLen, compressed + sizeof(CCZHeader), source);
    delete[] compressed;
    // The stream must end and fill exactly the length the header gives:
    // anything less would leave part of the buffer undefined.
    if (ret == Z_MEM_ERROR) {
        CCLog("ZipUtils: not enough memory to inflate the CCZ file %s", path);
        free(buffer);
        return -1;
    }
    if (ret != Z_OK || destLen != len) {
        CCLog("ZipUtils: the CCZ file %s does not inflate to its %u bytes", path, len);
        free(buffer);
        return -1;
    }
    *out = buffer;
    return (int)len;
}

NS_CC_END
