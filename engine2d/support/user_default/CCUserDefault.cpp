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
#include "CCFileUtils.h"

NS_CC_BEGIN

CCUserDefault* CCUserDefault::m_spUserDefault = NULL;
std::string CCUserDefault::m_sFilePath;
bool CCUserDefault::m_sbIsFilePathInitialized = false;

namespace {

const char* const kRootName = "userDefaultRoot";
const char* const kFileName = "UserDefault.xml";
const char* const kEncodedPrefix = "_x-";
// The attribute that marks a value stored as hex (see the header).
const char* const kEncodingAttribute = "encoding";
const char* const kHexEncoding = "hex";

xmlDocPtr s_pDoc = NULL;

// Set when the file could be read only in part and could not be moved
// aside: it is never written over while this process runs.
bool s_bKeepFile = false;

// The first child element of the root by element name, so that a get or a
// set finds its element in constant time. The names point into the elements
// themselves: an element is never renamed or freed while its document lives
// (setters replace only content), and the index is rebuilt whenever the
// document is replaced (useDocument). Later elements of a name already seen
// (a hand-edited file may repeat a key) are left out: the first one wins, as
// a walk over the children in order would find.
std::unordered_map<std::string_view, xmlNodePtr> s_index;

// The element name of a key (see the header): the key itself when it is a
// plain XML name, otherwise its hex form.
std::string elementName(const char* pKey)
{
    const bool plain = xmlValidateNCName((const xmlChar*)pKey, 0) == 0
                       && strncmp(pKey, kEncodedPrefix, strlen(kEncodedPrefix)) != 0;
    if (plain) {
        return pKey;
    }
    static const char hex[] = "0123456789abcdef";
    std::string name = kEncodedPrefix;
    for (const unsigned char* p = (const unsigned char*)pKey; *p; ++p) {
        name += hex[*p >> 4];
        name += hex[*p & 0x0f];
    }
    return name;
}

const char kHexDigits[] = "0123456789abcdef";

std::string toHex(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += kHexDigits[c >> 4];
        text += kHexDigits[c & 0x0f];
    }
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of hex text; false (bytes unspecified) when the text is not
// pairs of hex digits.
bool fromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = (char)(high << 4 | low);
    }
    return true;
}

// Whether XML text carries the value byte for byte: UTF-8 (shortest forms,
// no surrogates) whose every character XML 1.0 allows in text. Tab, line
// feed and carriage return are allowed (the writer escapes a carriage
// return, so it reads back as it was).
bool isXmlText(const std::string& value)
{
    const unsigned char* p = (const unsigned char*)value.data();
    const unsigned char* const end = p + value.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return false;
            }
            ++p;
            continue;
        }
        int follow;
        unsigned code;
        unsigned least;
        if ((c & 0xe0) == 0xc0) {
            follow = 1, code = c & 0x1f, least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            follow = 2, code = c & 0x0f, least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            follow = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p <= follow) {
            return false;
        }
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xc0) != 0x80) {
                return false;
            }
            code = code << 6 | (p[i] & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe
            || code == 0xffff) {
            return false;
        }
        p += follow + 1;
    }
    return true;
}

// Whether the element holds its value in hex (encoding="hex").
bool isHexEncoded(xmlNodePtr node)
{
    // Only an attribute written on the element counts: the property
    // lookups of libxml2 also answer with defaults that the file's document
    // type declares, which would turn a value set as text into hex.
    for (xmlAttrPtr attr = node->properties; attr != NULL; attr = attr->next) {
        if (attr->type != XML_ATTRIBUTE_NODE || attr->ns != NULL || attr->name == NULL
            || strcmp((const char*)attr->name, kEncodingAttribute) != 0) {
            continue;
        }
        xmlChar* encoding = xmlNodeListGetString(node->doc, attr->children, 1);
        const bool hex = encoding != NULL && strcmp((const char*)encoding, kHexEncoding) == 0;
        xmlFree(encoding);
        return hex;
    }
    return false;
}

// The attributes written in the element's start tag: its own and its
// namespace declarations (each one '=' the reader counts).
size_t attributeCount(xmlNodePtr node)
{
    size_t count = 0;
    for (xmlAttrPtr attr = node->properties; attr != NULL; attr = attr->next) {
        ++count;
    }
    for (xmlNsPtr ns = node->nsDef; ns != NULL; ns = ns->next) {
        ++count;
    }
    return count;
}

