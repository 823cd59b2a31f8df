#include "CCSpriteFrameCache.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "CCArray.h"
#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCFileUtils.h"
#include "CCSpriteFrame.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"

NS_CC_BEGIN

static CCSpriteFrameCache* s_pSharedSpriteFrameCache = NULL;

namespace {

CCDictionary* dictionaryAt(CCDictionary* dict, const char* key)
{
    return dynamic_cast<CCDictionary*>(dict->objectForKey(key));
}

// Reads the sheet; NULL when the file held no dictionary with content.
CCDictionary* readSheet(const char* fullPath)
{
    CCDictionary* dict = CCDictionary::createWithContentsOfFileThreadSafe(fullPath);
    if (dict && dict->count() == 0) {
        dict->release();
        return NULL;
    }
    return dict;
}

} // namespace

CCSpriteFrameCache::CCSpriteFrameCache()
: m_pSpriteFrames(NULL)
, m_pSpriteFramesAliases(NULL)
, m_pLoadedFileNames(NULL)
{
}

CCSpriteFrameCache::~CCSpriteFrameCache()
{
    CC_SAFE_RELEASE(m_pSpriteFrames);
    CC_SAFE_RELEASE(m_pSpriteFramesAliases);
    delete m_pLoadedFileNames;
}

bool CCSpriteFrameCache::init(void)
{
    m_pSpriteFrames = new CCDictionary();
    m_pSpriteFramesAliases = new CCDictionary();
    m_pLoadedFileNames = new std::set<std::string>();
    return true;
}

CCSpriteFrameCache* CCSpriteFrameCache::sharedSpriteFrameCache(void)
{
    if (!s_pSharedSpriteFrameCache) {
        s_pSharedSpriteFrameCache = new CCSpriteFrameCache();
        s_pSharedSpriteFrameCache->init();
    }
    return s_pSharedSpriteFrameCache;
}

void CCSpriteFrameCache::purgeSharedSpriteFrameCache(void)
{
    CC_SAFE_RELEASE(s_pSharedSpriteFrameCache);
    s_pSharedSpriteFrameCache = NULL;
}

namespace {

// The key a frame dictionary of the format cannot do without (its size), or
// NULL when it has all of them. A frame written in another format's keys
// reads as an empty frame, which draws nothing.
const char* missingFrameKey(CCDictionary* frameDict, int format)
{
    static const char* const kNeeded[4][2] = {
        {"width", "height"}, {"frame", NULL}, {"frame", NULL}, {"spriteSize", "textureRect"}};
    for (const char* key : kNeeded[format]) {
        if (key && !frameDict->objectForKey(key)) {
            return key;
        }
    }
    return NULL;
}

// The sheet's format (0 when its metadata gives none), or false with the
// format as written in text when it is not one of 0..3. The whole text is the
// number: a word, a fraction or a number past an int's range is not cut down
// to a format the client reads, which would read the frames with the wrong
// keys.
bool sheetFormat(CCDictionary* metadataDict, int* format, std::string* text)
{
    *format = 0;
    CCObject* value = metadataDict ? metadataDict->objectForKey("format") : NULL;
    if (!value) {
        return true;
    }
    CCString* written = dynamic_cast<CCString*>(value);
    if (!written) {
        *text = dynamic_cast<CCDictionary*>(value) ? "a dictionary" : "an array";
        return false;
    }
    *text = written->getCString();
    const char* start = text->c_str();
    while (isspace((unsigned char)*start)) {
        ++start;
    }
    if (!*start) {
        return true; // written empty: no format given
    }
    char* end = NULL;
    const double number = strtod(start, &end);
    while (isspace((unsigned char)*end)) {
        ++end;
    }
    if (*end || !(number >= 0 && number <= 3) || number != std::floor(number)) {
        return false;
    }
    *format = (int)number;
    return true;
}

} // namespace

void CCSpriteFrameCache::addSpriteFramesWithDictionary(CCDictionary* dictionary, CCTexture2D* pobTexture)
{
    addSheetFrames(dictionary, pobTexture, NULL);
}

