// Reading XML property lists into engine containers.
//
// Values map as: <dict> -> CCDictionary, <array> -> CCArray, <string> ->
// CCString, <integer>/<real> -> CCString with the number's text (integers in
// decimal, reals in their shortest round-trip form), <true/>/<false/> ->
// "1"/"0". <date> and <data> values are skipped. A file that is not a
// well-formed property list gives an empty container. A list is read whole
// or not at all: when memory runs out for libxml2 (the parse, a copy of a
// text) the read throws std::bad_alloc, never taking the text as empty.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "CCArray.h"
#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCFileUtils.h"
#include "CCString.h"
#include "CCXmlErrorScope.h"

NS_CC_BEGIN

namespace {

bool isElement(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && strcmp((const char*)node->name, name) == 0;
}

xmlNodePtr firstElement(xmlNodePtr node)
{
    while (node != NULL && node->type != XML_ELEMENT_NODE) {
        node = node->next;
    }
    return node;
}

std::string textOf(xmlNodePtr node)
{
    // Freed however the copy ends (it may run out of memory). An element's
    // content is a copy made for the call, "" when it has none: NULL is
    // libxml2 out of memory.
    std::unique_ptr<xmlChar, void (*)(void*)> content(xmlNodeGetContent(node), xmlFree);
    if (!content) {
        throw std::bad_alloc();
    }
    return std::string((const char*)content.get());
}

std::string trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The shortest text that reads back as v. Readers take numbers apart with
// atoi as well as atof, so values of everyday size are written without an
// exponent ("1000", not "1e+03").
std::string realText(double v)
{
    char buf[64];
    for (int precision = 1; precision <= 17; ++precision) {
        snprintf(buf, sizeof(buf), "%.*g", precision, v);
        if (strtod(buf, NULL) == v) {
            break;
        }
    }
    const double magnitude = fabs(v);
    if (strchr(buf, 'e') != NULL && magnitude >= 1e-5 && magnitude < 1e17) {
        for (int decimals = 0; decimals <= 22; ++decimals) {
            snprintf(buf, sizeof(buf), "%.*f", decimals, v);
            if (strtod(buf, NULL) == v) {
                break;
            }
        }
    }
    return buf;
}

// The text form of a number element; false when it holds no number.
bool numberText(xmlNodePtr node, std::string& out)
{
    const std::string text = trimmed(textOf(node));
    if (text.empty()) {
        return false;
    }
    char* end = NULL;
    errno = 0;
    if (isElement(node, "integer")) {
        long long v = strtoll(text.c_str(), &end, 10);
        if (*end != '\0' || errno == ERANGE) {
            return false;
        }
        char buf[32];
        snprintf(buf, sizeof(buf), "%lld", v);
        out = buf;
        return true;
    }
    double v = strtod(text.c_str(), &end);
    if (*end != '\0') {
        return false;
    }
    out = realText(v);
    return true;
}

enum ValueKind { kSkipped, kValue, kMalformed };

CCDictionary* readDictionary(xmlNodePtr dictNode, bool& ok);
CCArray* readArray(xmlNodePtr arrayNode, bool& ok);

// A new object (reference count 1) for a value element, NULL for skipped
// kinds; kMalformed stops the whole read.
ValueKind readValue(xmlNodePtr node, CCObject*& value)
{
    value = NULL;
    bool ok = true;
    if (isElement(node, "dict")) {
        value = readDictionary(node, ok);
    } else if (isElement(node, "string")) {
        value = new CCString(textOf(node));
    } else if (isElement(node, "integer") || isElement(node, "real")) {
        std::string text;
        ok = numberText(node, text);
        if (ok) {
            value = new CCString(text);
        }
    } else if (isElement(node, "true")) {
        value = new CCString("1");
    } else if (isElement(node, "false")) {
        value = new CCString("0");
    } else if (isElement(node, "array")) {
        value = readArray(node, ok);
    } else if (isElement(node, "date") || isElement(node, "data")) {
        return kSkipped;
    } else {
        return kMalformed;
    }
    if (!ok) {
        CC_SAFE_RELEASE(value);
        value = NULL;
        return kMalformed;
    }
    return kValue;
}

// Lets go of what a read made when it stops for want of memory
// (std::bad_alloc goes on to the caller, nothing leaks).
struct Made
{
    CCObject* container;
    CCObject* value = NULL;
    explicit Made(CCObject* c) : container(c) {}
    ~Made()
    {
        CC_SAFE_RELEASE(value);
        CC_SAFE_RELEASE(container);
    }
    template <typename T>
    T* take()
    {
        CCObject* c = container;
        container = NULL;
        return static_cast<T*>(c);
    }
};

CCDictionary* readDictionary(xmlNodePtr dictNode, bool& ok)
{
    CCDictionary* dict = new CCDictionary();
    Made made(dict);
    for (xmlNodePtr key = firstElement(dictNode->children); key != NULL && ok;
         key = firstElement(key->next)) {
        xmlNodePtr valueNode = firstElement(key->next);
        if (!isElement(key, "key") || valueNode == NULL) {
            ok = false;
            break;
        }
        const std::string name = textOf(key);
        ValueKind kind = readValue(valueNode, made.value);
        if (kind == kMalformed) {
            ok = false;
        } else if (made.value != NULL) {
            if (name.empty()) {
                // The dictionary takes no empty key; file data must not stop the program.
                CCLog("property list: an entry with an empty key is skipped");
            } else {
                dict->setObject(made.value, name);
            }
            CC_SAFE_RELEASE_NULL(made.value);
        }
        key = valueNode;
    }
    return made.take<CCDictionary>();
}

CCArray* readArray(xmlNodePtr arrayNode, bool& ok)
{
    CCArray* array = new CCArray();
    Made made(array);
    for (xmlNodePtr item = firstElement(arrayNode->children); item != NULL && ok;
         item = firstElement(item->next)) {
        ValueKind kind = readValue(item, made.value);
        if (kind == kMalformed) {
            ok = false;
        } else if (made.value != NULL) {
            array->addObject(made.value);
            CC_SAFE_RELEASE_NULL(made.value);
        }
    }
    return made.take<CCArray>();
}

// Frees the document however the read ends.
struct Document
{
    xmlDocPtr doc = NULL;
    ~Document()
    {
        if (doc) {
            xmlFreeDoc(doc);
        }
    }
};

// The root value element of the property list at path, or NULL; the caller
// frees the document.
xmlNodePtr loadRoot(const char* pFileName, xmlDocPtr& doc)
{
    doc = NULL;
    if (pFileName == NULL) {
        return NULL;
    }
    CCFileUtils* fileUtils = CCFileUtils::sharedFileUtils();
    const char* fullPath = fileUtils->fullPathFromRelativePath(pFileName);
    const char* realPath = fileUtils->getRealFilePath(fullPath);
    if (realPath == NULL) {
        return NULL;
    }
    // A missing list is an empty container, without the failed-read alert.
    unsigned long size = 0;
    unsigned char* data = fileUtils->_getFileData(realPath, "rb", &size);
    if (data == NULL) {
        return NULL;
    }
    std::unique_ptr<unsigned char[]> bytes(data);
    if (size > 0 && size < (unsigned long)INT32_MAX) {
        CCXmlErrorScope errors;
        doc = xmlReadMemory((const char*)data, (int)size, realPath, NULL,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (errors.ranOutOfMemory()) {
            // Whole or not at all: a document libxml2 ran short for may
            // lack what the file holds.
            if (doc) {
                xmlFreeDoc(doc);
                doc = NULL;
            }
            throw std::bad_alloc();
        }
    }
    bytes.reset();
    if (doc == NULL) {
        CCLog("property list: %s is not well-formed XML", realPath);
        return NULL;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root != NULL && isElement(root, "plist")) {
        root = firstElement(root->children);
    }
    return root;
}

} // namespace

CCDictionary* ccFileUtils_dictionaryWithContentsOfFileThreadSafe(const char* pFileName)
{
    // libxml2's errors (the walk copies texts too) go to the scope.
    CCXmlErrorScope errors;
    Document document;
    xmlNodePtr root = loadRoot(pFileName, document.doc);
    CCDictionary* dict = NULL;
    if (root != NULL && isElement(root, "dict")) {
        bool ok = true;
        dict = readDictionary(root, ok);
        if (!ok) {
            CCLog("property list: %s is malformed", pFileName);
            dict->release();
            dict = NULL;
        }
    }
    return dict ? dict : new CCDictionary();
}

CCArray* ccFileUtils_arrayWithContentsOfFileThreadSafe(const char* pFileName)
{
    // libxml2's errors (the walk copies texts too) go to the scope.
    CCXmlErrorScope errors;
    Document document;
    xmlNodePtr root = loadRoot(pFileName, document.doc);
    CCArray* array = NULL;
    if (root != NULL && isElement(root, "array")) {
        bool ok = true;
        array = readArray(root, ok);
        if (!ok) {
            CCLog("property list: %s is malformed", pFileName);
            array->release();
            array = NULL;
        }
    }
    return array ? array : new CCArray();
}

NS_CC_END
