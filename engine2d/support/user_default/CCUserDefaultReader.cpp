// The settings file's reader: every file is read, or refused and moved
// aside, in time linear in its size (the bounds are the class's).

#include "CCUserDefault.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileUtils.h"
#include "CCUserDefaultParts.h"
#include "CCXmlErrorScope.h"

NS_CC_BEGIN

namespace user_default {

namespace {

// Entity declarations stop the read: settings never use them, and their
// expansion would cost without bound.
bool s_bDeclaresEntities = false;

void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    s_bDeclaresEntities = true;
    xmlStopParser((xmlParserCtxtPtr)ctx);
}

void refuseUnparsedEntity(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*)
{
    s_bDeclaresEntities = true;
    xmlStopParser((xmlParserCtxtPtr)ctx);
}

// ---- the reader's bounds ----

CCUserDefault::ReadReport s_report;
size_t s_depth = 0;
startElementNsSAX2Func s_startElement = NULL;
endElementNsSAX2Func s_endElement = NULL;
attributeDeclSAXFunc s_attributeDecl = NULL;
std::string s_boundPassed;

void passBound(void* ctx, const std::string& what)
{
    if (!s_report.refused) {
        s_report.refused = true;
        s_boundPassed = what;
    }
    xmlStopParser((xmlParserCtxtPtr)ctx);
}

// The parser's own count of elements, nesting and attribute declarations:
// the read stops at the first one past its bound.
void boundedStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int namespaces, const xmlChar** namespaceList, int attributes, int defaulted,
                         const xmlChar** attributeList)
{
    ++s_report.elements;
    ++s_depth;
    if (s_depth > s_report.deepest) {
        s_report.deepest = s_depth;
    }
    if (s_report.elements > CCUserDefault::kMaxElements) {
        passBound(ctx, format("it has more than %zu elements", CCUserDefault::kMaxElements));
        return;
    }
    if (s_depth > CCUserDefault::kMaxDepth) {
        passBound(ctx, format("it nests elements more than %zu deep", CCUserDefault::kMaxDepth));
        return;
    }
    // The attributes the parser handled for this start tag: those written
    // in it (counted before the parse) and the defaults its document type
    // declares for the element, each checked against all the others, so
    // that many defaults on many short tags would cost the square of their
    // number on every one.
    if ((size_t)attributes > s_report.largestStartTag) {
        s_report.largestStartTag = (size_t)attributes;
    }
    if ((size_t)attributes > CCUserDefault::kMaxAttributesPerElement) {
        passBound(ctx, format("an element has more than %zu attributes with the defaults its document type declares",
                              CCUserDefault::kMaxAttributesPerElement));
        return;
    }
    s_startElement(ctx, localname, prefix, uri, namespaces, namespaceList, attributes, defaulted, attributeList);
}

void boundedEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
{
    if (s_depth > 0) {
        --s_depth;
    }
    s_endElement(ctx, localname, prefix, uri);
}

// Each declared default is added to every start tag of its element, checked
// against the others one by one: their number is bounded.
void boundedAttributeDecl(void* ctx, const xmlChar* element, const xmlChar* name, int type, int def,
                          const xmlChar* defaultValue, xmlEnumerationPtr tree)
{
    ++s_report.attributeDefaults;
    if (s_report.attributeDefaults > CCUserDefault::kMaxAttributeDefaults) {
        xmlFreeEnumeration(tree);
        passBound(ctx, format("its document type declares more than %zu attributes",
                              CCUserDefault::kMaxAttributeDefaults));
        return;
    }
    s_attributeDecl(ctx, element, name, type, def, defaultValue, tree);
}

// The file's bytes as the parser sees its characters: units of one, two or
// four bytes, found as the parser finds the encoding (a byte order mark or
// the first characters). Only the ASCII characters of the markup matter.
struct Units
{
    const unsigned char* data;
    size_t width;
    bool bigEndian;
    size_t count;

    unsigned at(size_t i) const
    {
        const unsigned char* p = data + i * width;
        if (width == 1) {
            return p[0];
        }
        if (width == 2) {
            return bigEndian ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[1] << 8 | p[0]);
        }
        return bigEndian ? ((unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3])
                         : ((unsigned)p[3] << 24 | (unsigned)p[2] << 16 | (unsigned)p[1] << 8 | p[0]);
    }
};