void CCSpriteFrameCache::addSheetFrames(CCDictionary* dictionary, CCTexture2D* pobTexture, const char* sheet)
{
    if (!dictionary) {
        return;
    }
    const char* sheetName = sheet ? sheet : "(a dictionary)";
    CCDictionary* metadataDict = dictionaryAt(dictionary, "metadata");
    CCDictionary* framesDict = dictionaryAt(dictionary, "frames");
    int format = 0;
    std::string formatText;
    if (!sheetFormat(metadataDict, &format, &formatText)) {
        CCLog("CCSpriteFrameCache: sprite sheet %s has format %s, which this client does not read (it reads "
              "formats 0 to 3); no frames added",
              sheetName, formatText.c_str());
        return;
    }
    if (!framesDict) {
        return;
    }
    // Frames without the keys of the sheet's format are still added (empty),
    // and the sheet gets one line that says so.
    int withoutKeys = 0;
    std::string firstWithout;
    const char* firstMissing = NULL;

    // The frames and aliases are made first, then added: when memory runs
    // out (std::bad_alloc) the cache is as it was.
    Additions additions;
    CCDictElement* pElement = NULL;
    CCDICT_FOREACH(framesDict, pElement)
    {
        CCDictionary* frameDict = dynamic_cast<CCDictionary*>(pElement->getObject());
        std::string spriteFrameName = pElement->getStrKey();
        if (!frameDict || m_pSpriteFrames->objectForKey(spriteFrameName)) {
            continue;
        }
        if (const char* missing = missingFrameKey(frameDict, format)) {
            if (withoutKeys++ == 0) {
                firstWithout = spriteFrameName;
                firstMissing = missing;
            }
        }
        additions.frames.push_back(std::make_pair(spriteFrameName, (CCSpriteFrame*)NULL));
        CCSpriteFrame* spriteFrame = new CCSpriteFrame();
        additions.frames.back().second = spriteFrame;
        if (format == 0) {
            float x = frameDict->valueForKey("x")->floatValue();
            float y = frameDict->valueForKey("y")->floatValue();
            float w = frameDict->valueForKey("width")->floatValue();
            float h = frameDict->valueForKey("height")->floatValue();
            float ox = frameDict->valueForKey("offsetX")->floatValue();
            float oy = frameDict->valueForKey("offsetY")->floatValue();
            // Sizes are taken without their signs (in floats: the int's own
            // absolute value overflows for the least int).
            const float ow = std::fabs((float)frameDict->valueForKey("originalWidth")->intValue());
            const float oh = std::fabs((float)frameDict->valueForKey("originalHeight")->intValue());
            if (!(w >= 0.0f && h >= 0.0f)) {
                CCLog("CCSpriteFrameCache: frame %s has a negative size; left out", spriteFrameName.c_str());
                additions.dropLastFrame();
                continue;
            }
            spriteFrame->initWithTexture(pobTexture, CCRect(x, y, w, h), false, CCPoint(ox, oy),
                                         CCSize(ow, oh));
        } else if (format == 1 || format == 2) {
            CCRect frame = CCRectFromString(frameDict->valueForKey("frame")->getCString());
            bool rotated = false;
            if (format == 2) {
                rotated = frameDict->valueForKey("rotated")->boolValue();
            }
            CCPoint offset = CCPointFromString(frameDict->valueForKey("offset")->getCString());
            CCSize sourceSize = CCSizeFromString(frameDict->valueForKey("sourceSize")->getCString());
            spriteFrame->initWithTexture(pobTexture, frame, rotated, offset, sourceSize);
        } else {
            CCSize spriteSize = CCSizeFromString(frameDict->valueForKey("spriteSize")->getCString());
            CCPoint spriteOffset = CCPointFromString(frameDict->valueForKey("spriteOffset")->getCString());
            CCSize spriteSourceSize = CCSizeFromString(frameDict->valueForKey("spriteSourceSize")->getCString());
            CCRect textureRect = CCRectFromString(frameDict->valueForKey("textureRect")->getCString());
            bool textureRotated = frameDict->valueForKey("textureRotated")->boolValue();
            if (!(spriteSize.width >= 0.0f && spriteSize.height >= 0.0f)) {
                CCLog("CCSpriteFrameCache: frame %s has a negative size; left out", spriteFrameName.c_str());
                additions.dropLastFrame();
                continue;
            }

            CCArray* aliases = dynamic_cast<CCArray*>(frameDict->objectForKey("aliases"));
            CCObject* pObj = NULL;
            CCARRAY_FOREACH(aliases, pObj)
            {
                CCString* alias = dynamic_cast<CCString*>(pObj);
                if (alias) {
                    additions.aliases.push_back(std::make_pair(std::string(alias->getCString()), spriteFrameName));
                }
            }
            spriteFrame->initWithTexture(pobTexture,
                                         CCRect(textureRect.origin.x, textureRect.origin.y, spriteSize.width,
                                                spriteSize.height),
                                         textureRotated, spriteOffset, spriteSourceSize);
        }
    }
    if (withoutKeys > 0) {
        CCLog("CCSpriteFrameCache: sprite sheet %s has format %d, but %d of its frames lack that format's keys "
              "(frame %s has no \"%s\"): they are empty and draw nothing",
              sheetName, format, withoutKeys, firstWithout.c_str(), firstMissing);
    }
    additions.addTo(m_pSpriteFrames, m_pSpriteFramesAliases);
}

