/*
 * Keeps animations in one shared table keyed by name and fills it from code or from property
 * lists. A file is read into a dictionary and passed to addAnimationsWithDictionary, which checks
 * the format, loads the listed sprite sheets and hands the animations to the parser for that
 * format. Both parsers look up sprite frames in the shared CCSpriteFrameCache, so those must be
 * loaded first, and both store their results through addAnimation. Entries that don't fit are
 * skipped, mostly with a log line, and the rest of the list still loads.
 */
#include "CCAnimationCache.h"

#include "CCAnimation.h"
#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCFileUtils.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "CCString.h"

NS_CC_BEGIN

static CCAnimationCache* s_pSharedAnimationCache = NULL;

CCAnimationCache::CCAnimationCache()
: m_pAnimations(NULL)
{
}

CCAnimationCache::~CCAnimationCache()
{
    CC_SAFE_RELEASE(m_pAnimations);
}

// Created on first use and owned by the static pointer until purgeSharedAnimationCache. Callers
// get a borrowed pointer.
CCAnimationCache* CCAnimationCache::sharedAnimationCache(void)
{
    if (!s_pSharedAnimationCache) {
        s_pSharedAnimationCache = new CCAnimationCache();
        // The constructor leaves the table NULL and the other methods use it unchecked, so init
        // has to run before the cache is handed out.
        s_pSharedAnimationCache->init();
    }
    return s_pSharedAnimationCache;
}

// Drops the cache's own reference, and the destructor then releases the table. The next
// sharedAnimationCache call starts with an empty cache.
void CCAnimationCache::purgeSharedAnimationCache(void)
{
    CC_SAFE_RELEASE(s_pSharedAnimationCache);
    // CC_SAFE_RELEASE does not clear the pointer; left set, it would make sharedAnimationCache
    // return the released object.
    s_pSharedAnimationCache = NULL;
}

bool CCAnimationCache::init(void)
{
    m_pAnimations = new CCDictionary();
    return true;
}

// A null animation or name is ignored silently, an empty name with a log line. The dictionary
// retains what it stores, so the caller may release its own reference afterwards.
void CCAnimationCache::addAnimation(CCAnimation* animation, const char* name)
{
    if (!animation || !name) {
        return;
    }
    if (name[0] == '\0') {
        CCLog("CCAnimationCache::addAnimation: an animation needs a name; not added");
        return;
    }
    m_pAnimations->setObject(animation, name);
}

void CCAnimationCache::removeAnimationByName(const char* name)
{
    // No animation has an empty name (the table refuses empty keys).
    if (!name || name[0] == '\0') {
        return;
    }
    m_pAnimations->removeObjectForKey(name);
}

// Returns a borrowed pointer, or NULL for a null or unknown name; retain it to keep it past a
// removal or purge.
CCAnimation* CCAnimationCache::animationByName(const char* name)
{
    if (!name) {
        return NULL;
    }
    // The unchecked cast holds because addAnimation is the only place that writes to this table.
    return (CCAnimation*)m_pAnimations->objectForKey(name);
}

namespace {

// Dictionaries handed in by scripts may be keyed by integers: such a one
// has no named entries (looking a name up in it would stop the program).
CCObject* entryNamed(CCDictionary* dict, const char* name)
{
    return dict->getDictType() == kCCDictInt ? NULL : dict->objectForKey(name);
}

// The parsers call conversions directly on the result, so an integer-keyed dictionary yields an
// empty string object instead of NULL.
const CCString* textNamed(CCDictionary* dict, const char* name)
{
    return dict->getDictType() == kCCDictInt ? CCString::create("") : dict->valueForKey(name);
}

} // namespace

// Format 1: "frames" is an array of sprite frame names and "delay" the time for each. Every frame
// lasts one unit, so 5 frames with a delay of 0.2 make a pass of 1 second.
void CCAnimationCache::parseVersion1(CCDictionary* animations)
{
    CCSpriteFrameCache* frameCache = CCSpriteFrameCache::sharedSpriteFrameCache();
    CCDictElement* pElement = NULL;
    CCDICT_FOREACH(animations, pElement)
    {
        // An entry that is not a dictionary is passed over without a log line.
        CCDictionary* animationDict = dynamic_cast<CCDictionary*>(pElement->getObject());
        if (!animationDict) {
            continue;
        }
        CCArray* frameNames = dynamic_cast<CCArray*>(entryNamed(animationDict, "frames"));
        float delay = textNamed(animationDict, "delay")->floatValue();
        if (frameNames == NULL) {
            CCLog("CCAnimationCache: animation '%s' found in dictionary without any frames - cannot add to "
                  "animation cache.",
                  pElement->getStrKey());
            continue;
        }
        CCArray* frames = CCArray::createWithCapacity(frameNames->count());
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(frameNames, pObj)
        {
            CCString* name = dynamic_cast<CCString*>(pObj);
            // An array element that is not a string is treated like an unknown frame and logged as
            // "?".
            CCSpriteFrame* spriteFrame = name ? frameCache->spriteFrameByName(name->getCString()) : NULL;
            if (!spriteFrame) {
                CCLog("CCAnimationCache: animation '%s' refers to frame '%s' which is not currently in the "
                      "CCSpriteFrameCache. This frame will not be added to the animation.",
                      pElement->getStrKey(), name ? name->getCString() : "?");
                continue;
            }
            CCAnimationFrame* animFrame = new CCAnimationFrame();
            animFrame->initWithSpriteFrame(spriteFrame, 1, NULL);
            frames->addObject(animFrame);
            // The array holds its own reference, so this gives up the one from new and leaves the
            // array as owner.
            animFrame->release();
        }
        // Skipping here also leaves an animation already stored under this name in place.
        if (frames->count() == 0) {
            CCLog("CCAnimationCache: None of the frames for animation '%s' were found in the CCSpriteFrameCache. "
                  "Animation is not being added to the Animation Cache.",
                  pElement->getStrKey());
            continue;
        }
        addAnimation(CCAnimation::create(frames, delay, 1), pElement->getStrKey());
    }
}

