/*
 * Keeps the table from class names to node loaders and holds one reference to each stored name and
 * loader. A library starts empty, is filled by the register methods, and is then asked for a
 * loader by name. Since a later registration never replaces an earlier one, a custom loader for a
 * built-in name must be registered on an empty library before registerDefaultCCNodeLoaders runs.
 */
#include "CCNodeLoaderLibrary.h"

#include "CCBFileLoader.h"
#include "CCControlButtonLoader.h"
#include "CCLabelBMFontLoader.h"
#include "CCLabelTTFLoader.h"
#include "CCLayerColorLoader.h"
#include "CCLayerGradientLoader.h"
#include "CCLayerLoader.h"
#include "CCMenuItemImageLoader.h"
#include "CCMenuLoader.h"
#include "CCParticleSystemQuadLoader.h"
#include "CCScale9SpriteLoader.h"
#include "CCScrollViewLoader.h"
#include "CCSpriteLoader.h"

NS_CC_EXT_BEGIN

CCNodeLoaderLibrary::~CCNodeLoaderLibrary()
{
    // Passing true gives back the references taken at registration; a bare clear would leak them.
    purge(true);
}

// The result is autoreleased, so a caller that needs it beyond the current pool must retain it.
CCNodeLoaderLibrary* CCNodeLoaderLibrary::library()
{
    CCNodeLoaderLibrary* pRet = new CCNodeLoaderLibrary();
    pRet->autorelease();
    return pRet;
}

CCNodeLoaderLibrary* CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary()
{
    CCNodeLoaderLibrary* pRet = library();
    pRet->registerDefaultCCNodeLoaders();
    return pRet;
}

// Each loader() result is autoreleased and survives because registration retains it. A default
// whose name is already taken is not retained and goes away with the pool.
void CCNodeLoaderLibrary::registerDefaultCCNodeLoaders()
{
    registerCCNodeLoader("CCNode", CCNodeLoader::loader());
    registerCCNodeLoader("CCLayer", CCLayerLoader::loader());
    registerCCNodeLoader("CCLayerColor", CCLayerColorLoader::loader());
    registerCCNodeLoader("CCLayerGradient", CCLayerGradientLoader::loader());
    registerCCNodeLoader("CCSprite", CCSpriteLoader::loader());
    registerCCNodeLoader("CCLabelBMFont", CCLabelBMFontLoader::loader());
    registerCCNodeLoader("CCLabelTTF", CCLabelTTFLoader::loader());
    registerCCNodeLoader("CCScale9Sprite", CCScale9SpriteLoader::loader());
    registerCCNodeLoader("CCScrollView", CCScrollViewLoader::loader());
    registerCCNodeLoader("CCBFile", CCBFileLoader::loader());
    registerCCNodeLoader("CCMenu", CCMenuLoader::loader());
    registerCCNodeLoader("CCMenuItemImage", CCMenuItemImageLoader::loader());
    registerCCNodeLoader("CCControlButton", CCControlButtonLoader::loader());
    registerCCNodeLoader("CCParticleSystemQuad", CCParticleSystemQuadLoader::loader());
}

void CCNodeLoaderLibrary::registerCCNodeLoader(const char* pClassName, CCNodeLoader* pCCNodeLoader)
{
    registerCCNodeLoader(CCString::create(pClassName ? pClassName : ""), pCCNodeLoader);
}

void CCNodeLoaderLibrary::registerCCNodeLoader(CCString* pClassName, CCNodeLoader* pCCNodeLoader)
{
    if (!pClassName || !pCCNodeLoader) {
        return;
    }
    std::string key(pClassName->getCString());
    // The duplicate test comes before the retains, so a refused registration leaves both reference
    // counts unchanged.
    if (m_loaders.find(key) != m_loaders.end()) {
        return;
    }
    // These two retains are paired with the two releases in purge.
    pClassName->retain();
    pCCNodeLoader->retain();
    m_loaders[key] = std::make_pair(pClassName, pCCNodeLoader);
}

CCNodeLoader* CCNodeLoaderLibrary::getCCNodeLoader(CCString* pClassName)
{
    if (!pClassName) {
        return NULL;
    }
    // The pointer handed out is borrowed: a caller that keeps it past a purge must retain it.
    std::map<std::string, std::pair<CCString*, CCNodeLoader*> >::iterator it = m_loaders.find(pClassName->getCString());
    return it == m_loaders.end() ? NULL : it->second.second;
}

void CCNodeLoaderLibrary::purge(bool bDelete)
{
    // With false, the entries are forgotten but their references stay held.
    if (bDelete) {
        std::map<std::string, std::pair<CCString*, CCNodeLoader*> >::iterator it;
        for (it = m_loaders.begin(); it != m_loaders.end(); ++it) {
            it->second.first->release();
            it->second.second->release();
        }
    }
    // Emptying the map keeps the destructor from releasing the same objects again after an
    // explicit purge(true).
    m_loaders.clear();
}

NS_CC_EXT_END
