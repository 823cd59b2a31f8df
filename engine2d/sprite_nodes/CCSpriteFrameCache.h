#ifndef ENGINE2D_SPRITE_FRAME_CACHE_H
#define ENGINE2D_SPRITE_FRAME_CACHE_H

// The process-wide store of sprite frames by name, filled from sprite-sheet
// property lists (formats 0 to 3) or by code, with aliases (extra names of
// a frame, format 3) and the set of sheets already loaded. The first sheet
// to define a frame name wins.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CCObject.h"

NS_CC_BEGIN

class CCDictionary;
class CCSpriteFrame;
class CCTexture2D;

class CC_DLL CCSpriteFrameCache : public CCObject
{
public:
    CCSpriteFrameCache();
    virtual ~CCSpriteFrameCache();

    bool init(void);

    static CCSpriteFrameCache* sharedSpriteFrameCache(void);
    static void purgeSharedSpriteFrameCache(void);

    // Loads a sheet once; its texture is the metadata's "textureFileName"
    // (beside the sheet) or the sheet's path with ".png" for its extension.
    // A sheet's frames and aliases are added whole: when memory runs out it
    // throws std::bad_alloc, the cache as it was.
    void addSpriteFramesWithFile(const char* pszPlist);
    void addSpriteFramesWithFile(const char* plist, const char* textureFileName);
    // Does not consult or record the loaded sheets.
    void addSpriteFramesWithFile(const char* pszPlist, CCTexture2D* pobTexture);
    void addSpriteFramesWithDictionary(CCDictionary* pobDictionary, CCTexture2D* pobTexture);
    // Replaces a frame of that name.
    void addSpriteFrame(CCSpriteFrame* pobFrame, const char* pszFrameName);

    void removeSpriteFrames(void);
    void removeUnusedSpriteFrames(void);
    void removeSpriteFrameByName(const char* pszName);
    void removeSpriteFramesFromFile(const char* plist);
    void removeSpriteFramesFromDictionary(CCDictionary* dictionary);
    void removeSpriteFramesFromTexture(CCTexture2D* texture);

    // The frame of that name or alias, or NULL.
    CCSpriteFrame* spriteFrameByName(const char* pszName);

    bool isSheetLoaded(const char* plist) const { return plist && m_pLoadedFileNames->count(plist) > 0; }

private:
    // The frames (named, owned) and aliases (alias, frame name) of a sheet,
    // made before any is added.
    struct Additions
    {
        std::vector<std::pair<std::string, CCSpriteFrame*>> frames;
        std::vector<std::pair<std::string, std::string>> aliases;
        ~Additions();
        void dropLastFrame();
        void addTo(CCDictionary* frameTable, CCDictionary* aliasTable);
    };

    // Adds a sheet's frames; sheet (or NULL) names it in the log lines.
    void addSheetFrames(CCDictionary* dictionary, CCTexture2D* texture, const char* sheet);

    CCDictionary* m_pSpriteFrames;
    CCDictionary* m_pSpriteFramesAliases;
    std::set<std::string>* m_pLoadedFileNames;
};

NS_CC_END

#endif