// Format 2: each frame is a dictionary with its own "delayUnits" and optional "notification", and
// the animation adds loops and restoreOriginalFrame. Units of 1, 2 and 1 with a delayPerUnit of
// 0.1 make a pass of 0.4 seconds.
void CCAnimationCache::parseVersion2(CCDictionary* animations)
{
    CCSpriteFrameCache* frameCache = CCSpriteFrameCache::sharedSpriteFrameCache();
    CCDictElement* pElement = NULL;
    CCDICT_FOREACH(animations, pElement)
    {
        CCDictionary* animationDict = dynamic_cast<CCDictionary*>(pElement->getObject());
        if (!animationDict) {
            continue;
        }
        int loops = textNamed(animationDict, "loops")->intValue();
        bool restoreOriginalFrame = textNamed(animationDict, "restoreOriginalFrame")->boolValue();
        CCArray* frameArray = dynamic_cast<CCArray*>(entryNamed(animationDict, "frames"));
        if (frameArray == NULL) {
            CCLog("CCAnimationCache: animation '%s' found in dictionary without any frames - cannot add to "
                  "animation cache.",
                  pElement->getStrKey());
            continue;
        }
        CCArray* frames = CCArray::createWithCapacity(frameArray->count());
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(frameArray, pObj)
        {
            CCDictionary* entry = dynamic_cast<CCDictionary*>(pObj);
            if (!entry) {
                continue;
            }
            const char* spriteFrameName = textNamed(entry, "spriteframe")->getCString();
            CCSpriteFrame* spriteFrame = frameCache->spriteFrameByName(spriteFrameName);
            if (!spriteFrame) {
                CCLog("CCAnimationCache: Animation '%s' refers to frame '%s' which is not currently in the "
                      "CCSpriteFrameCache. This frame will not be added to the animation.",
                      pElement->getStrKey(), spriteFrameName);
                continue;
            }
            float delayUnits = textNamed(entry, "delayUnits")->floatValue();
            // Stays NULL when the entry has no notification dictionary; the frame then carries no
            // user info.
            CCDictionary* userInfo = dynamic_cast<CCDictionary*>(entryNamed(entry, "notification"));
            CCAnimationFrame* animFrame = new CCAnimationFrame();
            animFrame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo);
            frames->addObject(animFrame);
            animFrame->release();
        }
        float delayPerUnit = textNamed(animationDict, "delayPerUnit")->floatValue();
        CCAnimation* animation = new CCAnimation();
        animation->initWithAnimationFrames(frames, delayPerUnit, (unsigned int)loops);
        animation->setRestoreOriginalFrame(restoreOriginalFrame);
        addAnimation(animation, pElement->getStrKey());
        // The cache keeps its own reference, so the one from new is given up here.
        animation->release();
    }
}

void CCAnimationCache::addAnimationsWithDictionary(CCDictionary* dictionary)
{
    if (!dictionary) {
        return;
    }
    CCDictionary* animations = dynamic_cast<CCDictionary*>(entryNamed(dictionary, "animations"));
    if (animations == NULL) {
        CCLog("CCAnimationCache: No animations were found in provided dictionary.");
        return;
    }
    // The parsers read each key as a string with getStrKey, so an integer-keyed table is turned
    // away before either runs.
    if (animations->getDictType() == kCCDictInt) {
        CCLog("CCAnimationCache: the animations are keyed by numbers, not names; none added");
        return;
    }
    // A list without a properties dictionary counts as format 1 and names no sheets.
    int version = 1;
    CCDictionary* properties = dynamic_cast<CCDictionary*>(entryNamed(dictionary, "properties"));
    CCArray* spritesheets = NULL;
    if (properties) {
        version = textNamed(properties, "format")->intValue();
        spritesheets = dynamic_cast<CCArray*>(entryNamed(properties, "spritesheets"));
    }
    if (version != 1 && version != 2) {
        // Neither format: nothing is added, and the sheets it lists stay
        // unloaded.
        CCLog("CCAnimationCache: animation list format %d is not supported", version);
        return;
    }
    // Sheets are loaded before parsing because the parsers only look frames up by name; the other
    // way round, frames from these sheets could be missed.
    if (spritesheets) {
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(spritesheets, pObj)
        {
            CCString* name = dynamic_cast<CCString*>(pObj);
            if (name) {
                CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(name->getCString());
            }
        }
    }
    if (version == 1) {
        parseVersion1(animations);
    } else {
        parseVersion2(animations);
    }
}

void CCAnimationCache::addAnimationsWithFile(const char* plist)
{
    CCAssert(plist, "Invalid texture file name");
    // The assertion may be compiled out, so a null name is also handled here.
    if (!plist) {
        return;
    }
    std::string path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(plist);
    CCDictionary* dict = CCDictionary::createWithContentsOfFile(path.c_str());
    // A dictionary with no entries is reported the same way as a file that could not be read.
    if (!dict || dict->count() == 0) {
        CCLog("CCAnimationCache: could not read animation list %s", plist);
        return;
    }
    addAnimationsWithDictionary(dict);
}

NS_CC_END
