/*
 * Deforms a target that is cut into tiles. An update reads the undeformed quad of a tile, shifts,
 * shrinks or blanks it and stores the result, so steps do not build on each other. The fade-outs
 * share one loop and differ in how they rate a tile and how they shrink it. The shuffle and
 * switch-off effects also need a random tile order, which startWithTarget builds once the base
 * class has started; without it their update does nothing. Tiles are numbered column by column, x
 * * height + y, and the code that fills or reads an order relies on that.
 */
#include "CCActionTiledGrid.h"

#include "CCActionCopy.h"
#include "CCCreate.h"
#include "CCDirector.h"
#include "CCPointExtension.h"
#include "CCTiledGrid3D.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

NS_CC_BEGIN

namespace {

const float kPi = 3.14159265358979323846f;

// The process-wide generator's shuffle shared by the shuffle and switch-off
// effects.
void shuffleArray(int* pArray, unsigned int nLen)
{
    // Walks down from the last slot and swaps it with a random slot at or below it, so the values
    // are only rearranged, never lost or doubled. With nLen 0 the index starts at -1 and the loop
    // does not run.
    for (int i = (int)nLen - 1; i >= 0; i--) {
        unsigned int j = rand() % (i + 1);
        int v = pArray[i];
        pArray[i] = pArray[j];
        pArray[j] = v;
    }
}

// Tile count of a started effect: that of the target's tiled grid, which has
// the effect's grid size; 0 when the target has none (no grid could be made).
unsigned int startedTileCount(CCTiledGrid3D* pGrid, const ccGridSize& gridSize)
{
    if (!pGrid) {
        return 0;
    }
    // This count sizes the arrays, while the loops of CCShuffleTiles walk the grid size, so both
    // have to come from the same size.
    return (unsigned int)(gridSize.x * gridSize.y);
}

// The start shared by the shuffle and switch-off effects: reseed unless the
// seed is -1, then a new order 0 .. count-1 shuffled by the effect (null, and
// a count of 0, when the target has no tiled grid). The caller frees the
// previous order first.
template <class T>
int* startShuffledOrder(T* pEffect, int nSeed, unsigned int& nCount)
{
    // The same seed gives the same order on every start; -1 carries on from the generator's
    // present state. srand changes the sequence for every other user of rand() in the process too.
    if (nSeed != -1) {
        srand(nSeed);
    }
    // Written before the early return, so that a null order goes with a count of 0.
    nCount = startedTileCount(pEffect->getTargetGrid(), pEffect->getGridSize());
    if (nCount == 0) {
        return NULL;
    }
    int* pOrder = new int[nCount];
    // Start from the plain order: the shuffle only swaps, so each tile number must already be
    // present once.
    for (unsigned int k = 0; k < nCount; ++k) {
        pOrder[k] = (int)k;
    }
    pEffect->shuffle(pOrder, nCount);
    return pOrder;
}

// The cell size of the target's tiled grid; zero without one.
CCPoint targetStep(CCTiledGrid3D* pGrid)
{
    // With a zero step the offsets worked out from it are 0 and the tile keeps its original quad.
    return pGrid ? pGrid->getStep() : CCPointZero;
}

// A tile is switched on by its undeformed quad and off by the all-zero quad.
void turnTile(CCTiledGrid3DAction* pEffect, const ccGridSize& pos, bool bOn)
{
    ccQuad3 coords;
    if (bOn) {
        coords = pEffect->originalTile(pos);
    } else {
        // All four corners fall on one point, so the quad has no area and nothing of the tile is
        // drawn.
        memset(&coords, 0, sizeof(ccQuad3));
    }
    pEffect->setTile(pos, coords);
}

} // namespace

// ---- CCShakyTiles3D

CCShakyTiles3D* CCShakyTiles3D::create(int nRange, bool bShakeZ, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCShakyTiles3D>(&CCShakyTiles3D::initWithRange, nRange, bShakeZ, gridSize, duration);
}

