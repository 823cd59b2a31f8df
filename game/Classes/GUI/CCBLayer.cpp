/*
 * Builds node trees from layout files and plays named animations through a retained manager. Both
 * loading methods start from a default loader library, register one more class name and share a
 * helper that reads the file against the window size. The resolver callbacks supply no handlers
 * and store no variables, and animation calls do nothing until a manager is set.
 */
#include "CCBLayer.h"

#include "CCBReader.h"
#include "CCDirector.h"
#include "CCNodeLoaderLibrary.h"
#include "CCObjectHold.h"

USING_NS_CC;
USING_NS_CC_EXT;

CCBLayer::CCBLayer()
    : m_pAnimationManager(NULL)
    , m_nID(0)
{
}

CCBLayer::~CCBLayer()
{
    CC_SAFE_RELEASE(m_pAnimationManager);
}

void CCBLayer::setAnimationManager(CCBAnimationManager* pManager)
{
    // Setting the same manager again leaves its reference count alone.
    if (pManager == m_pAnimationManager) {
        return;
    }
    ccSetRetained(m_pAnimationManager, pManager);
}

static CCNode* readWith(CCNodeLoaderLibrary* pLibrary, const char* pFileName)
{
    if (!pFileName) {
        return NULL;
    }
    // The reader is owned here and released once the read is over; the caller gets whatever node
    // it produced, with no extra retain.
    CCBReader* pReader = new CCBReader(pLibrary);
    CCNode* pNode = pReader->readNodeGraphFromFile(pFileName, NULL, CCDirector::sharedDirector()->getWinSize());
    pReader->release();
    return pNode;
}

CCNode* CCBLayer::readCCBIByFileName(CCNode* pNode, const char* pFileName)
{
    (void)pNode;
    CCNodeLoaderLibrary* pLibrary = CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary();
    pLibrary->registerCCNodeLoader("CCBLayer", CCBLayerLoader::loader());
    return readWith(pLibrary, pFileName);
}

CCNode* CCBLayer::readCCBINode(const char* pFileName)
{
    CCNodeLoaderLibrary* pLibrary = CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary();
    pLibrary->registerCCNodeLoader("CCNode", CCNodeLoader::loader());
    return readWith(pLibrary, pFileName);
}

SEL_MenuHandler CCBLayer::onResolveCCBCCMenuItemSelector(CCObject*, CCString*)
{
    return NULL;
}

SEL_CCControlHandler CCBLayer::onResolveCCBCCControlSelector(CCObject*, CCString*)
{
    return NULL;
}

bool CCBLayer::onAssignCCBMemberVariable(CCObject*, CCString* pMemberVariableName, CCNode*)
{
    CCLog("on CCBLayer::onAssignCCBMemberVariable %s", pMemberVariableName ? pMemberVariableName->getCString() : "");
    return false;
}

void CCBLayer::runAnimation(const char* pName, float fTweenDuration)
{
    if (m_pAnimationManager && pName) {
        m_pAnimationManager->runAnimations(pName, fTweenDuration);
    }
}
