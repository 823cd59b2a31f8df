/*
 * Puts a deformable grid on a node when an effect starts, and gives effects access to that grid's
 * vertices or tiles. startWithTarget either takes over an active grid marked for reuse or installs
 * a new one from the virtual getGrid. After that the accessors look the grid up through
 * getTargetGrid on each call, so an effect whose grid was swapped for another kind or size reads
 * zeros and writes nothing. The amplitude wrappers share helpers that check, start and drive an
 * inner effect, setting its rate before its update. Two instant actions switch the grid off or
 * raise its reuse count between effects.
 */
#include "CCActionGrid.h"

#include "CCActionCopy.h"
#include "CCCreate.h"
#include "CCActionGrid3D.h"
#include "CCObjectHold.h"
#include "CCActionTiledGrid.h"
#include "CCCommon.h"
#include "CCGrid3D.h"
#include "CCNode.h"
#include "CCTiledGrid3D.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

NS_CC_BEGIN

// ---- CCGridAction

CCGridAction* CCGridAction::create(const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCGridAction>(&CCGridAction::initWithSize, gridSize, duration);
}

bool CCGridAction::initWithSize(const ccGridSize& gridSize, float duration)
{
    if (!CCActionInterval::initWithDuration(duration)) {
        return false;
    }
    m_sGridSize = gridSize;
    return true;
}

CCObject* CCGridAction::copyWithZone(CCZone* pZone)
{
    // Hands over the initialiser with the stored size and duration; effects with more parameters
    // override this and pass their own initialiser and fields.
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCGridAction::initWithSize, m_sGridSize, m_fDuration);
}

bool CCGridAction::acceptsGrid(CCGridBase* pGrid)
{
    CC_UNUSED_PARAM(pGrid);
    return false;
}

void CCGridAction::startWithTarget(CCNode* pTarget)
{
    // The base call comes first because it records the target, and getTargetGrid works from
    // m_pTarget.
    CCActionInterval::startWithTarget(pTarget);

    CCGridBase* pTargetGrid = pTarget->getGrid();
    if (pTargetGrid && pTargetGrid->getReuseGrid() > 0) {
        const ccGridSize& size = pTargetGrid->getGridSize();
        // The size test comes before the kind test, and both must hold: a 10 x 10 effect does not
        // take over a 12 x 10 grid, nor a surface effect a tiled grid of equal size.
        if (pTargetGrid->isActive() && size.x == m_sGridSize.x && size.y == m_sGridSize.y
            && acceptsGrid(pTargetGrid)) {
            pTargetGrid->reuse();
            return;
        }
        // Taking over an inactive grid, or the arrays of another size or
        // kind, would deform something that is not drawn or write past the
        // mesh: the effect gets a fresh grid instead.
        CCLog("Grid action: the grid marked for reuse is inactive or of another size or kind; a new grid replaces it");
    }

    // Also reached when a grid marked for reuse did not fit. The old grid is switched off while
    // the node still holds it, before setGrid puts another in its place.
    if (pTargetGrid && pTargetGrid->isActive()) {
        pTargetGrid->setActive(false);
    }

    CCGridBase* pNewGrid = getGrid();
    if (!pNewGrid) {
        CCLog("Grid action: no grid for a %d x %d effect; the target is drawn as it is", m_sGridSize.x,
              m_sGridSize.y);
        return;
    }
    pTarget->setGrid(pNewGrid);
    pNewGrid->setActive(true);
}

CCGridBase* CCGridAction::getGrid(void)
{
    return NULL;
}

CCActionInterval* CCGridAction::reverse(void)
{
    return CCReverseTime::create(this);
}

// ---- CCGrid3DAction

CCGridBase* CCGrid3DAction::getGrid(void)
{
    // Built with m_sGridSize, the same value getTargetGrid compares later, so the effect
    // recognises its own grid.
    return CCGrid3D::create(m_sGridSize);
}

bool CCGrid3DAction::acceptsGrid(CCGridBase* pGrid)
{
    return dynamic_cast<CCGrid3D*>(pGrid) != NULL;
}