bool startsWith(const std::string& bytes, const char* prefix, size_t length)
{
    return bytes.size() >= length && memcmp(bytes.data(), prefix, length) == 0;
}

// False for encodings whose markup is not in these units (EBCDIC, the
// unusual byte orders of UCS-4): such a file is refused.
bool findUnits(const std::string& bytes, Units* units)
{
    units->data = (const unsigned char*)bytes.data();
    units->width = 1;
    units->bigEndian = false;
    if (startsWith(bytes, "\x00\x00\xfe\xff", 4) || startsWith(bytes, "\x00\x00\x00\x3c", 4)) {
        units->width = 4;
        units->bigEndian = true;
    } else if (startsWith(bytes, "\xff\xfe\x00\x00", 4) || startsWith(bytes, "\x3c\x00\x00\x00", 4)) {
        units->width = 4;
    } else if (startsWith(bytes, "\xfe\xff", 2) || startsWith(bytes, "\x00\x3c\x00\x3f", 4)) {
        units->width = 2;
        units->bigEndian = true;
    } else if (startsWith(bytes, "\xff\xfe", 2) || startsWith(bytes, "\x3c\x00\x3f\x00", 4)) {
        units->width = 2;
    } else if (startsWith(bytes, "\x4c\x6f\xa7\x94", 4) || startsWith(bytes, "\x00\x00\x3c\x00", 4)
               || startsWith(bytes, "\x00\x3c\x00\x00", 4)) {
        return false;
    }
    units->count = bytes.size() / units->width;
    return true;
}

