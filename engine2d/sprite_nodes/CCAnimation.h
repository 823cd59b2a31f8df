#ifndef ENGINE2D_ANIMATION_H
#define ENGINE2D_ANIMATION_H

// A frame animation as data: an ordered list of animation frames, the
// length of one time unit, a loop count and whether the sprite gets its
// original frame back at the end. The duration of one pass is the total
// delay units times the delay per unit.

#include "CCAnimationFrame.h"
#include "CCArray.h"
#include "CCGeometry.h"

NS_CC_BEGIN

class CCSpriteFrame;
class CCTexture2D;

class CC_DLL CCAnimation : public CCObject
{
public:
    CCAnimation();
    virtual ~CCAnimation(void);

    // Empty: loops 1, delay per unit 0.
    static CCAnimation* create(void);
    // One animation frame of 1 unit per sprite frame.
    static CCAnimation* createWithSpriteFrames(CCArray* arrayOfSpriteFrameNames, float delay = 0.0f);
    // Copies of the given animation frames.
    static CCAnimation* create(CCArray* arrayOfAnimationFrameNames, float delayPerUnit, unsigned int loops);

    bool initWithSpriteFrames(CCArray* pFrames, float delay = 0.0f);
    bool initWithAnimationFrames(CCArray* arrayOfAnimationFrames, float delayPerUnit, unsigned int loops);

    void addSpriteFrame(CCSpriteFrame* pFrame);
    // A frame of the whole image; nothing changes (log line) when it does
    // not load.
    void addSpriteFrameWithFileName(const char* pszFileName);
    void addSpriteFrameWithTexture(CCTexture2D* pobTexture, const CCRect& rect);

    virtual CCObject* copyWithZone(CCZone* pZone);

    virtual float getTotalDelayUnits(void) { return m_fTotalDelayUnits; }
    virtual float getDelayPerUnit(void) { return m_fDelayPerUnit; }
    virtual void setDelayPerUnit(float fDelayPerUnit) { m_fDelayPerUnit = fDelayPerUnit; }
    // One pass, loops not counted.
    virtual float getDuration(void);
    virtual CCArray* getFrames(void) { return m_pFrames; }
    virtual void setFrames(CCArray* pFrames);
    virtual bool getRestoreOriginalFrame(void) { return m_bRestoreOriginalFrame; }
    virtual void setRestoreOriginalFrame(bool bRestoreOriginalFrame) { m_bRestoreOriginalFrame = bRestoreOriginalFrame; }
    virtual unsigned int getLoops(void) { return m_uLoops; }
    virtual void setLoops(unsigned int uLoops) { m_uLoops = uLoops; }

protected:
    float m_fTotalDelayUnits;
    float m_fDelayPerUnit;
    CCArray* m_pFrames;
    bool m_bRestoreOriginalFrame;
    unsigned int m_uLoops;
};

NS_CC_END

#endif