// The grid of the target only when it is the effect's own kind and size:
// another grid (an old one left after a refused size, one a script set) is
// not deformed, and the effect never walks more than its grid holds.
static bool ccSameGridSize(CCGridBase* pGrid, const ccGridSize& size)
{
    const ccGridSize& own = pGrid->getGridSize();
    return own.x == size.x && own.y == size.y;
}

CCGrid3D* CCGrid3DAction::getTargetGrid(void)
{
    // m_pTarget is null before the action starts, hence the test. A node without a grid needs
    // none, since dynamic_cast of a null pointer gives null.
    CCGrid3D* g = m_pTarget ? dynamic_cast<CCGrid3D*>(m_pTarget->getGrid()) : NULL;
    return g && ccSameGridSize(g, m_sGridSize) ? g : NULL;
}

ccVertex3F CCGrid3DAction::vertex(const ccGridSize& pos)
{
    CCGrid3D* g = getTargetGrid();
    return g ? g->vertex(pos) : vertex3(0, 0, 0);
}

ccVertex3F CCGrid3DAction::originalVertex(const ccGridSize& pos)
{
    CCGrid3D* g = getTargetGrid();
    return g ? g->originalVertex(pos) : vertex3(0, 0, 0);
}

void CCGrid3DAction::setVertex(const ccGridSize& pos, const ccVertex3F& vertex)
{
    CCGrid3D* g = getTargetGrid();
    if (g) {
        g->setVertex(pos, vertex);
    }
}

// ---- CCTiledGrid3DAction

CCGridBase* CCTiledGrid3DAction::getGrid(void)
{
    return CCTiledGrid3D::create(m_sGridSize);
}

bool CCTiledGrid3DAction::acceptsGrid(CCGridBase* pGrid)
{
    return dynamic_cast<CCTiledGrid3D*>(pGrid) != NULL;
}

CCTiledGrid3D* CCTiledGrid3DAction::getTargetGrid(void)
{
    CCTiledGrid3D* g = m_pTarget ? dynamic_cast<CCTiledGrid3D*>(m_pTarget->getGrid()) : NULL;
    return g && ccSameGridSize(g, m_sGridSize) ? g : NULL;
}

ccQuad3 CCTiledGrid3DAction::tile(const ccGridSize& pos)
{
    CCTiledGrid3D* g = getTargetGrid();
    if (g) {
        return g->tile(pos);
    }
    // A local quad is uninitialised, so it is cleared by hand to give callers zeros when there is
    // no matching grid.
    ccQuad3 zero;
    memset(&zero, 0, sizeof(zero));
    return zero;
}

ccQuad3 CCTiledGrid3DAction::originalTile(const ccGridSize& pos)
{
    CCTiledGrid3D* g = getTargetGrid();
    if (g) {
        return g->originalTile(pos);
    }
    ccQuad3 zero;
    memset(&zero, 0, sizeof(zero));
    return zero;
}

void CCTiledGrid3DAction::setTile(const ccGridSize& pos, const ccQuad3& coords)
{
    CCTiledGrid3D* g = getTargetGrid();
    if (g) {
        g->setTile(pos, coords);
    }
}

// ---- amplitude wrappers

CCActionInterval* ccAmplitudeActionOf(CCAction* pAction)
{
    // Through any number of time reversals, one at a time.
    while (CCReverseTime* pReverse = dynamic_cast<CCReverseTime*>(pAction)) {
        // Each pass peels one reversal: for a reverse of a reverse of CCWaves3D the loop runs
        // twice and leaves the waves. A null inner action ends the loop too, fails the casts below
        // and gives null.
        pAction = pReverse->getInnerAction();
    }
    // An effect with an amplitude must be listed here to be driven by a wrapper. The wrappers
    // themselves are not listed, so one wrapper cannot be put around another.
    if (dynamic_cast<CCWaves3D*>(pAction) || dynamic_cast<CCRipple3D*>(pAction) || dynamic_cast<CCLiquid*>(pAction)
        || dynamic_cast<CCWaves*>(pAction) || dynamic_cast<CCTwirl*>(pAction)
        || dynamic_cast<CCWavesTiles3D*>(pAction) || dynamic_cast<CCJumpTiles3D*>(pAction)) {
        return static_cast<CCActionInterval*>(pAction);
    }
    return NULL;
}