// Encodings in which every '<', '=', quote and '>' of the markup is that
// byte (or unit): a declared encoding outside them (UTF-7, say, spells '<'
// in other letters) is refused.
bool isScannedEncoding(std::string name)
{
    for (char& c : name) {
        c = (char)tolower((unsigned char)c);
    }
    static const char* const kExact[] = {"utf-8", "utf8", "utf-16", "utf-16le", "utf-16be", "ucs-2", "ucs-4",
                                         "iso-10646-ucs-2", "iso-10646-ucs-4", "utf-32", "us-ascii", "ascii",
                                         "latin1", "shift_jis", "euc-jp", "euc-kr", "gb2312", "gbk", "gb18030",
                                         "big5", "koi8-r", "koi8-u"};
    for (const char* exact : kExact) {
        if (name == exact) {
            return true;
        }
    }
    static const char* const kPrefixes[] = {"iso-8859-", "windows-125", "cp125"};
    for (const char* prefix : kPrefixes) {
        if (name.compare(0, strlen(prefix), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// The bytes of a unit of the encoding's characters: 2 or 4 for the
// encodings of wide units, else 1.
size_t unitWidthOf(std::string name)
{
    for (char& c : name) {
        c = (char)tolower((unsigned char)c);
    }
    if (name.compare(0, 6, "utf-16") == 0 || name == "ucs-2" || name == "iso-10646-ucs-2") {
        return 2;
    }
    if (name.compare(0, 6, "utf-32") == 0 || name == "ucs-4" || name == "iso-10646-ucs-4") {
        return 4;
    }
    return 1;
}

// The encoding the XML declaration names ("" when none does); false when a
// declaration begins but does not end.
bool declaredEncoding(const Units& u, std::string* name)
{
    name->clear();
    size_t i = 0;
    if (u.count > 0 && u.at(0) == 0xfeff) {
        i = 1;
    } else if (u.width == 1 && u.count >= 3 && u.at(0) == 0xef && u.at(1) == 0xbb && u.at(2) == 0xbf) {
        i = 3;
    }
    static const char kStart[] = "<?xml";
    for (size_t k = 0; k < 5; ++k) {
        if (i + k >= u.count || u.at(i + k) != (unsigned char)kStart[k]) {
            return true;
        }
    }
    std::string declaration;
    for (i += 5; i + 1 < u.count; ++i) {
        if (u.at(i) == '?' && u.at(i + 1) == '>') {
            break;
        }
        const unsigned c = u.at(i);
        declaration += c < 128 ? (char)c : '?';
    }
    if (i + 1 >= u.count) {
        return false;
    }
    const size_t key = declaration.find("encoding");
    if (key == std::string::npos) {
        return true;
    }
    size_t p = declaration.find_first_of("\"'", key);
    if (p == std::string::npos) {
        return true;
    }
    const size_t end = declaration.find(declaration[p], p + 1);
    *name = declaration.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    return true;
}

// Checks every start tag for its attributes before the parser sees it (the
// parser checks each attribute against the ones before it, so its time
// grows with the square of their number). Each start tag is counted from
// its '<' to its '>' or to the next '<' (where the parser ends it too),
// quoted values skipped, one attribute per '=' outside them: never fewer
// than the parser would read. Every '<' that may begin a start tag is
// counted, in comments too, so no context can hide one. Each unit is
// visited once. Returns false with the byte offset of the first start tag
// over the bound in *cut.
bool checkStartTags(const Units& u, size_t* cut)
{
    size_t i = 0;
    while (i < u.count) {
        if (u.at(i) != '<') {
            ++i;
            continue;
        }
        const size_t tag = i++;
        if (i < u.count && (u.at(i) == '!' || u.at(i) == '?' || u.at(i) == '/')) {
            continue;
        }
        size_t attributes = 0;
        while (i < u.count) {
            const unsigned c = u.at(i);
            if (c == '<' || c == '>') {
                break;
            }
            ++i;
            if (c == '=') {
                ++attributes;
            } else if (c == '"' || c == '\'') {
                while (i < u.count && u.at(i) != c && u.at(i) != '<') {
                    ++i;
                }
                if (i < u.count && u.at(i) == c) {
                    ++i;
                }
            }
        }
        if (attributes > s_report.largestStartTag) {
            s_report.largestStartTag = attributes;
        }
        if (attributes > CCUserDefault::kMaxAttributesPerElement) {
            *cut = tag * u.width;
            return false;
        }
    }
    return true;
}

// Reads the file's bytes; false with the reason when it cannot, or when it
// is larger than the bound (then nothing is read).
bool readBytes(const std::string& path, std::string& bytes, std::string* why, bool* unreadable)
{
    // Only a regular file is read (a named pipe would wait for a writer, a
    // folder or a device holds no settings).
    const int fd = ccOpenRegularFile(path.c_str());
    if (fd < 0) {
        const bool regular = errno != EINVAL && errno != EISDIR;
        *unreadable = regular && errno != ENOENT;
        if (why) *why = regular ? strerror(errno) : "it is no regular file";
        return false;
    }
    struct stat st;
    if (ccStatFd(fd, &st) != 0) {
        *unreadable = true;
        if (why) *why = strerror(errno);
        close(fd);
        return false;
    }
    if ((unsigned long long)st.st_size > CCUserDefault::kMaxFileBytes) {
        s_report.refused = true;
        if (why) *why = format("it is larger than %zu bytes", CCUserDefault::kMaxFileBytes);
        close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ccReadSome(fd, buffer, sizeof(buffer));
        if (n < 0) {
            *unreadable = true;
            if (why) *why = strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        // A file that grows while it is read is still bounded.
        if (bytes.size() + (size_t)n > CCUserDefault::kMaxFileBytes) {
            s_report.refused = true;
            if (why) *why = format("it is larger than %zu bytes", CCUserDefault::kMaxFileBytes);
            close(fd);
            return false;
        }
        bytes.append(buffer, (size_t)n);
    }
    close(fd);
    return true;
}

} // namespace

// Reads the settings file, with the parser's large limits on the size of a
// text or a name (far above the largest key and value a setter stores;
// safe, since no entity can be declared) and the bounds of the header.
// whole: the document only when the file parses without a fault and within
// the bounds, else NULL and the fault in *why. Otherwise: what recovery
// mode makes of the file up to the first place past a bound (NULL when
// nothing).
xmlDocPtr readFile(const std::string& path, bool whole, std::string* why, bool* unreadable)
{
    bool ioFault = false;
    if (unreadable == NULL) {
        unreadable = &ioFault;
    }
    *unreadable = false;
    s_report = CCUserDefault::ReadReport();
    s_depth = 0;
    s_boundPassed.clear();
    std::string bytes;
    if (!readBytes(path, bytes, why, unreadable)) {
        return NULL;
    }
    // What the parser is given: the whole file, or for a recovery the part
    // before the first start tag past the bound.
    size_t length = bytes.size();
    Units units;
    std::string encoding;
    if (!findUnits(bytes, &units)) {
        s_report.refused = true;
        if (why) *why = "it is in an encoding the settings are never written in";
        return NULL;
    }
    if (!declaredEncoding(units, &encoding) || (!encoding.empty() && !isScannedEncoding(encoding))) {
        s_report.refused = true;
        if (why) *why = format("it declares the encoding \"%s\", which the settings are never written in",
                               encoding.c_str());
        return NULL;
    }
    // The parser reads what follows the name in the declared encoding: one
    // of other units than the file begins in would be read otherwise than
    // the start tags are counted.
    if (!encoding.empty() && unitWidthOf(encoding) != units.width) {
        s_report.refused = true;
        if (why) *why = format("it declares the encoding \"%s\", whose characters are not in the units the file "
                               "begins in", encoding.c_str());
        return NULL;
    }
    size_t cut = 0;
    if (!checkStartTags(units, &cut)) {
        s_report.refused = true;
        if (whole) {
            if (why) *why = format("an element has more than %zu attributes", CCUserDefault::kMaxAttributesPerElement);
            return NULL;
        }
        length = cut;
    }
    if (length == 0) {
        return NULL;
    }

    // Want of memory is no damage: the file is then left as it is, as for a
    // read the disk failed.
    CCXmlErrorScope errors;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == NULL) {
        if (why) *why = "not enough memory";
        *unreadable = true;
        return NULL;
    }
    ctxt->sax->entityDecl = refuseEntity;
    ctxt->sax->unparsedEntityDecl = refuseUnparsedEntity;
    s_startElement = ctxt->sax->startElementNs;
    s_endElement = ctxt->sax->endElementNs;
    s_attributeDecl = ctxt->sax->attributeDecl;
    ctxt->sax->startElementNs = boundedStartElement;
    ctxt->sax->endElementNs = boundedEndElement;
    ctxt->sax->attributeDecl = boundedAttributeDecl;
    s_bDeclaresEntities = false;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE
                        | (whole ? 0 : XML_PARSE_RECOVER);
    // The parser finds the encoding itself (a byte order mark, the
    // declaration; UTF-8 when neither says).
    s_report.parsedBytes = length;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), (int)length, path.c_str(), NULL, options);
    const bool declaresEntities = s_bDeclaresEntities;
    const bool bounded = !s_boundPassed.empty();
    if (whole && (doc == NULL || !ctxt->wellFormed || declaresEntities || bounded
                  || xmlDocGetRootElement(doc) == NULL)) {
        if (why) {
            xmlErrorPtr error = xmlCtxtGetLastError(ctxt);
            if (declaresEntities) {
                *why = "it declares entities";
            } else if (bounded) {
                *why = s_boundPassed;
            } else if (error != NULL && error->message != NULL) {
                std::string message = error->message;
                while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
                    message.pop_back();
                }
                *why = format("line %d: %s", error->line, message.c_str());
            } else {
                *why = "no settings in it";
            }
        }
        xmlFreeDoc(doc);
        doc = NULL;
    } else if (!whole && declaresEntities) {
        xmlFreeDoc(doc);
        doc = NULL;
    }
    if (doc != NULL) {
        // Whatever the file was in, it is written back as UTF-8.
        xmlFree((xmlChar*)doc->encoding);
        doc->encoding = xmlStrdup(BAD_CAST "utf-8");
    }
    const bool outOfMemory = errors.ranOutOfMemory() || ctxt->errNo == XML_ERR_NO_MEMORY
                             || (doc != NULL && doc->encoding == NULL);
    xmlFreeParserCtxt(ctxt);
    if (outOfMemory) {
        xmlFreeDoc(doc);
        if (why) *why = "not enough memory";
        *unreadable = true;
        return NULL;
    }
    return doc;
}

} // namespace user_default

CCUserDefault::ReadReport CCUserDefault::lastReadReport()
{
    return user_default::s_report;
}

NS_CC_END
