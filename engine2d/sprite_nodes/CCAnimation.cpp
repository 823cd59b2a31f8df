/*
 * Holds a list of timed frames and derives the duration of one pass from their delay units. Both
 * init methods fill an array of CCAnimationFrame objects: one wraps sprite frames at one unit
 * each, the other copies existing animation frames with their own units. setFrames installs the
 * array and restricts its element type. The add methods append to that array, so an init must have
 * run before them.
 */
#include "CCAnimation.h"

#include "CCCommon.h"
#include "CCSpriteFrame.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

CCAnimation::CCAnimation()
: m_fTotalDelayUnits(0.0f)
, m_fDelayPerUnit(0.0f)
, m_pFrames(NULL)
, m_bRestoreOriginalFrame(false)
, m_uLoops(0)
{
}

CCAnimation::~CCAnimation(void)
{
    CC_SAFE_RELEASE(m_pFrames);
}

// The object is returned autoreleased, so a caller that keeps it has to retain it.
CCAnimation* CCAnimation::create(void)
{
    CCAnimation* pAnimation = new CCAnimation();
    pAnimation->initWithSpriteFrames(NULL, 0.0f);
    pAnimation->autorelease();
    return pAnimation;
}

CCAnimation* CCAnimation::createWithSpriteFrames(CCArray* frames, float delay)
{
    CCAnimation* pAnimation = new CCAnimation();
    pAnimation->initWithSpriteFrames(frames, delay);
    pAnimation->autorelease();
    return pAnimation;
}

CCAnimation* CCAnimation::create(CCArray* arrayOfAnimationFrameNames, float delayPerUnit, unsigned int loops)
{
    CCAnimation* pAnimation = new CCAnimation();
    pAnimation->initWithAnimationFrames(arrayOfAnimationFrameNames, delayPerUnit, loops);
    pAnimation->autorelease();
    return pAnimation;
}

bool CCAnimation::initWithSpriteFrames(CCArray* pFrames, float delay)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    m_uLoops = 1;
    m_fDelayPerUnit = delay;
    CCArray* pTmpFrames = CCArray::create();
    // The empty array is installed first because the loop appends straight to m_pFrames.
    setFrames(pTmpFrames);
    if (pFrames) {
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(pFrames, pObj)
        {
            CCSpriteFrame* frame = dynamic_cast<CCSpriteFrame*>(pObj);
            // Elements that are not sprite frames are left out and add no delay: three sprite
            // frames and one other object give 3 units.
            if (!frame) {
                continue;
            }
            CCAnimationFrame* animFrame = new CCAnimationFrame();
            animFrame->initWithSpriteFrame(frame, 1, NULL);
            m_pFrames->addObject(animFrame);
            // The array holds its own reference, so this one is given up.
            animFrame->release();
            m_fTotalDelayUnits++;
        }
    }
    return true;
}

bool CCAnimation::initWithAnimationFrames(CCArray* arrayOfAnimationFrames, float delayPerUnit, unsigned int loops)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    m_fDelayPerUnit = delayPerUnit;
    m_uLoops = loops;
    CCArray* copies = CCArray::create();
    if (arrayOfAnimationFrames) {
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(arrayOfAnimationFrames, pObj)
        {
            CCAnimationFrame* frame = dynamic_cast<CCAnimationFrame*>(pObj);
            if (!frame) {
                continue;
            }
            // Each frame is copied, so this animation does not share its frame objects with the
            // source array.
            CCAnimationFrame* frameCopy = (CCAnimationFrame*)frame->copy();
            copies->addObject(frameCopy);
            frameCopy->release();
            // The copy is still alive after the release because the array retains it.
            m_fTotalDelayUnits += frameCopy->getDelayUnits();
        }
    }
    // The old array is replaced only after the loop, so the source may be m_pFrames itself.
    setFrames(copies);
    return true;
}

void CCAnimation::setFrames(CCArray* pFrames)
{
    // The frames are read as CCAnimationFrame objects: the array takes no
    // others from now on.
    if (pFrames) {
        pFrames->setElementClass("CCAnimationFrame", ccObjectIsA<CCAnimationFrame>);
    }
    // Setting the array already held changes no reference counts. The delay total is left alone
    // here; the init and add methods count it themselves.
    if (m_pFrames != pFrames) {
        ccSetRetained(m_pFrames, pFrames);
    }
}

void CCAnimation::addSpriteFrame(CCSpriteFrame* pFrame)
{
    CCAnimationFrame* animFrame = new CCAnimationFrame();
    animFrame->initWithSpriteFrame(pFrame, 1.0f, NULL);
    m_pFrames->addObject(animFrame);
    animFrame->release();
    m_fTotalDelayUnits++;
}

void CCAnimation::addSpriteFrameWithFileName(const char* pszFileName)
{
    CCTexture2D* pTexture = pszFileName ? CCTextureCache::sharedTextureCache()->addImage(pszFileName) : NULL;
    if (!pTexture) {
        CCLog("CCAnimation: couldn't load image %s; no frame added", pszFileName ? pszFileName : "(null)");
        return;
    }
    // The frame covers the whole texture, from the origin to its content size.
    CCRect rect = CCRectZero;
    rect.size = pTexture->getContentSize();
    addSpriteFrame(CCSpriteFrame::createWithTexture(pTexture, rect));
}

void CCAnimation::addSpriteFrameWithTexture(CCTexture2D* pobTexture, const CCRect& rect)
{
    addSpriteFrame(CCSpriteFrame::createWithTexture(pobTexture, rect));
}

float CCAnimation::getDuration(void)
{
    // Covers one pass, without the loop count: 4 units at 0.25 seconds give 1 second.
    return m_fTotalDelayUnits * m_fDelayPerUnit;
}

CCObject* CCAnimation::copyWithZone(CCZone* pZone)
{
    CCAnimation* pCopy = NULL;
    // An object supplied by the zone is filled in place; otherwise a new one is made, which the
    // caller owns and must release.
    if (pZone && pZone->m_pCopyObject) {
        pCopy = (CCAnimation*)pZone->m_pCopyObject;
    } else {
        pCopy = new CCAnimation();
    }
    pCopy->initWithAnimationFrames(m_pFrames, m_fDelayPerUnit, m_uLoops);
    // The init method takes no such flag, so it is carried over separately.
    pCopy->setRestoreOriginalFrame(m_bRestoreOriginalFrame);
    return pCopy;
}

NS_CC_END
