/*
 * Holds one retained sprite frame and one optional retained dictionary, both replaced through
 * setters that swap the references. The init method goes through those setters, so it can also
 * refill a frame that is already set up.
 */
#include "CCAnimationFrame.h"

#include "CCDictionary.h"
#include "CCSpriteFrame.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

CCAnimationFrame::CCAnimationFrame()
: m_pSpriteFrame(NULL)
, m_fDelayUnits(0.0f)
, m_pUserInfo(NULL)
{
}

CCAnimationFrame::~CCAnimationFrame()
{
    CC_SAFE_RELEASE(m_pSpriteFrame);
    CC_SAFE_RELEASE(m_pUserInfo);
}

bool CCAnimationFrame::initWithSpriteFrame(CCSpriteFrame* spriteFrame, float delayUnits, CCDictionary* userInfo)
{
    setSpriteFrame(spriteFrame);
    setDelayUnits(delayUnits);
    // May be NULL, as it is for format 1 lists.
    setUserInfo(userInfo);
    return true;
}

void CCAnimationFrame::setSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    if (m_pSpriteFrame != pSpriteFrame) {
        ccSetRetained(m_pSpriteFrame, pSpriteFrame);
    }
}

void CCAnimationFrame::setUserInfo(CCDictionary* pUserInfo)
{
    if (m_pUserInfo != pUserInfo) {
        ccSetRetained(m_pUserInfo, pUserInfo);
    }
}

// Copies the sprite frame and user info too, instead of sharing them. A zone that already carries
// a copy object has that object filled in.
CCObject* CCAnimationFrame::copyWithZone(CCZone* pZone)
{
    CCAnimationFrame* pCopy = NULL;
    if (pZone && pZone->m_pCopyObject) {
        pCopy = (CCAnimationFrame*)pZone->m_pCopyObject;
    } else {
        pCopy = new CCAnimationFrame();
    }
    CCSpriteFrame* frameCopy = m_pSpriteFrame ? (CCSpriteFrame*)m_pSpriteFrame->copy() : NULL;
    CCDictionary* infoCopy = m_pUserInfo ? (CCDictionary*)m_pUserInfo->copy() : NULL;
    pCopy->initWithSpriteFrame(frameCopy, m_fDelayUnits, infoCopy);
    // The new frame retained both copies in its setters, so the references returned by copy are
    // dropped here.
    CC_SAFE_RELEASE(frameCopy);
    CC_SAFE_RELEASE(infoCopy);
    return pCopy;
}

NS_CC_END
