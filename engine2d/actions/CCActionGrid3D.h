#ifndef ENGINE2D_ACTION_GRID_3D_H
#define ENGINE2D_ACTION_GRID_3D_H

// Effects that bend the 3D grid of their target. Each update starts from the
// undeformed vertices (the lens only when its position changed). Positions
// and radii are in points of the grabbed image.

#include "CCActionGrid.h"

NS_CC_BEGIN

// Waves in depth.
class CC_DLL CCWaves3D : public CCGrid3DAction
{
public:
    CCWaves3D(void) : m_nWaves(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f) {}

    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithWaves(int wav, float amp, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCWaves3D* create(int wav, float amp, const ccGridSize& gridSize, float duration);

protected:
    int m_nWaves;
    float m_fAmplitude;
    float m_fAmplitudeRate;
};

// Turns the target over about its vertical axis (a 1 x 1 grid).
class CC_DLL CCFlipX3D : public CCGrid3DAction
{
public:
    bool initWithDuration(float duration);
    // Only a 1 x 1 grid.
    virtual bool initWithSize(const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCFlipX3D* create(float duration);
};

// Turns the target over about its horizontal axis.
class CC_DLL CCFlipY3D : public CCFlipX3D
{
public:
    virtual void update(float time);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCFlipY3D* create(float duration);
};

// A lens bulge about a point; recomputed only when the point moves.
class CC_DLL CCLens3D : public CCGrid3DAction
{
public:
    CCLens3D(void) : m_position(-1, -1), m_fRadius(0), m_fLensEffect(0.7f), m_bDirty(true) {}

    float getLensEffect(void) { return m_fLensEffect; }
    // Takes effect at the next change of position.
    void setLensEffect(float fLensEffect) { m_fLensEffect = fLensEffect; }
    const CCPoint& getPosition(void) { return m_position; }
    // A point equal to the current one changes nothing.
    void setPosition(const CCPoint& position);

    bool initWithPosition(const CCPoint& pos, float r, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCLens3D* create(const CCPoint& pos, float r, const ccGridSize& gridSize, float duration);

protected:
    CCPoint m_position;
    float m_fRadius;
    float m_fLensEffect;
    bool m_bDirty;
};

// Ripples in depth from a point, inside a radius.
class CC_DLL CCRipple3D : public CCGrid3DAction
{
public:
    CCRipple3D(void) : m_fRadius(0), m_nWaves(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f) {}

    const CCPoint& getPosition(void) { return m_position; }
    void setPosition(const CCPoint& position) { m_position = position; }
    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithPosition(const CCPoint& pos, float r, int wav, float amp, const ccGridSize& gridSize,
                          float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCRipple3D* create(const CCPoint& pos, float r, int wav, float amp, const ccGridSize& gridSize,
                              float duration);

protected:
    CCPoint m_position;
    float m_fRadius;
    int m_nWaves;
    float m_fAmplitude;
    float m_fAmplitudeRate;
};

// Random jitter of every vertex by -range .. range-1 points (none for a range
// of 0).
class CC_DLL CCShaky3D : public CCGrid3DAction
{
public:
    CCShaky3D(void) : m_nRandrange(0), m_bShakeZ(false) {}

    bool initWithRange(int range, bool shakeZ, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCShaky3D* create(int range, bool shakeZ, const ccGridSize& gridSize, float duration);

protected:
    int m_nRandrange;
    bool m_bShakeZ;
};

// A liquid wobble of the inner vertices; the border stays.
class CC_DLL CCLiquid : public CCGrid3DAction
{
public:
    CCLiquid(void) : m_nWaves(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f) {}

    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithWaves(int wav, float amp, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCLiquid* create(int wav, float amp, const ccGridSize& gridSize, float duration);

protected:
    int m_nWaves;
    float m_fAmplitude;
    float m_fAmplitudeRate;
};

// Waves in the plane: vertical moves x, horizontal moves y.
class CC_DLL CCWaves : public CCGrid3DAction
{
public:
    CCWaves(void) : m_nWaves(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f), m_bVertical(false), m_bHorizontal(false)
    {
    }

    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithWaves(int wav, float amp, bool h, bool v, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCWaves* create(int wav, float amp, bool h, bool v, const ccGridSize& gridSize, float duration);

protected:
    int m_nWaves;
    float m_fAmplitude;
    float m_fAmplitudeRate;
    bool m_bVertical;
    bool m_bHorizontal;
};

// A twirl about a point; the turn grows with the distance from the grid's
// middle, counted in cells.
class CC_DLL CCTwirl : public CCGrid3DAction
{
public:
    CCTwirl(void) : m_nTwirls(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f) {}

    const CCPoint& getPosition(void) { return m_position; }
    void setPosition(const CCPoint& position) { m_position = position; }
    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithPosition(const CCPoint& pos, int t, float amp, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCTwirl* create(CCPoint pos, int t, float amp, const ccGridSize& gridSize, float duration);

protected:
    CCPoint m_position;
    int m_nTwirls;
    float m_fAmplitude;
    float m_fAmplitudeRate;
};

NS_CC_END

#endif