bool CCShakyTiles3D::initWithRange(int nRange, bool bShakeZ, const ccGridSize& gridSize, float duration)
{
    if (!CCTiledGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nRandrange = nRange;
    m_bShakeZ = bShakeZ;
    return true;
}

CCObject* CCShakyTiles3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCShakyTiles3D::initWithRange, m_nRandrange, m_bShakeZ,
                                                 m_sGridSize, m_fDuration);
}

// Offsets in the order x of the four corners, y of the four, then z.
static void shakeQuad(ccQuad3& coords, int range, bool bZ)
{
    // Each coordinate gets its own offset, so the corners move apart from one another and the tile
    // is bent, not merely shifted. Neighbouring tiles have separate corners, so gaps can open
    // between them.
    coords.bl.x += ccGridShakeOffset(range);
    coords.br.x += ccGridShakeOffset(range);
    coords.tl.x += ccGridShakeOffset(range);
    coords.tr.x += ccGridShakeOffset(range);

    coords.bl.y += ccGridShakeOffset(range);
    coords.br.y += ccGridShakeOffset(range);
    coords.tl.y += ccGridShakeOffset(range);
    coords.tr.y += ccGridShakeOffset(range);

    if (bZ) {
        coords.bl.z += ccGridShakeOffset(range);
        coords.br.z += ccGridShakeOffset(range);
        coords.tl.z += ccGridShakeOffset(range);
        coords.tr.z += ccGridShakeOffset(range);
    }
}

void CCShakyTiles3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    // Progress plays no part: the shake is as strong at the end as at the start.
    CC_UNUSED_PARAM(time);
    for (int i = 0; i < m_sGridSize.x; ++i) {
        for (int j = 0; j < m_sGridSize.y; ++j) {
            // Taken from the original every frame, so the corners jitter around their places;
            // adding to the last frame's quad would let them drift away.
            ccQuad3 coords = originalTile(ccg(i, j));
            shakeQuad(coords, m_nRandrange, m_bShakeZ);
            setTile(ccg(i, j), coords);
        }
    }
}

// ---- CCShatteredTiles3D

CCShatteredTiles3D* CCShatteredTiles3D::create(int nRange, bool bShatterZ, const ccGridSize& gridSize,
                                               float duration)
{
    return ccCreateWith<CCShatteredTiles3D>(&CCShatteredTiles3D::initWithRange, nRange, bShatterZ, gridSize, duration);
}

bool CCShatteredTiles3D::initWithRange(int nRange, bool bShatterZ, const ccGridSize& gridSize, float duration)
{
    if (!CCTiledGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_bOnce = false;
    m_nRandrange = nRange;
    m_bShatterZ = bShatterZ;
    return true;
}

CCObject* CCShatteredTiles3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCShatteredTiles3D::initWithRange, m_nRandrange,
                                                 m_bShatterZ, m_sGridSize, m_fDuration);
}

void CCShatteredTiles3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    CC_UNUSED_PARAM(time);
    // The broken quads stay in the grid after the first pass, so later steps have nothing to
    // write.
    if (m_bOnce) {
        return;
    }
    for (int i = 0; i < m_sGridSize.x; ++i) {
        for (int j = 0; j < m_sGridSize.y; ++j) {
            ccQuad3 coords = originalTile(ccg(i, j));
            shakeQuad(coords, m_nRandrange, m_bShatterZ);
            setTile(ccg(i, j), coords);
        }
    }
    // Set only after a full pass, so a step that found no grid does not use up the one shattering.
    m_bOnce = true;
}

// ---- CCShuffleTiles

CCShuffleTiles* CCShuffleTiles::create(int s, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCShuffleTiles>(&CCShuffleTiles::initWithSeed, s, gridSize, duration);
}

bool CCShuffleTiles::initWithSeed(int s, const ccGridSize& gridSize, float duration)
{
    if (!CCTiledGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nSeed = s;
    // startWithTarget frees both arrays before it builds new ones. Null makes that harmless on the
    // first start, as delete[] ignores it.
    m_pTilesOrder = NULL;
    m_pTiles = NULL;
    return true;
}

CCObject* CCShuffleTiles::copyWithZone(CCZone* pZone)
{
    // Seed, size and duration are handed on, not the arrays: the copy builds its own at its start,
    // so no array has two owners.
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCShuffleTiles::initWithSeed, m_nSeed, m_sGridSize,
                                                 m_fDuration);
}