// The wrappers share everything but the factor.
namespace {

// Checks the inner action and the duration before touching the rate or the inner pointer, so a
// refused call leaves both as they were. A null pAction fails the cast and is refused like an
// effect without an amplitude.
bool initAmplitudeWrapper(CCActionInterval* pWrapper, CCActionInterval*& pOther, float& fRate, CCAction* pAction,
                          float duration)
{
    CCActionInterval* pInner = dynamic_cast<CCActionInterval*>(pAction);
    if (!pInner || !ccAmplitudeActionOf(pInner)) {
        CCLog("Amplitude action: the inner action has no amplitude");
        return false;
    }
    if (!pWrapper->initWithDuration(duration)) {
        return false;
    }
    fRate = 1.0f;
    ccSetRetained(pOther, pInner);
    return true;
}

void startAmplitudeWrapper(CCActionInterval* pWrapper, CCActionInterval* pOther, CCNode* pTarget)
{
    // The qualified name bypasses virtual dispatch. A plain pWrapper->startWithTarget would land
    // in the wrapper's override, which calls this helper again without end.
    pWrapper->CCActionInterval::startWithTarget(pTarget);
    if (pOther) {
        pOther->startWithTarget(pTarget);
    }
}

void updateAmplitudeWrapper(CCActionInterval* pOther, float factor, float time)
{
    if (!pOther) {
        return;
    }
    CCActionInterval* pAmplitude = ccAmplitudeActionOf(pOther);
    if (pAmplitude) {
        // The rate goes to the effect itself, even inside a reversal, while the update below goes
        // to pOther so that a reversal can still turn the time round. It must be set first,
        // because the effect reads it during that update.
        pAmplitude->setAmplitudeRate(factor);
    }
    pOther->update(time);
}

} // namespace

// ---- CCAccelDeccelAmplitude

CCAccelDeccelAmplitude* CCAccelDeccelAmplitude::create(CCAction* pAction, float duration)
{
    return ccCreateWith<CCAccelDeccelAmplitude>(&CCAccelDeccelAmplitude::initWithAction, pAction, duration);
}

CCAccelDeccelAmplitude::~CCAccelDeccelAmplitude(void)
{
    // Balances the retain made in initAmplitudeWrapper; after a refused init the pointer is still
    // null and nothing is released.
    CC_SAFE_RELEASE(m_pOther);
}

bool CCAccelDeccelAmplitude::initWithAction(CCAction* pAction, float duration)
{
    nestAround(pAction);
    return initAmplitudeWrapper(this, m_pOther, m_fRate, pAction, duration);
}

void CCAccelDeccelAmplitude::startWithTarget(CCNode* pTarget)
{
    startAmplitudeWrapper(this, m_pOther, pTarget);
}

void CCAccelDeccelAmplitude::update(float time)
{
    // Folds time into a triangle that peaks halfway: time 0.25 gives f = 0.5, time 0.5 gives 1,
    // and time 0.75 gives 1.5, then 0.5 again. With m_fRate 2 the factor at 0.25 is 0.25.
    float f = time * 2;
    if (f > 1) {
        f -= 1;
        f = 1 - f;
    }
    updateAmplitudeWrapper(m_pOther, powf(f, m_fRate), time);
}

CCActionInterval* CCAccelDeccelAmplitude::reverse(void)
{
    return CCAccelDeccelAmplitude::create(m_pOther ? m_pOther->reverse() : NULL, m_fDuration);
}

// ---- CCAccelAmplitude

CCAccelAmplitude* CCAccelAmplitude::create(CCAction* pAction, float duration)
{
    return ccCreateWith<CCAccelAmplitude>(&CCAccelAmplitude::initWithAction, pAction, duration);
}