CCSpriteFrameCache::Additions::~Additions()
{
    for (auto& frame : frames) {
        CC_SAFE_RELEASE(frame.second);
    }
}

void CCSpriteFrameCache::Additions::dropLastFrame()
{
    CC_SAFE_RELEASE(frames.back().second);
    frames.pop_back();
}

// Adds the frames and the aliases, or none of them: what was added is taken
// back (and the aliases set again to what they named) when one cannot be.
void CCSpriteFrameCache::Additions::addTo(CCDictionary* frameTable, CCDictionary* aliasTable)
{
    size_t added = 0;
    std::vector<CCObject*> before;   // what each alias named, or NULL
    try {
        before.reserve(aliases.size());
        for (; added < frames.size(); ++added) {
            frameTable->setObject(frames[added].second, frames[added].first);
        }
        CCString* key = NULL;
        for (const auto& alias : aliases) {
            if (!key || key->m_sString != alias.second) {
                key = CCString::create(alias.second);
            }
            CCObject* old = aliasTable->objectForKey(ccStoredDictKey(alias.first));
            CC_SAFE_RETAIN(old);
            before.push_back(old);
            aliasTable->setObject(key, alias.first);
        }
    } catch (...) {
        for (size_t i = before.size(); i-- > 0;) {
            // Setting a key that is there again allocates nothing.
            if (before[i]) {
                aliasTable->setObject(before[i], aliases[i].first);
                before[i]->release();
            } else {
                aliasTable->removeObjectForKey(ccStoredDictKey(aliases[i].first));
            }
        }
        while (added-- > 0) {
            frameTable->removeObjectForKey(frames[added].first);
        }
        throw;
    }
    for (CCObject* old : before) {
        CC_SAFE_RELEASE(old);
    }
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const char* pszPlist, CCTexture2D* pobTexture)
{
    if (!pszPlist) {
        return;
    }
    std::string fullPath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(pszPlist);
    CCDictionary* dict = CCDictionary::createWithContentsOfFile(fullPath.c_str());
    addSheetFrames(dict, pobTexture, pszPlist);
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const char* plist, const char* textureFileName)
{
    CCAssert(textureFileName, "textureFileName");
    if (!textureFileName) {
        return;
    }
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(textureFileName);
    if (texture) {
        addSpriteFramesWithFile(plist, texture);
    } else {
        CCLog("CCSpriteFrameCache: couldn't load texture file %s", textureFileName);
    }
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const char* pszPlist)
{
    CCAssert(pszPlist, "pszPlist");
    if (!pszPlist || m_pLoadedFileNames->count(pszPlist)) {
        return;
    }
    std::string fullPath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(pszPlist);
    // A sheet that could not be read is not recorded as loaded, so that a
    // later call (after a download, say) still loads it.
    CCDictionary* dict = readSheet(fullPath.c_str());
    if (!dict) {
        CCLog("CCSpriteFrameCache: couldn't read sprite sheet %s", pszPlist);
        return;
    }
    dict->autorelease();

    std::string texturePath;
    CCDictionary* metadataDict = dictionaryAt(dict, "metadata");
    if (metadataDict) {
        texturePath = metadataDict->valueForKey("textureFileName")->getCString();
    }
    if (!texturePath.empty()) {
        texturePath = CCFileUtils::sharedFileUtils()->fullPathFromRelativeFile(texturePath.c_str(), fullPath.c_str());
        if (!CCFileUtils::isInsideGameFolders(texturePath, fullPath.c_str())) {
            return;
        }
    } else {
        // The sheet's own name with ".png": only a dot in the file name
        // counts, not one in a folder name.
        texturePath = fullPath;
        size_t slash = texturePath.rfind('/');
        size_t dot = texturePath.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            texturePath = texturePath.substr(0, dot);
        }
        texturePath += ".png";
    }

    CCTexture2D* pTexture = CCTextureCache::sharedTextureCache()->addImage(texturePath.c_str());
    if (pTexture) {
        // Recorded first, taken back when the frames cannot be added.
        const bool recorded = m_pLoadedFileNames->insert(pszPlist).second;
        try {
            addSheetFrames(dict, pTexture, pszPlist);
        } catch (...) {
            if (recorded) {
                m_pLoadedFileNames->erase(pszPlist);
            }
            throw;
        }
    } else {
        CCLog("CCSpriteFrameCache: couldn't load texture %s", texturePath.c_str());
    }
}