CCShuffleTiles::~CCShuffleTiles(void)
{
    delete[] m_pTilesOrder;
    delete[] m_pTiles;
}

void CCShuffleTiles::shuffle(int* pArray, unsigned int nLen)
{
    shuffleArray(pArray, nLen);
}

// Tells how many whole tiles the tile at pos has to travel. The order holds the number of its
// destination cell, which is split back into column and row. In a grid of 4 x 3, pos (1, 2) has
// index 1 * 3 + 2 = 5; if the order holds 7 there, the destination is (7 / 3, 7 % 3) = (2, 1) and
// the delta (1, -1).
ccGridSize CCShuffleTiles::getDelta(const ccGridSize& pos)
{
    // The range check also keeps a grid height of 0 away from the division below.
    if (!m_pTilesOrder || pos.x < 0 || pos.y < 0 || pos.x >= m_sGridSize.x || pos.y >= m_sGridSize.y) {
        return ccg(0, 0);
    }
    int idx = pos.x * m_sGridSize.y + pos.y;
    int v = m_pTilesOrder[idx];
    CCPoint pos2;
    pos2.x = (float)(v / m_sGridSize.y);
    pos2.y = (float)(v % m_sGridSize.y);
    return ccg((int)pos2.x - pos.x, (int)pos2.y - pos.y);
}

void CCShuffleTiles::placeTile(const ccGridSize& pos, Tile* t)
{
    if (!t) {
        return;
    }
    ccQuad3 coords = originalTile(pos);

    CCPoint step = targetStep(getTargetGrid());
    // The same shift goes to all four corners, so the tile keeps its shape. The cast cuts towards
    // zero: with a step of 25, a position of 0.5 moves the tile by 12 and -0.5 by -12.
    coords.bl.x += (int)(t->position.x * step.x);
    coords.bl.y += (int)(t->position.y * step.y);

    coords.br.x += (int)(t->position.x * step.x);
    coords.br.y += (int)(t->position.y * step.y);

    coords.tl.x += (int)(t->position.x * step.x);
    coords.tl.y += (int)(t->position.y * step.y);

    coords.tr.x += (int)(t->position.x * step.x);
    coords.tr.y += (int)(t->position.y * step.y);

    setTile(pos, coords);
}

void CCShuffleTiles::startWithTarget(CCNode* pTarget)
{
    // Has to come first: the tile count below is taken from the grid the target has after this
    // call.
    CCTiledGrid3DAction::startWithTarget(pTarget);

    delete[] m_pTilesOrder;
    delete[] m_pTiles;
    // Cleared at once, because the early return below would otherwise leave update and the
    // destructor with a freed pointer.
    m_pTiles = NULL;
    m_pTilesOrder = startShuffledOrder(this, m_nSeed, m_nTilesCount);
    if (!m_pTilesOrder) {
        return;
    }

    m_pTiles = new Tile[m_nTilesCount];
    Tile* tileArray = m_pTiles;
    // Columns outside, rows inside: the order of the tile numbers. update walks the same way,
    // which keeps tileArray in step with (i, j).
    for (int i = 0; i < m_sGridSize.x; ++i) {
        for (int j = 0; j < m_sGridSize.y; ++j) {
            tileArray->position = ccp((float)i, (float)j);
            // Needs m_pTilesOrder in place; getDelta answers (0, 0) without it.
            tileArray->delta = getDelta(ccg(i, j));
            ++tileArray;
        }
    }
}

void CCShuffleTiles::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    // A grid alone is not enough: if the target had none at start, no tiles were built, even if it
    // has one by now.
    if (!m_pTiles) {
        return;
    }
    Tile* tileArray = m_pTiles;
    for (int i = 0; i < m_sGridSize.x; ++i) {
        for (int j = 0; j < m_sGridSize.y; ++j) {
            // From here on position is an offset in tiles, no longer the cell stored at start. A
            // delta of (1, -1) gives (0.5, -0.5) at time 0.5 and the full delta at time 1.
            tileArray->position = ccpMult(ccp((float)tileArray->delta.x, (float)tileArray->delta.y), time);
            placeTile(ccg(i, j), tileArray);
            ++tileArray;
        }
    }
}