CCAccelAmplitude::~CCAccelAmplitude(void)
{
    CC_SAFE_RELEASE(m_pOther);
}

bool CCAccelAmplitude::initWithAction(CCAction* pAction, float duration)
{
    nestAround(pAction);
    return initAmplitudeWrapper(this, m_pOther, m_fRate, pAction, duration);
}

void CCAccelAmplitude::startWithTarget(CCNode* pTarget)
{
    startAmplitudeWrapper(this, m_pOther, pTarget);
}

void CCAccelAmplitude::update(float time)
{
    // With m_fRate 1 the factor equals the time; with 2, time 0.5 gives 0.25, so the effect builds
    // up later.
    updateAmplitudeWrapper(m_pOther, powf(time, m_fRate), time);
}

CCActionInterval* CCAccelAmplitude::reverse(void)
{
    return CCAccelAmplitude::create(m_pOther ? m_pOther->reverse() : NULL, m_fDuration);
}

// ---- CCDeccelAmplitude

CCDeccelAmplitude* CCDeccelAmplitude::create(CCAction* pAction, float duration)
{
    return ccCreateWith<CCDeccelAmplitude>(&CCDeccelAmplitude::initWithAction, pAction, duration);
}

CCDeccelAmplitude::~CCDeccelAmplitude(void)
{
    CC_SAFE_RELEASE(m_pOther);
}

bool CCDeccelAmplitude::initWithAction(CCAction* pAction, float duration)
{
    nestAround(pAction);
    return initAmplitudeWrapper(this, m_pOther, m_fRate, pAction, duration);
}

void CCDeccelAmplitude::startWithTarget(CCNode* pTarget)
{
    startAmplitudeWrapper(this, m_pOther, pTarget);
}

void CCDeccelAmplitude::update(float time)
{
    // Starts at full strength: with m_fRate 2, time 0.25 gives 0.75 squared, about 0.56, and time
    // 1 gives 0.
    updateAmplitudeWrapper(m_pOther, powf(1 - time, m_fRate), time);
}

CCActionInterval* CCDeccelAmplitude::reverse(void)
{
    return CCDeccelAmplitude::create(m_pOther ? m_pOther->reverse() : NULL, m_fDuration);
}

// ---- CCStopGrid

CCStopGrid* CCStopGrid::create(void)
{
    CCStopGrid* pAction = new CCStopGrid();
    pAction->autorelease();
    return pAction;
}

void CCStopGrid::startWithTarget(CCNode* pTarget)
{
    CCActionInstant::startWithTarget(pTarget);
    CCGridBase* pGrid = m_pTarget ? m_pTarget->getGrid() : NULL;
    // The grid object stays on the node, merely inactive. A later grid action will not reuse it,
    // since startWithTarget asks for an active one.
    if (pGrid && pGrid->isActive()) {
        pGrid->setActive(false);
    }
}

// ---- CCReuseGrid

CCReuseGrid* CCReuseGrid::create(int times)
{
    return ccCreateWith<CCReuseGrid>(&CCReuseGrid::initWithTimes, times);
}

bool CCReuseGrid::initWithTimes(int times)
{
    m_nTimes = times;
    return true;
}

void CCReuseGrid::startWithTarget(CCNode* pTarget)
{
    CCActionInstant::startWithTarget(pTarget);
    CCGridBase* pGrid = m_pTarget ? m_pTarget->getGrid() : NULL;
    // Has to run while the previous effect's grid is still active; after a CCStopGrid it changes
    // nothing.
    if (pGrid && pGrid->isActive()) {
        // Counts from scripts: saturate rather than overflow.
        long long count = (long long)pGrid->getReuseGrid() + m_nTimes;
        // Adds to the count already there, so two actions of 1 in a row leave 2. A count of
        // 2147483647 plus 5 fits in the long long sum and is clamped back to 2147483647 before the
        // cast.
        count = std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, count));
        pGrid->setReuseGrid((int)count);
    }
}

NS_CC_END