xmlNodePtr rootNode()
{
    return s_pDoc ? xmlDocGetRootElement(s_pDoc) : NULL;
}

// The elements of the document in use (the root included): a setter never
// makes more than the reader accepts. Values replaced in place may lower
// the true number; this count stays an upper bound.
size_t s_elements = 0;

// Adds an element of the root to the index unless its name is there already.
void indexElement(xmlNodePtr node)
{
    s_index.emplace(std::string_view((const char*)node->name), node);
}

// Frees the document in use (if any), takes doc (may be NULL) and indexes
// the root's child elements in document order.
void useDocument(xmlDocPtr doc)
{
    s_index.clear();
    if (s_pDoc) {
        xmlFreeDoc(s_pDoc);
    }
    s_pDoc = doc;
    xmlNodePtr root = rootNode();
    if (root == NULL) {
        return;
    }
    for (xmlNodePtr node = root->children; node != NULL; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && node->name != NULL) {
            indexElement(node);
        }
    }
    // Every element of the document, those inside values of a hand-edited
    // file too (a walk without recursion: the reader bounds the depth, but
    // a walk needs no such trust).
    s_elements = 0;
    xmlNodePtr node = root;
    while (node != NULL) {
        if (node->type == XML_ELEMENT_NODE) {
            ++s_elements;
        }
        if (node->children != NULL && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        while (node != NULL && node != root && node->next == NULL) {
            node = node->parent;
        }
        node = node == NULL || node == root ? NULL : node->next;
    }
}

// The first child element of the root named for the key.
xmlNodePtr findNode(const char* pKey)
{
    if (s_pDoc == NULL || pKey == NULL) {
        return NULL;
    }
    const std::string name = elementName(pKey);
    auto it = s_index.find(std::string_view(name));
    return it == s_index.end() ? NULL : it->second;
}

// The element's text.
bool readText(xmlNodePtr node, std::string& value)
{
    // The usual element, one text child, is its text: read it in place.
    const xmlNodePtr only = node->children;
    if (only->next == NULL && only->type == XML_TEXT_NODE && only->content != NULL) {
        value = (const char*)only->content;
        return true;
    }
    xmlChar* content = xmlNodeGetContent(node);
    if (content == NULL) {
        return false;
    }
    value = (const char*)content;
    xmlFree(content);
    return true;
}

// The key's value; false when the key is absent or its element is empty.
// A value marked as hex that is no hex (a hand-edited file) reads as its
// text.
bool readValue(const char* pKey, std::string& value)
{
    xmlNodePtr node = findNode(pKey);
    if (node == NULL || node->children == NULL || !readText(node, value)) {
        return false;
    }
    if (isHexEncoded(node)) {
        std::string bytes;
        if (fromHex(value, bytes)) {
            value.swap(bytes);
        }
    }
    return true;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// printf into a string of whatever length the text needs ("%f" of a huge
// double runs to over 300 characters).
std::string format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char small[64];
    int n = vsnprintf(small, sizeof(small), fmt, ap);
    va_end(ap);
    if (n < 0) {
        return std::string();
    }
    if ((size_t)n < sizeof(small)) {
        return std::string(small, (size_t)n);
    }
    std::string text((size_t)n + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(&text[0], text.size(), fmt, ap);
    va_end(ap);
    text.resize((size_t)n);
    return text;
}

// Saves through a temporary file, so a failed write never leaves a
// half-written settings file behind.
bool saveDocument(xmlDocPtr doc, const std::string& path)
{
    // The text is made in memory and written with every step checked:
    // libxml2's own file output does not report every failed write.
    xmlChar* text = NULL;
    int length = 0;
    xmlDocDumpMemory(doc, &text, &length);
    if (text == NULL || length < 0) {
        xmlFree(text);
        return false;
    }
    // Never a file the reader would refuse: the last one written stays.
    if ((size_t)length > CCUserDefault::kMaxFileBytes) {
        CCLog("CCUserDefault: the settings take %d bytes, more than the %zu a file may hold; %s keeps its last "
              "version", length, CCUserDefault::kMaxFileBytes, path.c_str());
        xmlFree(text);
        return false;
    }
    // A file of its own beside the real one, under a name no other process
    // or thread holds: two launches flushing at once each write whole files,
    // and the real name always holds one of them whole.
    std::string tmp;
    FILE* fp = ccCreateUniqueFileStream(path + ".tmp", 0666, &tmp);
    if (fp == NULL) {
        CCLog("CCUserDefault: cannot create a file beside %s: %s", path.c_str(), strerror(errno));
        xmlFree(text);
        return false;
    }
    bool ok = fwrite(text, 1, (size_t)length, fp) == (size_t)length && fflush(fp) == 0;
    if (!ok) {
        CCLog("CCUserDefault: cannot write %s: %s", tmp.c_str(), strerror(errno));
    }
    xmlFree(text);
    // Renamed while still open (and so locked): a sweep never takes it
    // for one left by an ended process.
    if (ok && ccRenameUniqueFile(fileno(fp), tmp, path) != 0) {
        CCLog("CCUserDefault: cannot rename %s to %s: %s", tmp.c_str(), path.c_str(), strerror(errno));
        ok = false;
    }
    if (!ok) {
        ccDiscardUniqueFile(fileno(fp), tmp);
    }
    if (fclose(fp) != 0 && ok) {
        CCLog("CCUserDefault: cannot write %s: %s", path.c_str(), strerror(errno));
        ok = false;
    }
    return ok;
}

xmlDocPtr newDocument()
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (doc == NULL) {
        return NULL;
    }
    xmlNodePtr root = xmlNewNode(NULL, BAD_CAST kRootName);
    if (root == NULL) {
        xmlFreeDoc(doc);
        return NULL;
    }
    xmlDocSetRootElement(doc, root);
    return doc;
}

