#ifndef ENGINE2D_USER_DEFAULT_H
#define ENGINE2D_USER_DEFAULT_H

// The scripts' persistent settings: "UserDefault.xml" in the writable
// directory, an XML document with the root "userDefaultRoot" and one child
// element per key whose text is the value. The document lives in memory;
// setters change only that, flush() (or a purge) writes it back.
//
// A key that is not a plain XML name (or that starts with "_x-") is stored
// as the element "_x-" followed by the key's bytes in hex, so any key
// survives a reload. A value that XML text cannot carry byte for byte (a
// control character, a zero byte, bytes that are not UTF-8) is stored as its
// bytes in hex with the attribute encoding="hex"; every other value is the
// element's text, as it always was. Keys of up to kMaxKeyLength bytes and
// values of up to kMaxValueLength bytes are stored; a setter refuses larger
// ones (a log line, nothing changes). Main thread only.
//
// The file is read whole or not at all: a file that does not parse (cut
// short, damaged, or declaring entities, which settings never use) is moved
// aside as "UserDefault.xml.bad-N" with a log line and never written over;
// the settings that recovery mode reads from it are kept, and the file is
// written anew with them. At most kMaxDamagedCopies such copies are kept:
// the oldest (lowest N; numbers this client never gives count as oldest)
// go, each with a log line, and saving never stops.
//
// Only "no such file" counts as no file: a stat or read of the file that the
// disk fails (an I/O error, not the file's content) leaves the file as it
// is, neither created over nor moved aside, and this process does not write
// it (the settings start empty in memory). A save writes a whole copy beside
// the file, synced, and only then renames it over the file.
//
// What the reader accepts is bounded, so that any file is read, or refused
// and moved aside, in time linear in its size: kMaxFileBytes in all,
// kMaxAttributesPerElement attributes in a start tag (with the defaults the
// document type declares for its element), kMaxAttributeDefaults attribute
// declarations in a document type, a declared encoding only in the units
// the file begins in, kMaxElements elements and
// kMaxDepth levels of nesting. A refused file is moved aside like a damaged
// one, and what came before the point of refusal is kept. The writer never
// makes a file the reader would refuse: a new key that would make the
// document more than kMaxElements elements is not stored, and a document over kMaxFileBytes is not written
// (each with a log line; the file keeps its last version).
//
// Gets and sets find the key's element through an index over the root's
// children (the first element of each name, as a walk in document order
// finds it), so each costs the same whatever the number of keys; the
// document and the file it writes are what the walk would give.

#include <cstddef>
#include <string>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CC_DLL CCUserDefault
{
public:
    ~CCUserDefault();

    // The default is returned when the key is absent or has no content, and
    // before the first sharedUserDefault().
    bool getBoolForKey(const char* pKey, bool defaultValue = false);
    int getIntegerForKey(const char* pKey, int defaultValue = 0);
    float getFloatForKey(const char* pKey, float defaultValue = 0.0f);
    double getDoubleForKey(const char* pKey, double defaultValue = 0.0);
    std::string getStringForKey(const char* pKey, const std::string& defaultValue = "");

    // "true" or "false"; "%d"; "%f". A NULL key does nothing, and so does a
    // key or value beyond the limits below (with a log line).
    void setBoolForKey(const char* pKey, bool value);
    void setIntegerForKey(const char* pKey, int value);
    void setFloatForKey(const char* pKey, float value);
    void setDoubleForKey(const char* pKey, double value);
    void setStringForKey(const char* pKey, const std::string& value);

    // Writes the document to the file.
    void flush();

    // Creates the file when it is missing (every call) and the instance with
    // its document on the first call. NULL only when no instance exists yet
    // and the file can neither be found nor created.
    static CCUserDefault* sharedUserDefault();
    // Flushes and deletes the instance.
    static void purgeSharedUserDefault();
    // The writable directory followed by "UserDefault.xml"; "" before the
    // first sharedUserDefault().
    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();

    // The longest key and value (in bytes) a setter stores: the file reads
    // back whatever is within them.
    static constexpr size_t kMaxKeyLength = 65536;
    static constexpr size_t kMaxValueLength = 32 * 1024 * 1024;
    static bool isKeyStorable(const char* pKey);

    // The reader's bounds (see above).
    static constexpr size_t kMaxFileBytes = 256 * 1024 * 1024;
    static constexpr size_t kMaxAttributesPerElement = 64;
    static constexpr size_t kMaxAttributeDefaults = 256;
    static constexpr size_t kMaxElements = 100000;
    static constexpr size_t kMaxDepth = 64;
    static constexpr int kMaxDamagedCopies = 8;

    // What the last read of the file handed to the XML parser and what the
    // parser delivered: tests check that a hostile file never costs more
    // than the bounds allow.
    struct ReadReport
    {
        bool refused;                // a bound was passed
        size_t parsedBytes;          // given to the parser (0: not parsed)
        size_t largestStartTag;      // attributes in the largest start tag seen
        size_t elements;             // delivered by the parser
        size_t deepest;              // nesting delivered by the parser
        size_t attributeDefaults;    // declarations delivered by the parser
    };
    static ReadReport lastReadReport();
    static bool isValueStorable(size_t length) { return length <= kMaxValueLength; }

private:
    CCUserDefault();
    static bool createXMLFile();
    static void initXMLFilePath();
    static void loadDocument();
    void setValueForKey(const char* pKey, const std::string& value);

    static CCUserDefault* m_spUserDefault;
    static std::string m_sFilePath;
    static bool m_sbIsFilePathInitialized;
};

NS_CC_END

#endif
