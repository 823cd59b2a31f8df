#ifndef ENGINE2D_ACTION_TILED_GRID_H
#define ENGINE2D_ACTION_TILED_GRID_H

// Effects that move the tiles of their target's tiled grid. Each update
// computes every tile afresh from its undeformed quad (but the shattered
// effect, which places its tiles once). A tile is switched off by the
// all-zero quad and on again by its undeformed quad.

#include "CCActionGrid.h"

NS_CC_BEGIN

// Random offsets of -range .. range-1 points on every corner, every update.
class CC_DLL CCShakyTiles3D : public CCTiledGrid3DAction
{
public:
    CCShakyTiles3D(void) : m_nRandrange(0), m_bShakeZ(false) {}

    bool initWithRange(int nRange, bool bShakeZ, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCShakyTiles3D* create(int nRange, bool bShakeZ, const ccGridSize& gridSize, float duration);

protected:
    int m_nRandrange;
    bool m_bShakeZ;
};

// The same offsets once per effect object; the tiles then keep their places.
class CC_DLL CCShatteredTiles3D : public CCTiledGrid3DAction
{
public:
    CCShatteredTiles3D(void) : m_nRandrange(0), m_bOnce(false), m_bShatterZ(false) {}

    bool initWithRange(int nRange, bool bShatterZ, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCShatteredTiles3D* create(int nRange, bool bShatterZ, const ccGridSize& gridSize, float duration);

protected:
    int m_nRandrange;
    bool m_bOnce;
    bool m_bShatterZ;
};

// One tile of a shuffle: the fraction of the way it has moved, and the
// columns and rows from its own place to its shuffled place.
struct Tile
{
    CCPoint position;
    ccGridSize delta;
};

// Moves every tile to a shuffled place. A seed other than -1 reseeds the
// process-wide generator when the effect starts.
class CC_DLL CCShuffleTiles : public CCTiledGrid3DAction
{
public:
    CCShuffleTiles(void) : m_nSeed(-1), m_nTilesCount(0), m_pTilesOrder(NULL), m_pTiles(NULL) {}
    virtual ~CCShuffleTiles(void);

    bool initWithSeed(int s, const ccGridSize& gridSize, float duration);
    // For k from count-1 down to 0: swap element k with element rand() mod
    // (k+1). Counts whose last index is below 0 (as an int) do nothing.
    void shuffle(int* pArray, unsigned int nLen);
    // Columns and rows from the tile's place to its shuffled place; (0, 0)
    // before the effect has started or outside the grid.
    ccGridSize getDelta(const ccGridSize& pos);
    void placeTile(const ccGridSize& pos, Tile* t);

    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCShuffleTiles* create(int s, const ccGridSize& gridSize, float duration);

protected:
    int m_nSeed;
    unsigned int m_nTilesCount;
    int* m_pTilesOrder;
    Tile* m_pTiles;
};

// Tiles shrink away towards the top right: d = ((i + j) / (x·t + y·t))^6;
// off at 0, shrunk below 1, whole from 1.
class CC_DLL CCFadeOutTRTiles : public CCTiledGrid3DAction
{
public:
    virtual float testFunc(const ccGridSize& pos, float time);
    void turnOnTile(const ccGridSize& pos);
    void turnOffTile(const ccGridSize& pos);
    virtual void transformTile(const ccGridSize& pos, float distance);
    virtual void update(float time);

    // A new effect of this class, not a plain grid action.
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCFadeOutTRTiles* create(const ccGridSize& gridSize, float time);
};

// Towards the bottom left; tile (0, 0) never fades.
class CC_DLL CCFadeOutBLTiles : public CCFadeOutTRTiles
{
public:
    virtual float testFunc(const ccGridSize& pos, float time);

    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCFadeOutBLTiles* create(const ccGridSize& gridSize, float time);
};

// Rows shrink away upwards (vertically only).
class CC_DLL CCFadeOutUpTiles : public CCFadeOutTRTiles
{
public:
    virtual float testFunc(const ccGridSize& pos, float time);
    virtual void transformTile(const ccGridSize& pos, float distance);

    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCFadeOutUpTiles* create(const ccGridSize& gridSize, float time);
};

// Rows shrink away downwards; row 0 never fades.
class CC_DLL CCFadeOutDownTiles : public CCFadeOutUpTiles
{
public:
    virtual float testFunc(const ccGridSize& pos, float time);

    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCFadeOutDownTiles* create(const ccGridSize& gridSize, float time);
};

// Switches the tiles off in a shuffled order: floor(count·t) of them are off.
// The seed (0 unless given; -1 leaves the generator alone) is applied when
// the effect starts, so a fixed seed gives the same order on every run.
class CC_DLL CCTurnOffTiles : public CCTiledGrid3DAction
{
public:
    CCTurnOffTiles(void) : m_nSeed(0), m_nTilesCount(0), m_pTilesOrder(NULL) {}
    virtual ~CCTurnOffTiles(void);

    bool initWithSeed(int s, const ccGridSize& gridSize, float duration);
    void shuffle(int* pArray, unsigned int nLen);
    void turnOnTile(const ccGridSize& pos);
    void turnOffTile(const ccGridSize& pos);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCTurnOffTiles* create(const ccGridSize& size, float d);
    static CCTurnOffTiles* create(int s, const ccGridSize& gridSize, float duration);

protected:
    int m_nSeed;
    unsigned int m_nTilesCount;
    int* m_pTilesOrder;
};

// Waves in depth, one height per tile.
class CC_DLL CCWavesTiles3D : public CCTiledGrid3DAction
{
public:
    CCWavesTiles3D(void) : m_nWaves(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f) {}

    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithWaves(int wav, float amp, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCWavesTiles3D* create(int wav, float amp, const ccGridSize& gridSize, float duration);

protected:
    int m_nWaves;
    float m_fAmplitude;
    float m_fAmplitudeRate;
};

// Alternate tiles jump in depth in opposite phases.
class CC_DLL CCJumpTiles3D : public CCTiledGrid3DAction
{
public:
    CCJumpTiles3D(void) : m_nJumps(0), m_fAmplitude(0), m_fAmplitudeRate(1.0f) {}

    CC_GRID_AMPLITUDE_ACCESSORS

    bool initWithJumps(int j, float amp, const ccGridSize& gridSize, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCJumpTiles3D* create(int j, float amp, const ccGridSize& gridSize, float duration);

protected:
    int m_nJumps;
    float m_fAmplitude;
    float m_fAmplitudeRate;
};

// Alternate rows slide out to the left and right by the window's width.
class CC_DLL CCSplitRows : public CCTiledGrid3DAction
{
public:
    CCSplitRows(void) : m_nRows(0) {}

    bool initWithRows(int nRows, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);
    virtual void startWithTarget(CCNode* pTarget);

    static CCSplitRows* create(int nRows, float duration);

protected:
    int m_nRows;
    CCSize m_winSize;
};

// Alternate columns slide out downwards and upwards by the window's height.
class CC_DLL CCSplitCols : public CCTiledGrid3DAction
{
public:
    CCSplitCols(void) : m_nCols(0) {}

    bool initWithCols(int nCols, float duration);
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);
    virtual void startWithTarget(CCNode* pTarget);

    static CCSplitCols* create(int nCols, float duration);

protected:
    int m_nCols;
    CCSize m_winSize;
};

NS_CC_END

#endif
