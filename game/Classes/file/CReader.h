#ifndef TARVEX_CREADER_H
#define TARVEX_CREADER_H

#include <cstdint>
#include <string>

// Reads a whole file into memory and hands it out field by field:
// little-endian integers and floats, booleans, strings with a 16-bit length,
// and text lines. A read that does not fit yields 0, sets eof and leaves the
// position where it was.
class CReader
{
public:
    explicit CReader(std::string path);
    ~CReader();

    // Reads the file through the engine's file utilities (so the scripts' path
    // handler maps it first); false when nothing could be read, the reason
    // then in openError().
    bool open();
    // The errno of the last open that failed (ENOENT or ENOTDIR: no such
    // file; anything else: the file could not be read); 0 after one that
    // worked.
    int openError() const { return m_nOpenError; }
    void close();

    bool read(void* dst, unsigned long size, unsigned long count);
    unsigned char readUByte();
    signed char readByte();
    unsigned short readUShort();
    short readShort();
    unsigned int readULong();
    int readLong();
    float readFloat();
    bool readBool();
    bool readString(std::string& out);
    std::string readString();
    bool hasLine() const;
    std::string readLine();
    bool eof() const { return m_bEof; }

    // Bytes not read yet.
    unsigned long remaining() const;

    // The file bytes all readers hold now (for tests and diagnostics).
    static uint64_t liveBytes();

private:
    CReader(const CReader&);
    CReader& operator=(const CReader&);
    bool take(void* dst, unsigned long bytes);
    // Frees the file's bytes (counted as made when read) and forgets them.
    void freeData();

    std::string m_path;
    unsigned char* m_pData;
    unsigned char* m_pPos;
    unsigned int m_uSize;
    bool m_bEof;
    int m_nOpenError;
};

#endif