// A new element of the name holding the value: its text, or its bytes in
// hex when XML text would not carry them whole.
xmlNodePtr newElement(const std::string& name, const std::string& value)
{
    xmlNodePtr node = xmlNewNode(NULL, BAD_CAST name.c_str());
    if (node == NULL) {
        return NULL;
    }
    const bool plain = isXmlText(value);
    const std::string hex = plain ? std::string() : toHex(value);
    const std::string& text = plain ? value : hex;
    if (!text.empty()) {
        xmlAddChild(node, xmlNewTextLen(BAD_CAST text.data(), (int)text.size()));
    }
    if (!plain) {
        xmlSetProp(node, BAD_CAST kEncodingAttribute, BAD_CAST kHexEncoding);
    }
    return node;
}

// The settings of a document that recovery mode made of a damaged file, in
// a new document as the setters store them: each child element of the root
// with the value it reads as. What recovery keeps can be anything the
// parser let through (bytes that are not UTF-8, say); stored so, the file
// written from it reads back whole. Markup inside values, attributes and
// comments are left out.
xmlDocPtr settingsOf(xmlDocPtr recovered)
{
    xmlDocPtr doc = newDocument();
    xmlNodePtr from = recovered ? xmlDocGetRootElement(recovered) : NULL;
    if (doc == NULL || from == NULL) {
        return doc;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = from->children; node != NULL; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || node->name == NULL
            || xmlValidateName(node->name, 0) != 0 || !isXmlText((const char*)node->name)) {
            continue;
        }
        std::string value;
        if (node->children != NULL && readText(node, value) && isHexEncoded(node)) {
            std::string bytes;
            if (fromHex(value, bytes)) {
                value.swap(bytes);
            }
        }
        xmlNodePtr copy = newElement((const char*)node->name, value);
        if (copy != NULL && xmlAddChild(root, copy) == NULL) {
            xmlFreeNode(copy);
        }
    }
    return doc;
}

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
bool readBytes(const std::string& path, std::string& bytes, std::string* why)
{
    // Only a regular file is read (a named pipe would wait for a writer, a
    // folder or a device holds no settings).
    const int fd = ccOpenRegularFile(path.c_str());
    if (fd < 0) {
        if (why) *why = errno == EINVAL || errno == EISDIR ? "it is no regular file" : strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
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
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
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

// Reads the settings file, with the parser's large limits on the size of a
// text or a name (far above the largest key and value a setter stores;
// safe, since no entity can be declared) and the bounds of the header.
// whole: the document only when the file parses without a fault and within
// the bounds, else NULL and the fault in *why. Otherwise: what recovery
// mode makes of the file up to the first place past a bound (NULL when
// nothing).
xmlDocPtr readFile(const std::string& path, bool whole, std::string* why)
{
    s_report = CCUserDefault::ReadReport();
    s_depth = 0;
    s_boundPassed.clear();
    std::string bytes;
    if (!readBytes(path, bytes, why)) {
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

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == NULL) {
        if (why) *why = "out of memory";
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
    xmlFreeParserCtxt(ctxt);
    return doc;
}

// A damaged copy "PATH.bad-N" beside the file: its number (saturated) and
// its name.
struct DamagedCopy
{
    unsigned long long number;
    std::string name;
};

// The numbers this client gives copies stay below this; a higher one was
// put there by someone else (counting up from it would soon give names of
// more digits than a number holds).
const unsigned long long kLargestCopyNumber = 999999999999999ULL;

// The damaged copies beside the file (whatever they are: files, links,
// folders), lowest number first.
std::vector<DamagedCopy> damagedCopies(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".bad-";
    std::vector<DamagedCopy> copies;
    DIR* dir = opendir(folder.c_str());
    if (dir == NULL) {
        return copies;
    }
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        const char* digits = name + prefix.size();
        const size_t count = strlen(digits);
        if (count == 0 || digits[0] == '0' || strspn(digits, "0123456789") != count) {
            continue;
        }
        DamagedCopy copy;
        copy.number = count > 18 ? ULLONG_MAX : strtoull(digits, NULL, 10);
        copy.name = (slash == std::string::npos ? std::string() : folder) + name;
        copies.push_back(copy);
    }
    closedir(dir);
    std::sort(copies.begin(), copies.end(),
              [](const DamagedCopy& a, const DamagedCopy& b) { return a.number < b.number; });
    return copies;
}

// Renames the file to "PATH.bad-N", N one more than the highest copy there
// (never over another copy, also one another launch makes at the same
// time), then drops the oldest copies beyond the bound, each with a log
// line: copies numbered higher than this client numbers them count as the
// oldest, and one that cannot be dropped (a folder) leaves the next one to
// go. The new name, or "" with the reason in *why.
std::string moveAside(const std::string& path, std::string* why)
{
    unsigned long long n = 1;
    for (const DamagedCopy& copy : damagedCopies(path)) {
        if (copy.number < kLargestCopyNumber) {
            n = copy.number + 1;
        }
    }
    std::string aside;
    for (int attempt = 0;; ++attempt, ++n) {
        if (attempt == 1000) {
            *why = "no free name for a damaged copy";
            return std::string();
        }
        aside = path + ".bad-" + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            break;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            *why = strerror(errno);
            return std::string();
        }
        // A file system that cannot refuse to replace: look first.
        if (access(aside.c_str(), F_OK) == 0 || errno != ENOENT) {
            continue;
        }
        if (rename(path.c_str(), aside.c_str()) == 0) {
            break;
        }
        *why = strerror(errno);
        return std::string();
    }
    std::vector<DamagedCopy> copies = damagedCopies(path);
    std::stable_partition(copies.begin(), copies.end(),
                          [](const DamagedCopy& copy) { return copy.number >= kLargestCopyNumber; });
    size_t left = copies.size();
    for (size_t i = 0; i < copies.size() && left > (size_t)CCUserDefault::kMaxDamagedCopies; ++i) {
        const std::string& oldest = copies[i].name;
        if (oldest == aside) {
            continue;
        }
        if (unlink(oldest.c_str()) == 0) {
            --left;
            CCLog("CCUserDefault: %s is dropped, the oldest of more than %d damaged copies", oldest.c_str(),
                  CCUserDefault::kMaxDamagedCopies);
        } else if (errno == ENOENT) {
            --left;
        } else {
            CCLog("CCUserDefault: cannot drop %s, the oldest of more than %d damaged copies: %s", oldest.c_str(),
                  CCUserDefault::kMaxDamagedCopies, strerror(errno));
        }
    }
    return aside;
}

} // namespace

