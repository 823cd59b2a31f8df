/*
 * Reads the text description of a bitmap font and keeps its glyphs and kerning pairs in two uthash
 * tables, keyed by character id and by packed id pair. FNTConfigLoadFile is the cached way in: it
 * looks a file up in a shared dictionary and on a miss has create parse it. The parser goes line
 * by line, hands each known kind of line to its own method, and gives up on the whole font at the
 * first bad one. Labels then query the tables through const lookups, and the destructor frees the
 * entries.
 */
#include "CCBMFontConfiguration.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ccUthash.h"

#include "CCCommon.h"
#include "CCConfiguration.h"
#include "CCCreate.h"
#include "CCDictionary.h"
#include "CCFileUtils.h"
#include "CCString.h"

NS_CC_BEGIN

struct tCCFontDefHashElement
{
    unsigned int key; // the charID
    ccBMFontDef fontDef;
    // uthash links the entries through this member, so an element must stay at its address while
    // it is in a table.
    UT_hash_handle hh;
};

struct tCCKerningHashElement
{
    int key; // (first << 16) | (second & 0xffff)
    int amount;
    UT_hash_handle hh;
};

namespace {

// Created by the first load and dropped by FNTConfigRemoveCache; the next load then starts a new
// one.
CCDictionary* s_pConfigurations = NULL;

int kerningKey(int first, int second)
{
    // Only the low 16 bits of each id enter the key. The pair 65, 86 gives 65 * 65536 + 86 =
    // 4259926. The shift is done unsigned so that a large first id cannot overflow a signed int.
    return (int)(((unsigned int)first << 16) | ((unsigned int)second & 0xffff));
}

// The value of "key=" (key given with its "="): from its first occurrence in
// the line to the next space or the end of the line, scanned with format
// (which starts with the key again). False when the key is absent or the
// value does not scan.
template <typename T>
bool scanField(const std::string& line, const char* key, const char* format, T* out)
{
    size_t at = line.find(key);
    if (at == std::string::npos) {
        return false;
    }
    size_t end = line.find(' ', at);
    // Cutting at the space makes an empty value fail. In "x= 5" the field is just "x=", whereas
    // scanning the full line would skip the blank and take the 5.
    std::string field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return sscanf(field.c_str(), format, out) == 1;
}

bool startsWith(const std::string& line, const char* prefix)
{
    // A line shorter than the prefix, including an empty one, compares unequal.
    return line.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

// Returns a configuration without a reference for the caller, who must retain it to keep it beyond
// the removal of the cache.
CCBMFontConfiguration* FNTConfigLoadFile(const char* fntFile)
{
    if (!fntFile) {
        return NULL;
    }
    if (!s_pConfigurations) {
        s_pConfigurations = new CCDictionary();
    }
    // Found by the form the table keeps: a font file named by a long path
    // would be read again at every label.
    CCBMFontConfiguration* configuration =
        (CCBMFontConfiguration*)s_pConfigurations->objectForKey(ccStoredDictKey(fntFile));
    if (!configuration) {
        configuration = CCBMFontConfiguration::create(fntFile);
        // A failed load is not remembered, so the next request for the same file tries to read it
        // again.
        if (configuration) {
            s_pConfigurations->setObject(configuration, fntFile);
        }
    }
    return configuration;
}

void FNTConfigRemoveCache(void)
{
    if (s_pConfigurations) {
        s_pConfigurations->removeAllObjects();
        CC_SAFE_RELEASE_NULL(s_pConfigurations);
    }
}

// ---- configuration

CCBMFontConfiguration::CCBMFontConfiguration()
    : m_pFontDefDictionary(NULL)
    , m_nCommonHeight(0)
    , m_pKerningDictionary(NULL)
{
    // A file without an info line still loads, and its padding then stays at these zeros.
    m_tPadding.left = m_tPadding.top = m_tPadding.right = m_tPadding.bottom = 0;
}

CCBMFontConfiguration::~CCBMFontConfiguration()
{
    purgeFontDefDictionary();
    purgeKerningDictionary();
}

CCBMFontConfiguration* CCBMFontConfiguration::create(const char* fntFile)
{
    CCBMFontConfiguration* configuration = new CCBMFontConfiguration();
    bool inited;
    // Parsing allocates strings and table entries and may throw. Nothing else owns the new object
    // at that point, so it is released before the exception goes on.
    try {
        inited = configuration->initWithFNTfile(fntFile);
    } catch (...) {
        configuration->release();
        throw;
    }
    return ccInitedOrNull(configuration, inited);
}

bool CCBMFontConfiguration::initWithFNTfile(const char* fntFile)
{
    return fntFile && parseConfigFile(fntFile);
}

const char* CCBMFontConfiguration::description()
{
    CCString* s = CCString::createWithFormat("<CCBMFontConfiguration = %08llX | Glyphs:%u Kernings:%u | Image = %s>",
                                             (unsigned long long)m_uID, getGlyphCount(), getKerningCount(),
                                             m_sAtlasName.c_str());
    // The characters belong to a string that is not retained here; copy them to keep them.
    return s->getCString();
}

// The result points into the table entry, so it is valid only until the glyph table is purged.
// NULL means the font has no such glyph.
const ccBMFontDef* CCBMFontConfiguration::fontDefForChar(unsigned int charID) const
{
    tCCFontDefHashElement* element = NULL;
    HASH_FIND_INT(m_pFontDefDictionary, &charID, element);
    return element ? &element->fontDef : NULL;
}

unsigned int CCBMFontConfiguration::getGlyphCount() const
{
    return HASH_COUNT(m_pFontDefDictionary);
}

// When the pair has no entry, amount keeps its old value. A NULL amount just asks whether the pair
// exists.
bool CCBMFontConfiguration::kerningAmount(int first, int second, int* amount) const
{
    int key = kerningKey(first, second);
    tCCKerningHashElement* element = NULL;
    HASH_FIND_INT(m_pKerningDictionary, &key, element);
    if (element && amount) {
        *amount = element->amount;
    }
    return element != NULL;
}

unsigned int CCBMFontConfiguration::getKerningCount() const
{
    return HASH_COUNT(m_pKerningDictionary);
}

void CCBMFontConfiguration::purgeFontDefDictionary()
{
    tCCFontDefHashElement *current, *tmp;
    // HASH_ITER fetches the next element into tmp before the body runs, which is why current can
    // be deleted inside the loop. Removing the last element sets the table head to NULL, so a
    // second purge finds nothing.
    HASH_ITER(hh, m_pFontDefDictionary, current, tmp) {
        HASH_DEL(m_pFontDefDictionary, current);
        delete current;
    }
}

void CCBMFontConfiguration::purgeKerningDictionary()
{
    tCCKerningHashElement *current, *tmp;
    HASH_ITER(hh, m_pKerningDictionary, current, tmp) {
        HASH_DEL(m_pKerningDictionary, current);
        delete current;
    }
}

// ---- parsing

bool CCBMFontConfiguration::parseConfigFile(const char* fntFile)
{
    std::string path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(fntFile);
    CCString* contents = CCString::createWithContentsOfFile(path.c_str());
    if (!contents) {
        CCLog("CCBMFontConfiguration: cannot read %s", fntFile);
        return false;
    }
    const std::string& text = contents->m_sString;

    size_t start = 0;
    unsigned int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A last line without a newline moves start to the end of the text, which ends the loop
        // after that line is handled.
        start = end == std::string::npos ? text.size() : end + 1;
        lineNumber++;

        // Lines of a kind not listed below leave ok true and are passed over, "kernings count="
        // among them. The order of the tests matters: "chars count=95" also begins with "char", so
        // it has to be caught before the glyph branch, where it would fail the whole font.
        bool ok = true;
        if (startsWith(line, "info face")) {
            ok = parseInfoArguments(line);
        } else if (startsWith(line, "common lineHeight")) {
            ok = parseCommonArguments(line);
        } else if (startsWith(line, "page id")) {
            ok = parseImageFileName(line, fntFile);
        } else if (startsWith(line, "chars c")) {
            // the number of characters: the glyph lines say it again
        } else if (startsWith(line, "char")) {
            tCCFontDefHashElement* element = new tCCFontDefHashElement();
            ok = parseCharacterDefinition(line, &element->fontDef);
            if (ok) {
                // The key is copied from the parsed definition because uthash finds an element by
                // its own key member.
                element->key = element->fontDef.charID;
                tCCFontDefHashElement* earlier = NULL;
                HASH_FIND_INT(m_pFontDefDictionary, &element->key, earlier);
                if (earlier) {
                    delete element; // the first definition of an id stays
                } else {
                    // From here on the table owns the element, and purgeFontDefDictionary deletes
                    // it.
                    HASH_ADD_INT(m_pFontDefDictionary, key, element);
                    ccHashAdded(element, [&] { delete element; });
                }
            } else {
                delete element;
            }
        } else if (startsWith(line, "kerning first")) {
            ok = parseKerningEntry(line);
        }
        if (!ok) {
            CCLog("CCBMFontConfiguration: %s line %u is not usable: %s", fntFile, lineNumber, line.c_str());
            // Entries from earlier lines remain in the tables and are freed with the object.
            return false;
        }
    }
    return true;
}

// For "padding=1,2,3,4" top becomes 1, right 2, bottom 3 and left 4. Fewer than four numbers make
// the line unusable.
bool CCBMFontConfiguration::parseInfoArguments(const std::string& line)
{
    size_t at = line.find("padding=");
    if (at == std::string::npos) {
        return false;
    }
    // The order in the file is top, right, bottom, left.
    return sscanf(line.c_str() + at, "padding=%d,%d,%d,%d", &m_tPadding.top, &m_tPadding.right,
                  &m_tPadding.bottom, &m_tPadding.left) == 4;
}

bool CCBMFontConfiguration::parseCommonArguments(const std::string& line)
{
    int scaleW = 0, scaleH = 0, pages = 0;
    // The scans stop at the first missing field. Only the line height is kept; the page size and
    // page count are just checked.
    if (!scanField(line, "lineHeight=", "lineHeight=%d", &m_nCommonHeight)
        || !scanField(line, "scaleW=", "scaleW=%d", &scaleW) || !scanField(line, "scaleH=", "scaleH=%d", &scaleH)
        || !scanField(line, "pages=", "pages=%d", &pages)) {
        return false;
    }
    int maxTextureSize = CCConfiguration::sharedConfiguration()->getMaxTextureSize();
    // A page exactly as large as the limit is accepted: with a limit of 4096, a width of 4096
    // passes and 4097 does not.
    if (scaleW > maxTextureSize || scaleH > maxTextureSize) {
        CCLog("CCBMFontConfiguration: page of %d x %d is larger than the supported %d", scaleW, scaleH,
              maxTextureSize);
        return false;
    }
    // m_sAtlasName has room for one image, so glyphs on a second page could not be drawn.
    if (pages != 1) {
        CCLog("CCBMFontConfiguration: only fonts of one page are supported, not %d", pages);
        return false;
    }
    return true;
}

bool CCBMFontConfiguration::parseImageFileName(const std::string& line, const char* fntFile)
{
    // The first equals sign belongs to the id. In a line such as page id=0 file="font.png" the
    // text up to the next space is "0".
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    size_t space = line.find(' ', equals);
    std::string id = line.substr(equals + 1, space == std::string::npos ? std::string::npos : space - equals - 1);
    int pageId = -1;
    if (sscanf(id.c_str(), "%d", &pageId) != 1 || pageId != 0) {
        CCLog("CCBMFontConfiguration: only page 0 is supported, not %s", id.c_str());
        return false;
    }
    size_t open = line.find('"');
    // A missing opening quote carries npos over to close, so the one test below covers both
    // quotes.
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) {
        return false;
    }
    // Taking the text between the quotes lets the name contain spaces. In the example above open
    // is 15 and close is 24, which gives the 8 characters font.png.
    std::string name = line.substr(open + 1, close - open - 1);
    std::string atlas = CCFileUtils::sharedFileUtils()->fullPathFromRelativeFile(name.c_str(), fntFile);
    if (!CCFileUtils::isInsideGameFolders(atlas, CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(fntFile))) {
        return false;
    }
    // Stored only after the folder check, so a refused name leaves the member unchanged.
    m_sAtlasName = atlas;
    return true;
}

