/*
 * Serves typed reads from a file held whole in memory. open() loads the bytes and sets the
 * position to their start; the fixed-size reads go through take(), which checks the space left
 * before it copies, while strings and lines move the position themselves. freeData() is the
 * counterpart of open(): it releases the bytes and takes them off the two memory counts that
 * open() raised.
 */
#include "CReader.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ByteOrder.h"
#include "CCFileUtils.h"
#include "CCHeapAccount.h"

namespace {

// Shared by all readers and atomic, so readers on different threads can update it without a lock.
std::atomic<uint64_t> s_liveBytes(0);

} // namespace

uint64_t CReader::liveBytes()
{
    return s_liveBytes.load();
}

CReader::CReader(std::string path)
    : m_path(path)
    , m_pData(nullptr)
    , m_pPos(nullptr)
    , m_uSize(0)
    , m_bEof(false)
    , m_nOpenError(0)
{
}

CReader::~CReader()
{
    close();
}

bool CReader::open()
{
    // Preset for the empty path, which is also what close() leaves behind: a closed reader cannot
    // be opened again.
    m_nOpenError = ENOENT;
    if (m_path.empty()) {
        return false;
    }
    // A second open() gives up the earlier bytes first, while m_uSize still holds the size they
    // were counted with.
    freeData();
    unsigned long size = 0;
    m_pData = engine2d::CCFileUtils::sharedFileUtils()->getFileData(m_path.c_str(), "rb", &size);
    if (!m_pData) {
        // A failure that left errno at 0 is reported as EIO, because 0 in this field means
        // success.
        m_nOpenError = errno ? errno : EIO;
        m_uSize = 0;
        m_pPos = nullptr;
        return false;
    }
    // Sizes past 4 GiB do not fit the field; such a file is refused.
    if (size > 0xffffffffUL) {
        // Freed directly, not through freeData(), because these bytes have not been counted yet.
        delete[] m_pData;
        m_pData = nullptr;
        m_uSize = 0;
        m_nOpenError = EFBIG;
        return false;
    }
    m_nOpenError = 0;
    m_uSize = (unsigned int)size;
    // The whole file, held by what may be a script's handle of a few bytes:
    // the script's collector is told, so dropped readers do not pile up.
    engine2d::HeapAccount::noteMade(m_uSize);
    s_liveBytes += m_uSize;
    m_pPos = m_pData;
    // An empty file opens successfully but is at its end from the start.
    if (m_uSize == 0) {
        m_bEof = true;
    }
    return true;
}

void CReader::close()
{
    m_path.clear();
    freeData();
    m_bEof = false;
}

void CReader::freeData()
{
    if (m_pData) {
        delete[] m_pData;
        engine2d::HeapAccount::noteFreed(m_uSize);
        s_liveBytes -= m_uSize;
    }
    m_pData = nullptr;
    m_pPos = nullptr;
    m_uSize = 0;
}

unsigned long CReader::remaining() const
{
    if (!m_pData) {
        return 0;
    }
    return m_uSize - (unsigned long)(m_pPos - m_pData);
}

bool CReader::take(void* dst, unsigned long bytes)
{
    // All or nothing: with 3 bytes left, readLong() returns 0 and sets eof, and the 3 bytes can
    // still be read. Taking exactly what is left does not set eof.
    if (bytes > remaining()) {
        m_bEof = true;
        return false;
    }
    if (bytes > 0) {
        memcpy(dst, m_pPos, bytes);
        m_pPos += bytes;
    }
    return true;
}

bool CReader::read(void* dst, unsigned long size, unsigned long count)
{
    // Dividing first catches a product that would wrap round to a small number and pass the check
    // in take().
    if (count != 0 && size > ~0UL / count) {
        m_bEof = true;
        return false;
    }
    return take(dst, size * count);
}

unsigned char CReader::readUByte()
{
    unsigned char v = 0;
    take(&v, 1);
    return v;
}

signed char CReader::readByte()
{
    signed char v = 0;
    take(&v, 1);
    return v;
}

unsigned short CReader::readUShort()
{
    short v = 0;
    if (!take(&v, 2)) return 0;
    // The cast keeps the bits: bytes FF FF are -1 as a short and come back as 65535.
    return (unsigned short)LittleShort(v);
}

short CReader::readShort()
{
    short v = 0;
    if (!take(&v, 2)) return 0;
    return LittleShort(v);
}

unsigned int CReader::readULong()
{
    int v = 0;
    if (!take(&v, 4)) return 0;
    return (unsigned int)LittleLong(v);
}

int CReader::readLong()
{
    int v = 0;
    if (!take(&v, 4)) return 0;
    return LittleLong(v);
}

float CReader::readFloat()
{
    float v = 0;
    if (!take(&v, 4)) return 0.0f;
    return LittleFloat(v);
}

bool CReader::readBool()
{
    // Only the lowest bit counts, so 3 reads as true and 2 as false.
    return (readUByte() & 1) != 0;
}

bool CReader::readString(std::string& out)
{
    // The length is an unsigned 16-bit count; it never exceeds the data left.
    const unsigned short n = (unsigned short)readShort();
    if (n == 0) {
        out.clear();
        return true;
    }
    out.assign(n, '\0');
    if (n > remaining()) {
        m_bEof = true;
        return false;
    }
    memcpy(&out[0], m_pPos, n);
    m_pPos += n;
    return true;
}

std::string CReader::readString()
{
    std::string s;
    readString(s);
    // Going through c_str() cuts the text at its first zero byte; the overload above keeps such
    // bytes.
    return std::string(s.c_str());
}

bool CReader::hasLine() const
{
    return remaining() > 0;
}

std::string CReader::readLine()
{
    unsigned long left = remaining();
    // The end of the data and a blank line both give an empty string, so callers ask hasLine()
    // first.
    if (left == 0) {
        return std::string();
    }
    const unsigned char* start = m_pPos;
    const unsigned char* nl = (const unsigned char*)memchr(start, '\n', left);
    std::string line;
    if (nl) {
        unsigned long len = (unsigned long)(nl - start);
        // Drops the carriage return of a Windows line ending: "a\r\nb" yields "a", then "b".
        if (len > 0 && start[len - 1] == '\r') {
            --len;
        }
        line.assign((const char*)start, len);
        m_pPos = const_cast<unsigned char*>(nl) + 1;
    } else {
        // The last line may lack a newline; it takes everything left, including a final carriage
        // return.
        line.assign((const char*)start, left);
        m_pPos += left;
    }
    return line;
}
