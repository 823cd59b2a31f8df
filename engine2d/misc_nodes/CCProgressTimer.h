#ifndef ENGINE2D_PROGRESS_TIMER_H
#define ENGINE2D_PROGRESS_TIMER_H

// Shows part of a sprite according to a percentage: a pie slice swept
// clockwise from twelve o'clock around a midpoint (radial), or a rectangle
// growing from a midpoint along the axes chosen by a change rate (bar).
//
// The timer builds its own small vertex array from the sprite's quad and
// draws it with the sprite's texture, colour and blend function; the sprite
// itself is never drawn. Geometry is computed in the sprite's unit square
// (0..1 on each axis) and is rebuilt only by an effective setPercentage.

#include <vector>

#include "CCNode.h"
#include "CCProtocols.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCSprite;

typedef enum {
    kCCProgressTimerTypeRadial,
    kCCProgressTimerTypeBar,
} CCProgressTimerType;

class CC_DLL CCProgressTimer : public CCNode, public CCRGBAProtocol
{
public:
    CCProgressTimer();
    virtual ~CCProgressTimer(void);

    // A sprite may be NULL: the timer then draws nothing until it has one.
    static CCProgressTimer* create(CCSprite* sp);
    bool initWithSprite(CCSprite* pSprite);

    CCProgressTimerType getType(void) { return m_eType; }
    float getPercentage(void) { return m_fPercentage; }
    CCSprite* getSprite(void) { return m_pSprite; }

    // Stores the value clamped to 0..100 and rebuilds the geometry; an equal
    // value changes nothing.
    void setPercentage(float fPercentage);
    // Retains the new sprite, takes its content size and drops the geometry.
    void setSprite(CCSprite* pSprite);
    // Each drops the geometry when the value changes; nothing is drawn until
    // the next effective setPercentage.
    void setType(CCProgressTimerType type);
    void setReverseProgress(bool reverse);
    // Stores the flag only.
    bool isReverseDirection() { return m_bReverseDirection; }
    void setReverseDirection(bool value) { m_bReverseDirection = value; }

    virtual void draw(void);
    virtual void setAnchorPoint(const CCPoint& anchorPoint) { CCNode::setAnchorPoint(anchorPoint); }

    // ---- CCRGBAProtocol: the sprite's colour and opacity
    virtual void setColor(const ccColor3B& color);
    virtual const ccColor3B& getColor(void);
    virtual GLubyte getOpacity(void);
    virtual void setOpacity(GLubyte opacity);
    virtual void setOpacityModifyRGB(bool bValue) { CC_UNUSED_PARAM(bValue); }
    virtual bool isOpacityModifyRGB(void) { return false; }

    // Clamped to (0, 0)..(1, 1); does not rebuild.
    virtual CCPoint getMidpoint(void) { return m_tMidpoint; }
    virtual void setMidpoint(const CCPoint& point);
    // Stored as given; does not rebuild. A component of 0 keeps that axis
    // full, 1 lets it follow the percentage.
    virtual CCPoint getBarChangeRate(void) const { return m_tBarChangeRate; }
    virtual void setBarChangeRate(const CCPoint& rate) { m_tBarChangeRate = rate; }

    // The computed geometry (empty when there is none).
    int getVertexDataCount(void) const { return (int)m_vertexData.size(); }
    const ccV2F_C4B_T2F* getVertexData(void) const { return m_vertexData.empty() ? NULL : &m_vertexData[0]; }

protected:
    ccTex2F textureCoordFromAlphaPoint(CCPoint alpha);
    ccVertex2F vertexFromAlphaPoint(CCPoint alpha);
    void updateProgress(void);
    void updateBar(void);
    void updateRadial(void);
    void updateColor(void);
    // Corner 0..3 of the unit square in sweep order; (0, 0) for any other
    // index.
    CCPoint boundaryTexCoord(char index);

    CCProgressTimerType m_eType;
    float m_fPercentage;
    CCSprite* m_pSprite;
    std::vector<ccV2F_C4B_T2F> m_vertexData;
    CCPoint m_tMidpoint;
    CCPoint m_tBarChangeRate;
    bool m_bReverseDirection;
};

NS_CC_END

#endif
