/*
 * Sets up a window-sized root node and tracks whether it has been cleaned up since it last
 * entered.
 */
#include "CCScene.h"

#include "CCDirector.h"

NS_CC_BEGIN

CCScene::CCScene()
: m_bCleanedUp(false)
{
    m_bIgnoreAnchorPointForPosition = true;
    setAnchorPoint(CCPoint(0.5f, 0.5f));
}

CCScene::~CCScene()
{
}

void CCScene::onEnter()
{
    m_bCleanedUp = false;
    CCNode::onEnter();
}

void CCScene::cleanup()
{
    // Set before the base clean-up, so code run during it that asks isCleanedUp gets true and does
    // not clean up again.
    m_bCleanedUp = true;
    CCNode::cleanup();
}

bool CCScene::init()
{
    CCDirector* pDirector = CCDirector::sharedDirector();
    if (!pDirector) {
        return false;
    }
    setContentSize(pDirector->getWinSize());
    return true;
}

CCScene* CCScene::create()
{
    CCScene* pRet = new CCScene();
    if (pRet && pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    CC_SAFE_DELETE(pRet);
    return NULL;
}

NS_CC_END
