#include "CCUserDefault.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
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
#include "CCFileWrite.h"
#include "CCUserDefaultParts.h"
#include "CCXmlErrorScope.h"

NS_CC_BEGIN

CCUserDefault* CCUserDefault::m_spUserDefault = NULL;
std::string CCUserDefault::m_sFilePath;
bool CCUserDefault::m_sbIsFilePathInitialized = false;

namespace user_default {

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

} // namespace user_default

namespace {

using user_default::format;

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
        // An attribute's text is a copy: NULL is libxml2 out of memory (an
        // attribute without text gives "").
        xmlChar* encoding = xmlNodeListGetString(node->doc, attr->children, 1);
        if (encoding == NULL && attr->children != NULL) {
            throw std::bad_alloc();
        }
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
    // A copy made for the call ("" for no text): NULL is libxml2 out of
    // memory, never an absent value.
    xmlChar* content = xmlNodeGetContent(node);
    if (content == NULL) {
        throw std::bad_alloc();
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

enum FileState { kFilePresent, kFileAbsent, kFileUnknown };

// Whether the settings file is there. Never opened here: something that is
// no regular file (a named pipe would wait for a writer) is there, and is
// found unreadable by the read. Only "no such file" means absent: a stat
// that fails otherwise (EIO, say) knows nothing, and an empty file must
// never be renamed over one that may be whole.
FileState fileState(const std::string& path)
{
    struct stat st;
    if (ccStatPath(path.c_str(), &st) == 0) {
        return kFilePresent;
    }
    return errno == ENOENT || errno == ENOTDIR ? kFileAbsent : kFileUnknown;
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
    // Whole or not at all: a NULL of libxml2 here is want of memory
    // (std::bad_alloc), never a value stored empty or without its mark.
    xmlNodePtr node = xmlNewNode(NULL, BAD_CAST name.c_str());
    if (node == NULL) {
        throw std::bad_alloc();
    }
    const bool plain = isXmlText(value);
    const std::string hex = plain ? std::string() : toHex(value);
    const std::string& text = plain ? value : hex;
    if (!text.empty()) {
        xmlNodePtr textNode = xmlNewTextLen(BAD_CAST text.data(), (int)text.size());
        if (textNode == NULL) {
            xmlFreeNode(node);
            throw std::bad_alloc();
        }
        xmlAddChild(node, textNode);
    }
    if (!plain && xmlSetProp(node, BAD_CAST kEncodingAttribute, BAD_CAST kHexEncoding) == NULL) {
        xmlFreeNode(node);
        throw std::bad_alloc();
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
    // Freed when memory runs out on the way (std::bad_alloc).
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> made(doc, xmlFreeDoc);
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
        if (xmlAddChild(root, copy) == NULL) {
            xmlFreeNode(copy);
        }
    }
    return made.release();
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
        // markup, whether the key is new or not. What can run out of memory
        // (the text, the hex mark) is made before the old value goes: the
        // key keeps it when memory runs out (std::bad_alloc).
        const std::string hex = plain ? std::string() : toHex(value);
        const std::string& text = plain ? value : hex;
        xmlNodePtr textNode = NULL;
        if (!text.empty()) {
            textNode = xmlNewTextLen(BAD_CAST text.data(), (int)text.size());
            if (textNode == NULL) {
                throw std::bad_alloc();
            }
        }
        if (!plain && !isHexEncoded(node) && attributeCount(node) < kMaxAttributesPerElement
            && xmlSetProp(node, BAD_CAST kEncodingAttribute, BAD_CAST kHexEncoding) == NULL) {
            xmlFreeNode(textNode);
            throw std::bad_alloc();
        }
        xmlNodeSetContent(node, NULL);
        if (textNode != NULL) {
            xmlAddChild(node, textNode);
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
            if (!isHexEncoded(node) && xmlSetProp(node, BAD_CAST kEncodingAttribute, BAD_CAST kHexEncoding) == NULL) {
                throw std::bad_alloc();
            }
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
    if (s_pDoc && !user_default::saveDocument(s_pDoc, m_sFilePath)) {
        CCLog("CCUserDefault: cannot write %s", m_sFilePath.c_str());
    }
}

CCUserDefault* CCUserDefault::sharedUserDefault()
{
    // Every use of the settings comes through here: libxml2's errors on
    // this thread go to a handler of the client's before the document is
    // read, built or changed (see CCXmlErrorScope).
    CCXmlErrorScope::quietThisThread();
    initXMLFilePath();

    const FileState state = fileState(m_sFilePath);
    if (state == kFileUnknown) {
        // Nothing is known of the file: it may be whole. It is never
        // created over nor written while this lasts; the read tells more.
        static bool s_bReported = false;
        if (!s_bReported) {
            CCLog("CCUserDefault: cannot look at %s: %s; it is not created over", m_sFilePath.c_str(),
                  strerror(errno));
            s_bReported = true;
        }
        if (m_spUserDefault == NULL) {
            m_spUserDefault = new CCUserDefault();
            loadDocument();
        }
        return m_spUserDefault;
    }
    if (state == kFileAbsent) {
        // A damaged file that was kept from being written over is gone.
        s_bKeepFile = false;
    }
    if (state == kFileAbsent && !createXMLFile() && errno != EEXIST) {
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
            useDocument(newDocument());
        }
        return m_spUserDefault;
    }

    if (m_spUserDefault == NULL) {
        m_spUserDefault = new CCUserDefault();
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
    bool unreadable = false;
    xmlDocPtr doc = user_default::readFile(m_sFilePath, true, &why, &unreadable);
    if (doc != NULL) {
        useDocument(doc);
        return;
    }
    if (unreadable) {
        // The disk failed the read, not the file: it may be whole, so it is
        // neither moved aside nor written over while this process runs.
        useDocument(newDocument());
        s_bKeepFile = true;
        CCLog("CCUserDefault: cannot read %s (%s); it is left as it is and not written, and the settings start "
              "empty in memory", m_sFilePath.c_str(), why.c_str());
        return;
    }
    std::string moveFault;
    const std::string aside = user_default::moveAside(m_sFilePath, &moveFault);
    xmlDocPtr recovered = user_default::readFile(aside.empty() ? m_sFilePath : aside, false, NULL);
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
    if (!user_default::saveDocument(s_pDoc, m_sFilePath)) {
        CCLog("CCUserDefault: cannot write %s", m_sFilePath.c_str());
    }
}

void CCUserDefault::purgeSharedUserDefault()
{
    delete m_spUserDefault;
    m_spUserDefault = NULL;
}

const std::string& CCUserDefault::getXMLFilePath()
{
    return m_sFilePath;
}

bool CCUserDefault::isXMLFileExist()
{
    return fileState(m_sFilePath) == kFilePresent;
}

bool CCUserDefault::createXMLFile()
{
    xmlDocPtr doc = newDocument();
    if (doc == NULL) {
        return false;
    }
    // Made only where nothing is: a file another launch wrote since the
    // stat stays (EEXIST), and is read as this launch's settings.
    bool ok = user_default::createDocument(doc, m_sFilePath);
    const int fault = errno;
    xmlFreeDoc(doc);
    errno = fault;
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
