#ifndef ENGINE2D_ANIMATION_FRAME_H
#define ENGINE2D_ANIMATION_FRAME_H

// One entry of a frame animation: a sprite frame shown for a number of time
// units, with optional user info (the "notification" of animation lists).

#include "CCObject.h"

NS_CC_BEGIN

class CCDictionary;
class CCSpriteFrame;

class CC_DLL CCAnimationFrame : public CCObject
{
public:
    CCAnimationFrame();
    virtual ~CCAnimationFrame();

    virtual CCObject* copyWithZone(CCZone* pZone);
    bool initWithSpriteFrame(CCSpriteFrame* spriteFrame, float delayUnits, CCDictionary* userInfo);

    virtual CCSpriteFrame* getSpriteFrame(void) { return m_pSpriteFrame; }
    virtual void setSpriteFrame(CCSpriteFrame* pSpriteFrame);
    virtual float getDelayUnits(void) { return m_fDelayUnits; }
    virtual void setDelayUnits(float fDelayUnits) { m_fDelayUnits = fDelayUnits; }
    virtual CCDictionary* getUserInfo(void) { return m_pUserInfo; }
    virtual void setUserInfo(CCDictionary* pUserInfo);

protected:
    CCSpriteFrame* m_pSpriteFrame;
    float m_fDelayUnits;
    CCDictionary* m_pUserInfo;
};

NS_CC_END

#endif