void CCSpriteFrameCache::addSpriteFrame(CCSpriteFrame* pobFrame, const char* pszFrameName)
{
    if (!pobFrame || !pszFrameName) {
        return;
    }
    if (pszFrameName[0] == '\0') {
        CCLog("CCSpriteFrameCache::addSpriteFrame: a frame needs a name; not added");
        return;
    }
    m_pSpriteFrames->setObject(pobFrame, pszFrameName);
}

void CCSpriteFrameCache::removeSpriteFrames(void)
{
    m_pSpriteFrames->removeAllObjects();
    m_pSpriteFramesAliases->removeAllObjects();
    m_pLoadedFileNames->clear();
}

void CCSpriteFrameCache::removeUnusedSpriteFrames(void)
{
    bool bRemoved = false;
    CCDictElement* pElement = NULL;
    CCDICT_FOREACH(m_pSpriteFrames, pElement)
    {
        if (pElement->getObject()->retainCount() == 1) {
            m_pSpriteFrames->removeObjectForKey(pElement->getStrKey());
            bRemoved = true;
        }
    }
    if (bRemoved) {
        m_pLoadedFileNames->clear();
    }
}

void CCSpriteFrameCache::removeSpriteFrameByName(const char* pszName)
{
    // No frame has an empty name (the tables refuse empty keys).
    if (!pszName || pszName[0] == '\0') {
        return;
    }
    // Names are looked up in the form the tables keep (a long name, say a
    // packer's file path, is stored as its end).
    const std::string name = ccStoredDictKey(pszName);
    CCString* key = dynamic_cast<CCString*>(m_pSpriteFramesAliases->objectForKey(name));
    if (key) {
        // Copied: removing the alias releases the string.
        std::string frameName = ccStoredDictKey(key->getCString());
        m_pSpriteFrames->removeObjectForKey(frameName);
        m_pSpriteFramesAliases->removeObjectForKey(name);
    } else {
        m_pSpriteFrames->removeObjectForKey(name);
    }
    m_pLoadedFileNames->clear();
}

void CCSpriteFrameCache::removeSpriteFramesFromFile(const char* plist)
{
    if (!plist) {
        return;
    }
    // The name as the set keeps it, made before any frame goes: the sheet
    // is never left marked loaded without its frames.
    const std::string name(plist);
    std::string fullPath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(plist);
    CCDictionary* dict = CCDictionary::createWithContentsOfFileThreadSafe(fullPath.c_str());
    // A sheet that cannot be read (gone, or no memory for its bytes) reads
    // as no frames: its frames stay, and so does its mark.
    if (dict && dictionaryAt(dict, "frames")) {
        try {
            removeSpriteFramesFromDictionary(dict);
        } catch (...) {
            dict->release();
            throw;
        }
        m_pLoadedFileNames->erase(name);
    }
    CC_SAFE_RELEASE(dict);
}

void CCSpriteFrameCache::removeSpriteFramesFromDictionary(CCDictionary* dictionary)
{
    if (!dictionary) {
        return;
    }
    CCDictionary* framesDict = dictionaryAt(dictionary, "frames");
    if (!framesDict) {
        return;
    }
    std::vector<std::string> keysToRemove;
    CCDictElement* pElement = NULL;
    CCDICT_FOREACH(framesDict, pElement)
    {
        if (m_pSpriteFrames->objectForKey(pElement->getStrKey())) {
            keysToRemove.push_back(pElement->getStrKey());
        }
    }
    for (const std::string& key : keysToRemove) {
        m_pSpriteFrames->removeObjectForKey(key);
    }
}

void CCSpriteFrameCache::removeSpriteFramesFromTexture(CCTexture2D* texture)
{
    std::vector<std::string> keysToRemove;
    CCDictElement* pElement = NULL;
    CCDICT_FOREACH(m_pSpriteFrames, pElement)
    {
        CCSpriteFrame* frame = (CCSpriteFrame*)pElement->getObject();
        if (frame->getTexture() == texture) {
            keysToRemove.push_back(pElement->getStrKey());
        }
    }
    for (const std::string& key : keysToRemove) {
        m_pSpriteFrames->removeObjectForKey(key);
    }
}

CCSpriteFrame* CCSpriteFrameCache::spriteFrameByName(const char* pszName)
{
    if (!pszName) {
        return NULL;
    }
    // In the form the tables keep, as removeSpriteFrameByName.
    const std::string name = ccStoredDictKey(pszName);
    CCSpriteFrame* frame = (CCSpriteFrame*)m_pSpriteFrames->objectForKey(name);
    if (!frame) {
        CCString* key = dynamic_cast<CCString*>(m_pSpriteFramesAliases->objectForKey(name));
        if (key) {
            frame = (CCSpriteFrame*)m_pSpriteFrames->objectForKey(ccStoredDictKey(key->getCString()));
        }
    }
    return frame;
}

NS_CC_END