bool CCBMFontConfiguration::parseCharacterDefinition(const std::string& line, ccBMFontDef* def)
{
    float x = 0, y = 0, width = 0, height = 0;
    // All eight fields are required. A failure part way leaves def partly filled, and
    // parseConfigFile then deletes the element that holds it.
    if (!scanField(line, "id=", "id=%u", &def->charID) || !scanField(line, "x=", "x=%f", &x)
        || !scanField(line, "y=", "y=%f", &y) || !scanField(line, "width=", "width=%f", &width)
        || !scanField(line, "height=", "height=%f", &height)
        || !scanField(line, "xoffset=", "xoffset=%hd", &def->xOffset)
        || !scanField(line, "yoffset=", "yoffset=%hd", &def->yOffset)
        || !scanField(line, "xadvance=", "xadvance=%hd", &def->xAdvance)) {
        return false;
    }
    // %f also accepts "nan" and "inf". NaN would slip through the sign test below, because any
    // comparison with it is false.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        return false;
    }
    if (width < 0 || height < 0) {
        // A rectangle of negative size is a broken file, not a caller's
        // mistake: refuse the font here rather than reach the rectangle's
        // own precondition.
        CCLog("CCBMFontConfiguration: glyph %u has a negative size %g x %g", def->charID, width, height);
        return false;
    }
    def->rect = CCRect(x, y, width, height);
    return true;
}

bool CCBMFontConfiguration::parseKerningEntry(const std::string& line)
{
    int first = 0, second = 0, amount = 0;
    if (!scanField(line, "first=", "first=%d", &first) || !scanField(line, "second=", "second=%d", &second)
        || !scanField(line, "amount=", "amount=%d", &amount)) {
        return false;
    }
    tCCKerningHashElement* element = new tCCKerningHashElement();
    // The pair is ordered: 65 before 86 and 86 before 65 have different keys and may have
    // different amounts.
    element->key = kerningKey(first, second);
    element->amount = amount;
    tCCKerningHashElement* earlier = NULL;
    HASH_FIND_INT(m_pKerningDictionary, &element->key, earlier);
    if (earlier) {
        // As with glyphs, the first entry for a key stays. A repeated pair is not an error, and
        // the line still counts as usable.
        delete element;
    } else {
        HASH_ADD_INT(m_pKerningDictionary, key, element);
        ccHashAdded(element, [&] { delete element; });
    }
    return true;
}

NS_CC_END