// ---- CCFadeOutTRTiles

CCFadeOutTRTiles* CCFadeOutTRTiles::create(const ccGridSize& gridSize, float time)
{
    return ccCreateWith<CCFadeOutTRTiles>(&CCFadeOutTRTiles::initWithSize, gridSize, time);
}

CCObject* CCFadeOutTRTiles::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone);
}

// Rates a tile against a front that moves from the bottom left to the top right: 0 is off, below 1
// is shrunk, 1 or more is whole. The sixth power keeps the shrinking close to the front. On 10 x
// 10 tiles at time 0.5 the front stands at 10, so tile (2, 3) gets 0.5 to the sixth, about 0.016,
// and tile (5, 5) gets 1.
float CCFadeOutTRTiles::testFunc(const ccGridSize& pos, float time)
{
    CCPoint n = ccpMult(ccp((float)m_sGridSize.x, (float)m_sGridSize.y), time);
    // At time 0 the front has not moved and the division would be by zero; 1 leaves every tile
    // whole.
    if ((n.x + n.y) == 0.0f) {
        return 1.0f;
    }
    return powf((pos.x + pos.y) / (n.x + n.y), 6);
}

void CCFadeOutTRTiles::turnOnTile(const ccGridSize& pos)
{
    turnTile(this, pos, true);
}

void CCFadeOutTRTiles::turnOffTile(const ccGridSize& pos)
{
    turnTile(this, pos, false);
}

// Draws each corner towards the middle of the tile by half a cell times 1 - distance. With a step
// of 20 and a distance of 0.25 each side moves in by 7.5, leaving a tile 5 wide; near 0 the
// corners meet.
void CCFadeOutTRTiles::transformTile(const ccGridSize& pos, float distance)
{
    ccQuad3 coords = originalTile(pos);
    CCPoint step = targetStep(getTargetGrid());

    coords.bl.x += (step.x / 2) * (1.0f - distance);
    coords.bl.y += (step.y / 2) * (1.0f - distance);

    coords.br.x -= (step.x / 2) * (1.0f - distance);
    coords.br.y += (step.y / 2) * (1.0f - distance);

    coords.tl.x += (step.x / 2) * (1.0f - distance);
    coords.tl.y -= (step.y / 2) * (1.0f - distance);

    coords.tr.x -= (step.x / 2) * (1.0f - distance);
    coords.tr.y -= (step.y / 2) * (1.0f - distance);

    setTile(pos, coords);
}

void CCFadeOutTRTiles::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    for (int i = 0; i < m_sGridSize.x; ++i) {
        for (int j = 0; j < m_sGridSize.y; ++j) {
            float distance = testFunc(ccg(i, j), time);
            // An exact test. By the rating above only tile (0, 0) reaches 0; the tiles behind the
            // front get tiny values and are shrunk to almost nothing instead.
            if (distance == 0) {
                turnOffTile(ccg(i, j));
            } else if (distance < 1) {
                transformTile(ccg(i, j), distance);
            } else {
                // Ratings above 1 must not reach transformTile: 1 - distance would be negative and
                // push the corners out past the cell.
                turnOnTile(ccg(i, j));
            }
        }
    }
}

// ---- CCFadeOutBLTiles

CCFadeOutBLTiles* CCFadeOutBLTiles::create(const ccGridSize& gridSize, float time)
{
    return ccCreateWith<CCFadeOutBLTiles>(&CCFadeOutBLTiles::initWithSize, gridSize, time);
}

CCObject* CCFadeOutBLTiles::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCFadeOutTRTiles>(this, pZone);
}