CCUserDefault::CCUserDefault() {}

CCUserDefault::~CCUserDefault()
{
    flush();
    useDocument(NULL);
    m_spUserDefault = NULL;
}

bool CCUserDefault::getBoolForKey(const char* pKey, bool defaultValue)
{
    std::string value;
    return readValue(pKey, value) ? value == "true" : defaultValue;
}

int CCUserDefault::getIntegerForKey(const char* pKey, int defaultValue)
{
    std::string value;
    return readValue(pKey, value) ? atoi(value.c_str()) : defaultValue;
}

float CCUserDefault::getFloatForKey(const char* pKey, float defaultValue)
{
    return (float)getDoubleForKey(pKey, defaultValue);
}

double CCUserDefault::getDoubleForKey(const char* pKey, double defaultValue)
{
    std::string value;
    return readValue(pKey, value) ? atof(value.c_str()) : defaultValue;
}

std::string CCUserDefault::getStringForKey(const char* pKey, const std::string& defaultValue)
{
    std::string value;
    return readValue(pKey, value) ? value : defaultValue;
}

void CCUserDefault::setBoolForKey(const char* pKey, bool value)
{
    setStringForKey(pKey, value ? "true" : "false");
}

void CCUserDefault::setIntegerForKey(const char* pKey, int value)
{
    if (pKey) {
        setValueForKey(pKey, format("%d", value));
    }
}

