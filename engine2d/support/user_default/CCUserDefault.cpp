#include "CCUserDefault.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "CCCommon.h"
#include "CCFileUtils.h"

NS_CC_BEGIN

CCUserDefault* CCUserDefault::m_spUserDefault = NULL;
std::string CCUserDefault::m_sFilePath;
bool CCUserDefault::m_sbIsFilePathInitialized = false;

namespace {

const char* const kRootName = "userDefaultRoot";
const char* const kFileName = "UserDefault.xml";
const char* const kEncodedPrefix = "_x-";

xmlDocPtr s_pDoc = NULL;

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

xmlNodePtr rootNode()
{
    return s_pDoc ? xmlDocGetRootElement(s_pDoc) : NULL;
}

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

// The key's text; false when the key is absent or its element is empty.
bool readValue(const char* pKey, std::string& value)
{
    xmlNodePtr node = findNode(pKey);
    if (node == NULL || node->children == NULL) {
        return false;
    }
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
    const std::string tmp = path + ".tmp";
    FILE* fp = fopen(tmp.c_str(), "wb");
    bool ok = fp != NULL;
    if (ok) {
        ok = fwrite(text, 1, (size_t)length, fp) == (size_t)length;
        ok = fclose(fp) == 0 && ok;
    }
    xmlFree(text);
    if (!ok) {
        if (fp != NULL) {
            remove(tmp.c_str());
        }
        return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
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

void CCUserDefault::setValueForKey(const char* pKey, const std::string& value)
{
    xmlNodePtr node = findNode(pKey);
    if (node != NULL) {
        // Replace the children with plain text: the value is data, never
        // markup, whether the key is new or not.
        xmlNodeSetContent(node, NULL);
        if (!value.empty()) {
            xmlNodeAddContentLen(node, BAD_CAST value.data(), (int)value.size());
        }
        return;
    }
    xmlNodePtr root = rootNode();
    if (root == NULL) {
        return;
    }
    node = xmlNewNode(NULL, BAD_CAST elementName(pKey).c_str());
    if (node == NULL) {
        return;
    }
    if (!value.empty()) {
        xmlAddChild(node, xmlNewTextLen(BAD_CAST value.data(), (int)value.size()));
    }
    if (xmlAddChild(root, node) != NULL) {
        indexElement(node);
    } else {
        xmlFreeNode(node);
    }
}

void CCUserDefault::flush()
{
    if (s_pDoc && !saveDocument(s_pDoc, m_sFilePath)) {
        CCLog("CCUserDefault: cannot write %s", m_sFilePath.c_str());
    }
}

CCUserDefault* CCUserDefault::sharedUserDefault()
{
    initXMLFilePath();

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
        useDocument(xmlReadFile(m_sFilePath.c_str(), "utf-8",
                                XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (rootNode() == NULL) {
            // Nothing recoverable: start over, so that new settings are kept.
            CCLog("CCUserDefault: %s holds no settings, starting afresh", m_sFilePath.c_str());
            useDocument(newDocument());
        }
    }
    return m_spUserDefault;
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
    FILE* fp = fopen(m_sFilePath.c_str(), "r");
    if (fp == NULL) {
        return false;
    }
    fclose(fp);
    return true;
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