// Turns the ratio over, with a front that falls from width + height to 0, so the top right goes
// first. On 10 x 10 tiles at time 0.5 the front is 10: tile (8, 8) gets 0.625 to the sixth, about
// 0.06, while tile (2, 3) gets 64 and stays whole.
float CCFadeOutBLTiles::testFunc(const ccGridSize& pos, float time)
{
    CCPoint n = ccpMult(ccp((float)m_sGridSize.x, (float)m_sGridSize.y), (1.0f - time));
    // Tile (0, 0) would divide by zero. It is rated 1 at any time, also at time 1, when the other
    // tiles get 0.
    if ((pos.x + pos.y) == 0) {
        return 1.0f;
    }
    return powf((n.x + n.y) / (pos.x + pos.y), 6);
}

// ---- CCFadeOutUpTiles

CCFadeOutUpTiles* CCFadeOutUpTiles::create(const ccGridSize& gridSize, float time)
{
    return ccCreateWith<CCFadeOutUpTiles>(&CCFadeOutUpTiles::initWithSize, gridSize, time);
}

CCObject* CCFadeOutUpTiles::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCFadeOutTRTiles>(this, pZone);
}

// Only the row counts, so a whole row changes together, from the bottom up. With 10 rows at time
// 0.5, row 2 gets 0.4 to the sixth, about 0.004, and rows 5 and up are whole.
float CCFadeOutUpTiles::testFunc(const ccGridSize& pos, float time)
{
    CCPoint n = ccpMult(ccp((float)m_sGridSize.x, (float)m_sGridSize.y), time);
    // True at time 0, before the front has left the bottom edge; it also guards the division.
    if (n.y == 0.0f) {
        return 1.0f;
    }
    return powf(pos.y / n.y, 6);
}

// Moves only y, so a tile keeps its width and closes like a slat onto its horizontal middle line.
void CCFadeOutUpTiles::transformTile(const ccGridSize& pos, float distance)
{
    ccQuad3 coords = originalTile(pos);
    CCPoint step = targetStep(getTargetGrid());

    coords.bl.y += (step.y / 2) * (1.0f - distance);
    coords.br.y += (step.y / 2) * (1.0f - distance);
    coords.tl.y -= (step.y / 2) * (1.0f - distance);
    coords.tr.y -= (step.y / 2) * (1.0f - distance);

    setTile(pos, coords);
}

// ---- CCFadeOutDownTiles

CCFadeOutDownTiles* CCFadeOutDownTiles::create(const ccGridSize& gridSize, float time)
{
    return ccCreateWith<CCFadeOutDownTiles>(&CCFadeOutDownTiles::initWithSize, gridSize, time);
}

CCObject* CCFadeOutDownTiles::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCFadeOutUpTiles>(this, pZone);
}

// Here the front falls from the top row to 0. With 10 rows at time 0.5 it stands at 5: row 9 gets
// 5/9 to the sixth, about 0.03, and rows up to 5 are whole.
float CCFadeOutDownTiles::testFunc(const ccGridSize& pos, float time)
{
    CCPoint n = ccpMult(ccp((float)m_sGridSize.x, (float)m_sGridSize.y), (1.0f - time));
    // Row 0 would divide by zero, so it is rated whole throughout.
    if (pos.y == 0) {
        return 1.0f;
    }
    return powf(n.y / pos.y, 6);
}

// ---- CCTurnOffTiles

CCTurnOffTiles* CCTurnOffTiles::create(const ccGridSize& size, float d)
{
    return ccCreateWith<CCTurnOffTiles>(&CCTurnOffTiles::initWithSize, size, d);
}

CCTurnOffTiles* CCTurnOffTiles::create(int s, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCTurnOffTiles>(&CCTurnOffTiles::initWithSeed, s, gridSize, duration);
}

bool CCTurnOffTiles::initWithSeed(int s, const ccGridSize& gridSize, float duration)
{
    if (!CCTiledGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nSeed = s;
    m_pTilesOrder = NULL;
    return true;
}

CCObject* CCTurnOffTiles::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCTurnOffTiles::initWithSeed, m_nSeed, m_sGridSize,
                                                 m_fDuration);
}

CCTurnOffTiles::~CCTurnOffTiles(void)
{
    delete[] m_pTilesOrder;
}