// The text of a number that reads back as the same number: six decimals, as
// the settings have always been written, when that is exact (0.5, 2.25,
// whole numbers), else the shortest text that reads back exactly (1e-07,
// 123.456789012). A float needs to read back as the same float only.
static std::string exactText(double value, bool isFloat)
{
    std::string text = format("%f", value);
    for (int digits = isFloat ? 6 : 15;; ++digits) {
        const double back = strtod(text.c_str(), NULL);
        const bool same = isFloat ? (float)back == (float)value : back == value;
        if (same || value != value || digits > 17) {
            return text;
        }
        text = format("%.*g", digits, value);
    }
}

void CCUserDefault::setFloatForKey(const char* pKey, float value)
{
    if (pKey) {
        setValueForKey(pKey, exactText((double)value, true));
    }
}

void CCUserDefault::setDoubleForKey(const char* pKey, double value)
{
    if (pKey) {
        setValueForKey(pKey, exactText(value, false));
    }
}

void CCUserDefault::setStringForKey(const char* pKey, const std::string& value)
{
    if (pKey) {
        setValueForKey(pKey, value);
    }
}

bool CCUserDefault::isKeyStorable(const char* pKey)
{
    return pKey != NULL && strnlen(pKey, kMaxKeyLength + 1) <= kMaxKeyLength;
}

void CCUserDefault::setValueForKey(const char* pKey, const std::string& value)
{
    if (!isKeyStorable(pKey)) {
        CCLog("CCUserDefault: a key is longer than %zu bytes; it is not stored", kMaxKeyLength);
        return;
    }
    if (!isValueStorable(value.size())) {
        CCLog("CCUserDefault: the value of a key is longer than %zu bytes (%zu); it is not stored",
              kMaxValueLength, value.size());
        return;
    }
    // A value that XML text would not carry whole is stored in hex.
    const bool plain = isXmlText(value);
    xmlNodePtr node = findNode(pKey);
    if (node != NULL) {
        // Replace the children with plain text: the value is data, never
        // markup, whether the key is new or not.
        xmlNodeSetContent(node, NULL);
        const std::string hex = plain ? std::string() : toHex(value);
        const std::string& text = plain ? value : hex;
        if (!text.empty()) {
            xmlNodeAddContentLen(node, BAD_CAST text.data(), (int)text.size());
        }
        if (!plain) {
            // The hex mark added to an element that a hand-edited file gave
            // as many attributes as a start tag may hold would make a file
            // the reader refuses: the others go (the settings read none of
            // them).
            if (!isHexEncoded(node) && attributeCount(node) >= kMaxAttributesPerElement) {
                CCLog("CCUserDefault: the element of a key holds %zu attributes; they are dropped to mark its value "
                      "as hex", attributeCount(node));
                while (node->properties != NULL) {
                    xmlRemoveProp(node->properties);
                }
            }
            xmlSetProp(node, BAD_CAST kEncodingAttribute, BAD_CAST kHexEncoding);
        } else if (isHexEncoded(node)) {
            xmlUnsetProp(node, BAD_CAST kEncodingAttribute);
        }
        return;
    }
    xmlNodePtr root = rootNode();
    if (root == NULL) {
        return;
    }
    // The root and the keys' elements: never more than the reader accepts.
    if (s_elements >= kMaxElements) {
        CCLog("CCUserDefault: the settings hold %zu elements, as many as the file may; a new key is not stored",
              s_elements);
        return;
    }
    node = newElement(elementName(pKey), value);
    if (node == NULL) {
        return;
    }
    if (xmlAddChild(root, node) != NULL) {
        indexElement(node);
        ++s_elements;
    } else {
        xmlFreeNode(node);
    }
}