void CCTurnOffTiles::shuffle(int* pArray, unsigned int nLen)
{
    shuffleArray(pArray, nLen);
}

void CCTurnOffTiles::turnOnTile(const ccGridSize& pos)
{
    turnTile(this, pos, true);
}

void CCTurnOffTiles::turnOffTile(const ccGridSize& pos)
{
    turnTile(this, pos, false);
}

void CCTurnOffTiles::startWithTarget(CCNode* pTarget)
{
    CCTiledGrid3DAction::startWithTarget(pTarget);

    delete[] m_pTilesOrder;
    // Replaces the freed pointer straight away, with null when the target has no tiled grid, and
    // sets the count that update loops over.
    m_pTilesOrder = startShuffledOrder(this, m_nSeed, m_nTilesCount);
}

void CCTurnOffTiles::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    if (!m_pTilesOrder) {
        return;
    }
    // How many tiles are off by now, rounded down: 24 of 48 at time 0.5. The last tile goes at
    // time 1.
    unsigned int l = (unsigned int)(time * (float)m_nTilesCount);

    // Writes the lit tiles as well as the dark ones, so the picture is right when time jumps or
    // runs backwards.
    for (unsigned int i = 0; i < m_nTilesCount; i++) {
        int t = m_pTilesOrder[i];
        // Splits the tile number back into a cell: with 4 rows, number 9 is column 2, row 1.
        ccGridSize tilePos = ccg(t / m_sGridSize.y, t % m_sGridSize.y);
        if (i < l) {
            turnOffTile(tilePos);
        } else {
            turnOnTile(tilePos);
        }
    }
}

// ---- CCWavesTiles3D

CCWavesTiles3D* CCWavesTiles3D::create(int wav, float amp, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCWavesTiles3D>(&CCWavesTiles3D::initWithWaves, wav, amp, gridSize, duration);
}

bool CCWavesTiles3D::initWithWaves(int wav, float amp, const ccGridSize& gridSize, float duration)
{
    if (!CCTiledGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nWaves = wav;
    m_fAmplitude = amp;
    // A factor on the amplitude in update; 1 leaves the wave at its full height.
    m_fAmplitudeRate = 1.0f;
    return true;
}

CCObject* CCWavesTiles3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCWavesTiles3D::initWithWaves, m_nWaves, m_fAmplitude,
                                                 m_sGridSize, m_fDuration);
}

void CCWavesTiles3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    for (int i = 0; i < m_sGridSize.x; i++) {
        for (int j = 0; j < m_sGridSize.y; j++) {
            ccQuad3 coords = originalTile(ccg(i, j));

            // One full turn of the sine per wave, so m_nWaves waves pass from time 0 to 1. The
            // tile's place shifts the phase by 0.01 radians per unit of x + y, which makes the
            // wave travel: tiles about 314 units apart are half a wave apart. The height is set,
            // not added to the original z.
            coords.bl.z = (sinf(time * kPi * m_nWaves * 2 + (coords.bl.y + coords.bl.x) * .01f) * m_fAmplitude
                           * m_fAmplitudeRate);
            // All corners take the height of the bottom left one, so the tile rises flat instead
            // of tilting with the wave.
            coords.br.z = coords.bl.z;
            coords.tl.z = coords.bl.z;
            coords.tr.z = coords.bl.z;

            setTile(ccg(i, j), coords);
        }
    }
}

// ---- CCJumpTiles3D

CCJumpTiles3D* CCJumpTiles3D::create(int j, float amp, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCJumpTiles3D>(&CCJumpTiles3D::initWithJumps, j, amp, gridSize, duration);
}

bool CCJumpTiles3D::initWithJumps(int j, float amp, const ccGridSize& gridSize, float duration)
{
    if (!CCTiledGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nJumps = j;
    m_fAmplitude = amp;
    m_fAmplitudeRate = 1.0f;
    return true;
}

CCObject* CCJumpTiles3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCJumpTiles3D::initWithJumps, m_nJumps, m_fAmplitude,
                                                 m_sGridSize, m_fDuration);
}