void CCUserDefault::flush()
{
    if (s_pDoc && s_bKeepFile) {
        static bool s_bReported = false;
        if (!s_bReported) {
            CCLog("CCUserDefault: %s was not read whole and is left as it is; the settings are not written",
                  m_sFilePath.c_str());
            s_bReported = true;
        }
        return;
    }
    if (s_pDoc && !saveDocument(s_pDoc, m_sFilePath)) {
        CCLog("CCUserDefault: cannot write %s", m_sFilePath.c_str());
    }
}

CCUserDefault* CCUserDefault::sharedUserDefault()
{
    initXMLFilePath();

    if (!isXMLFileExist()) {
        // A damaged file that was kept from being written over is gone.
        s_bKeepFile = false;
    }
    if (!isXMLFileExist() && !createXMLFile()) {
        // Said once: scripts may ask for the settings every frame.
        static bool s_bReported = false;
        if (!s_bReported) {
            CCLog("CCUserDefault: cannot create %s; the settings are kept in memory", m_sFilePath.c_str());
            s_bReported = true;
        }
        // An existing instance keeps its document and writes it back whole
        // at the next flush. A first one starts empty in memory, so the
        // game runs on a read-only disk; each flush tries the file again.
        if (m_spUserDefault == NULL) {
            m_spUserDefault = new CCUserDefault();
            xmlInitParser();
            useDocument(newDocument());
        }
        return m_spUserDefault;
    }

    if (m_spUserDefault == NULL) {
        m_spUserDefault = new CCUserDefault();
        xmlInitParser();
        loadDocument();
    }
    return m_spUserDefault;
}

// Reads the file whole. A file that does not read whole is moved aside (it
// is never written over) and what can be recovered from it is kept; the
// file is then written anew with that.
void CCUserDefault::loadDocument()
{
    s_bKeepFile = false;
    std::string why;
    xmlDocPtr doc = readFile(m_sFilePath, true, &why);
    if (doc != NULL) {
        useDocument(doc);
        return;
    }
    std::string moveFault;
    const std::string aside = moveAside(m_sFilePath, &moveFault);
    xmlDocPtr recovered = readFile(aside.empty() ? m_sFilePath : aside, false, NULL);
    useDocument(settingsOf(recovered));
    xmlFreeDoc(recovered);
    const std::string kept = s_index.empty() ? std::string("the settings start empty")
                                             : format("the %zu settings that could be read are kept",
                                                      s_index.size());
    if (aside.empty()) {
        // Nowhere to keep it: leave it alone for this run.
        s_bKeepFile = true;
        CCLog("CCUserDefault: %s cannot be read whole (%s) nor moved aside (%s); it is left as it is and "
              "not written, and %s in memory", m_sFilePath.c_str(), why.c_str(), moveFault.c_str(), kept.c_str());
        return;
    }
    CCLog("CCUserDefault: %s cannot be read whole (%s); it is kept as %s, and %s", m_sFilePath.c_str(),
          why.c_str(), aside.c_str(), kept.c_str());
    if (!saveDocument(s_pDoc, m_sFilePath)) {
        CCLog("CCUserDefault: cannot write %s", m_sFilePath.c_str());
    }
}

void CCUserDefault::purgeSharedUserDefault()
{
    delete m_spUserDefault;
    m_spUserDefault = NULL;
}

CCUserDefault::ReadReport CCUserDefault::lastReadReport()
{
    return s_report;
}

const std::string& CCUserDefault::getXMLFilePath()
{
    return m_sFilePath;
}

bool CCUserDefault::isXMLFileExist()
{
    // Never opened here: something that is no regular file (a named pipe
    // would wait for a writer) exists, and is found unreadable by the read.
    struct stat st;
    return stat(m_sFilePath.c_str(), &st) == 0;
}

bool CCUserDefault::createXMLFile()
{
    xmlDocPtr doc = newDocument();
    if (doc == NULL) {
        return false;
    }
    bool ok = saveDocument(doc, m_sFilePath);
    xmlFreeDoc(doc);
    return ok;
}

void CCUserDefault::initXMLFilePath()
{
    if (!m_sbIsFilePathInitialized) {
        m_sFilePath += CCFileUtils::sharedFileUtils()->getWriteablePath() + kFileName;
        m_sbIsFilePathInitialized = true;
    }
}

NS_CC_END