void CCJumpTiles3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    // The second height is half a turn ahead of the first, and so its opposite. With one jump, an
    // amplitude of 30 and a rate of 1, time 0.25 gives 30 and -30.
    float sinz = (sinf(kPi * time * m_nJumps * 2) * m_fAmplitude * m_fAmplitudeRate);
    float sinz2 = (sinf(kPi * (time * m_nJumps * 2 + 1)) * m_fAmplitude * m_fAmplitudeRate);

    for (int i = 0; i < m_sGridSize.x; i++) {
        for (int j = 0; j < m_sGridSize.y; j++) {
            ccQuad3 coords = originalTile(ccg(i, j));
            // A chessboard pattern: tiles that share a side differ in i + j by one, so one goes up
            // while the other goes down.
            float z = ((i + j) % 2 == 0) ? sinz : sinz2;
            coords.bl.z += z;
            coords.br.z += z;
            coords.tl.z += z;
            coords.tr.z += z;
            setTile(ccg(i, j), coords);
        }
    }
}

// ---- CCSplitRows

CCSplitRows* CCSplitRows::create(int nRows, float duration)
{
    return ccCreateWith<CCSplitRows>(&CCSplitRows::initWithRows, nRows, duration);
}

bool CCSplitRows::initWithRows(int nRows, float duration)
{
    m_nRows = nRows;
    // One column of nRows tiles, so each row is a single tile and update has only j to walk.
    return CCTiledGrid3DAction::initWithSize(ccg(1, nRows), duration);
}

CCObject* CCSplitRows::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCSplitRows::initWithRows, m_nRows, m_fDuration);
}

void CCSplitRows::startWithTarget(CCNode* pTarget)
{
    CCTiledGrid3DAction::startWithTarget(pTarget);
    // Read once at start; a window resized while the effect runs does not change how far the rows
    // go.
    m_winSize = CCDirector::sharedDirector()->getWinSizeInPixels();
}

void CCSplitRows::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    for (int j = 0; j < m_sGridSize.y; ++j) {
        ccQuad3 coords = originalTile(ccg(0, j));
        // Even rows go left and odd rows right, by the window width times time. At a width of 480
        // and time 0.5, row 0 is 240 to the left and row 1 is 240 to the right.
        float direction = 1;
        if ((j % 2) == 0) {
            direction = -1;
        }
        coords.bl.x += direction * m_winSize.width * time;
        coords.br.x += direction * m_winSize.width * time;
        coords.tl.x += direction * m_winSize.width * time;
        coords.tr.x += direction * m_winSize.width * time;
        setTile(ccg(0, j), coords);
    }
}

// ---- CCSplitCols

CCSplitCols* CCSplitCols::create(int nCols, float duration)
{
    return ccCreateWith<CCSplitCols>(&CCSplitCols::initWithCols, nCols, duration);
}

bool CCSplitCols::initWithCols(int nCols, float duration)
{
    m_nCols = nCols;
    // One row of nCols tiles, so a column is a single tile of full height.
    return CCTiledGrid3DAction::initWithSize(ccg(nCols, 1), duration);
}

CCObject* CCSplitCols::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCTiledGrid3DAction>(this, pZone, &CCSplitCols::initWithCols, m_nCols, m_fDuration);
}

void CCSplitCols::startWithTarget(CCNode* pTarget)
{
    CCTiledGrid3DAction::startWithTarget(pTarget);
    m_winSize = CCDirector::sharedDirector()->getWinSizeInPixels();
}

void CCSplitCols::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    for (int i = 0; i < m_sGridSize.x; ++i) {
        ccQuad3 coords = originalTile(ccg(i, 0));
        // Even columns go down and odd columns up, by the window height at time 1. At a height of
        // 320 and time 0.25 the shift is 80.
        float direction = 1;
        if ((i % 2) == 0) {
            direction = -1;
        }
        coords.bl.y += direction * m_winSize.height * time;
        coords.br.y += direction * m_winSize.height * time;
        coords.tl.y += direction * m_winSize.height * time;
        coords.tr.y += direction * m_winSize.height * time;
        setTile(ccg(i, 0), coords);
    }
}

NS_CC_END
