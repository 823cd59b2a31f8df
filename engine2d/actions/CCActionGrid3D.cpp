/*
 * Computes the vertex positions of the surface effects: waves, flips, lens, ripple, shaking,
 * liquid and twirl. Each update first checks that the target still carries a matching grid, then
 * reads original vertices, displaces them and writes the result with setVertex. Because the
 * starting point is the original position and not the last written one, displacements do not add
 * up from frame to frame. Effects with an amplitude multiply it by m_fAmplitudeRate, which the
 * amplitude wrappers change just before an update. The action must have been started on a node
 * before its updates have any effect.
 */
#include "CCActionGrid3D.h"

#include "CCActionCopy.h"
#include "CCCreate.h"
#include "CCCommon.h"
#include "CCPointExtension.h"

#include <cmath>
#include <cstdlib>

NS_CC_BEGIN

namespace {

const float kPi = 3.14159265358979323846f;
const float kHalfPi = 1.57079632679489661923f;

} // namespace

// ---- CCWaves3D

CCWaves3D* CCWaves3D::create(int wav, float amp, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCWaves3D>(&CCWaves3D::initWithWaves, wav, amp, gridSize, duration);
}

bool CCWaves3D::initWithWaves(int wav, float amp, const ccGridSize& gridSize, float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nWaves = wav;
    m_fAmplitude = amp;
    // Full strength until a wrapper or a caller sets another rate.
    m_fAmplitudeRate = 1.0f;
    return true;
}

CCObject* CCWaves3D::copyWithZone(CCZone* pZone)
{
    // The arguments after the initialiser must follow the parameter order of initWithWaves.
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCWaves3D::initWithWaves, m_nWaves, m_fAmplitude,
                                            m_sGridSize, m_fDuration);
}

void CCWaves3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    // One full turn of the sine per wave over the whole duration: with 2 waves, time 0.25 gives a
    // phase of pi, half a turn.
    const float phase = time * kPi * m_nWaves * 2;
    // A row of n cells has n + 1 vertices, so both loops run one past the cell count: a 15 x 10
    // grid has 16 x 11 = 176 vertices.
    for (int i = 0; i < m_sGridSize.x + 1; ++i) {
        for (int j = 0; j < m_sGridSize.y + 1; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            // The position adds 0.01 radian per unit of x + y, so vertices 100 units apart differ
            // by 1 radian and a crest repeats about every 628 units. Vertices with the same x + y
            // rise together, which makes the waves run diagonally.
            float offset = sinf(phase + (v.y + v.x) * .01f) * m_fAmplitude * m_fAmplitudeRate;
            v.z += offset;
            CCLog("v.z offset is %f\n", (double)offset);
            setVertex(ccg(i, j), v);
        }
    }
}

// ---- CCFlipX3D

CCFlipX3D* CCFlipX3D::create(float duration)
{
    return ccCreateWith<CCFlipX3D>(&CCFlipX3D::initWithDuration, duration);
}

bool CCFlipX3D::initWithDuration(float duration)
{
    // The flip moves the four corners of a single cell, so the size is fixed here and passes
    // through the check in initWithSize.
    return initWithSize(ccg(1, 1), duration);
}

bool CCFlipX3D::initWithSize(const ccGridSize& gridSize, float duration)
{
    if (gridSize.x != 1 || gridSize.y != 1) {
        CCAssert(0, "Grid size must be (1,1)");
        // Still refuses the size in builds where CCAssert is compiled out; update addresses
        // corners (0,0) to (1,1) and no others.
        return false;
    }
    return CCGrid3DAction::initWithSize(gridSize, duration);
}

CCObject* CCFlipX3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone);
}

void CCFlipX3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    // Two curves drive the turn. mz, the sine of the full angle, goes from 0 up to 1 at halftime
    // and back, and gives the depth. mx, the cosine of half the angle, falls from 1 to 0 and gives
    // the sideways travel.
    float angle = kPi * time;
    float mz = sinf(angle);
    angle = angle / 2.0f;
    float mx = cosf(angle);

    ccVertex3F v0, v1, v, diff;

    // Opposite corners show which way the grid runs: (1,1) lies at the larger x on a normal grid
    // and at the smaller x on a mirrored one.
    v0 = originalVertex(ccg(1, 1));
    v1 = originalVertex(ccg(0, 0));

    float x0 = v0.x;
    float x1 = v1.x;
    float x;
    ccGridSize a, b, c, d;

    // Either way a and b end up as the edge with the smaller x, c and d as the one with the larger
    // x, and x holds the larger value. The code below can then ignore the orientation.
    if (x0 > x1) {
        a = ccg(0, 0);
        b = ccg(0, 1);
        c = ccg(1, 0);
        d = ccg(1, 1);
        x = x0;
    } else {
        // A mirrored grid: the edges swap roles.
        c = ccg(0, 0);
        d = ccg(0, 1);
        a = ccg(1, 0);
        b = ccg(1, 1);
        x = x1;
    }

    // For x = 480 at time 0.5, mx is about 0.707 and mz is 1, so diff.x is about 140.6 and diff.z
    // is 120. At time 1 mx is practically 0 and diff.x reaches the full 480.
    diff.x = (x - x * mx);
    diff.z = fabsf(floorf((x * mz) / 4.0f));

    // The edge at the smaller x is placed at diff.x and moves towards +z. The opposite edge goes
    // back by diff.x and towards -z, so the two pass each other at different depths. With edges at
    // 0 and 480 they have traded places at the end.
    v = originalVertex(a);
    v.x = diff.x;
    v.z += diff.z;
    setVertex(a, v);

    v = originalVertex(b);
    v.x = diff.x;
    v.z += diff.z;
    setVertex(b, v);

    v = originalVertex(c);
    v.x -= diff.x;
    v.z -= diff.z;
    setVertex(c, v);

    v = originalVertex(d);
    v.x -= diff.x;
    v.z -= diff.z;
    setVertex(d, v);
}

// ---- CCFlipY3D

CCFlipY3D* CCFlipY3D::create(float duration)
{
    return ccCreateWith<CCFlipY3D>(&CCFlipY3D::initWithDuration, duration);
}

CCObject* CCFlipY3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCFlipX3D>(this, pZone);
}

void CCFlipY3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    // The same two curves as in CCFlipX3D::update, with my now scaling the height.
    float angle = kPi * time;
    float mz = sinf(angle);
    angle = angle / 2.0f;
    float my = cosf(angle);

    ccVertex3F v0, v1, v, diff;

    v0 = originalVertex(ccg(1, 1));
    v1 = originalVertex(ccg(0, 0));

    float y0 = v0.y;
    float y1 = v1.y;
    float y;
    ccGridSize a, b, c, d;

    // The pairs differ from the horizontal flip: here a and c form the edge with the smaller y, b
    // and d the one with the larger y. Keep the letters in step with the four blocks below, which
    // move a with c and b with d.
    if (y0 > y1) {
        a = ccg(0, 0);
        b = ccg(0, 1);
        c = ccg(1, 0);
        d = ccg(1, 1);
        y = y0;
    } else {
        // A mirrored grid: the edges swap roles.
        b = ccg(0, 0);
        a = ccg(0, 1);
        d = ccg(1, 0);
        c = ccg(1, 1);
        y = y1;
    }

    // For y = 320 at time 0.5, my is about 0.707, so diff.y is about 93.7 and diff.z is 80.
    diff.y = y - y * my;
    diff.z = fabsf(floorf((y * mz) / 4.0f));

    // The lower edge is placed at diff.y and comes forward in z; the upper edge moves down by the
    // same amount and goes back.
    v = originalVertex(a);
    v.y = diff.y;
    v.z += diff.z;
    setVertex(a, v);

    v = originalVertex(b);
    v.y -= diff.y;
    v.z -= diff.z;
    setVertex(b, v);

    v = originalVertex(c);
    v.y = diff.y;
    v.z += diff.z;
    setVertex(c, v);

    v = originalVertex(d);
    v.y -= diff.y;
    v.z -= diff.z;
    setVertex(d, v);
}

// ---- CCLens3D

CCLens3D* CCLens3D::create(const CCPoint& pos, float r, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCLens3D>(&CCLens3D::initWithPosition, pos, r, gridSize, duration);
}

bool CCLens3D::initWithPosition(const CCPoint& pos, float r, const ccGridSize& gridSize, float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    // Gives setPosition a defined value to compare with. The flag is also set outright below, so a
    // lens created at exactly (-1,-1) is drawn too.
    m_position = ccp(-1, -1);
    setPosition(pos);
    m_fRadius = r;
    m_fLensEffect = 0.7f;
    m_bDirty = true;
    return true;
}

CCObject* CCLens3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCLens3D::initWithPosition, m_position, m_fRadius,
                                            m_sGridSize, m_fDuration);
}

void CCLens3D::setPosition(const CCPoint& pos)
{
    // Setting the same position again costs nothing; a real move makes the next update recompute
    // the whole grid.
    if (!pos.equals(m_position)) {
        m_position = pos;
        m_bDirty = true;
    }
}

void CCLens3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    CC_UNUSED_PARAM(time);
    // The lens does not depend on time, so the vertices are computed once and then left in the
    // grid until the flag is set again.
    if (!m_bDirty) {
        return;
    }
    for (int i = 0; i < m_sGridSize.x + 1; ++i) {
        for (int j = 0; j < m_sGridSize.y + 1; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            CCPoint vect = ccpSub(m_position, ccp(v.x, v.y));
            float r = ccpLength(vect);

            // Inside the lens r is turned round to mean the distance in from the rim. A radius of
            // 0 never gets here, as no length is below 0, so the division is sound.
            if (r < m_fRadius) {
                r = m_fRadius - r;
                float pre_log = r / m_fRadius;
                // The logarithm of 0 is minus infinity; a small positive ratio stands in for it.
                if (pre_log == 0) {
                    pre_log = 0.001f;
                }
                // The log and exp together raise the ratio to the power m_fLensEffect. With radius
                // 100, effect 0.7 and a vertex 50 from the centre, the ratio is 0.5, new_r is
                // about 61.6 and z rises by about 43.1.
                float l = logf(pre_log) * m_fLensEffect;
                float new_r = expf(l) * m_fRadius;

                // A vertex exactly at the centre has no direction to normalise and keeps its z.
                if (ccpLength(vect) > 0) {
                    vect = ccpNormalize(vect);
                    CCPoint new_vect = ccpMult(vect, new_r);
                    v.z += ccpLength(new_vect) * m_fLensEffect;
                }
            }
            // Vertices outside the radius are written back at their original position, which
            // flattens the area a moved lens has left.
            setVertex(ccg(i, j), v);
        }
    }
    m_bDirty = false;
}

// ---- CCRipple3D

CCRipple3D* CCRipple3D::create(const CCPoint& pos, float r, int wav, float amp, const ccGridSize& gridSize,
                               float duration)
{
    return ccCreateWith<CCRipple3D>(&CCRipple3D::initWithPosition, pos, r, wav, amp, gridSize, duration);
}

bool CCRipple3D::initWithPosition(const CCPoint& pos, float r, int wav, float amp, const ccGridSize& gridSize,
                                  float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    setPosition(pos);
    m_fRadius = r;
    m_nWaves = wav;
    m_fAmplitude = amp;
    m_fAmplitudeRate = 1.0f;
    return true;
}

CCObject* CCRipple3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCRipple3D::initWithPosition, m_position, m_fRadius,
                                            m_nWaves, m_fAmplitude, m_sGridSize, m_fDuration);
}

void CCRipple3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    const float phase = time * kPi * m_nWaves * 2;
    for (int i = 0; i < (m_sGridSize.x + 1); ++i) {
        for (int j = 0; j < (m_sGridSize.y + 1); ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            CCPoint vect = ccpSub(m_position, ccp(v.x, v.y));
            float r = ccpLength(vect);

            // The strict comparison also keeps a radius of 0 out of the division below.
            if (r < m_fRadius) {
                // From here r is the distance in from the rim, largest at the centre. For a
                // positive wave count the crests therefore travel outwards as the phase grows.
                r = m_fRadius - r;
                // Squaring fades the ripple towards the rim: with radius 100, a vertex 50 from the
                // centre gets 0.25 of the amplitude, one at the centre all of it, and there is no
                // step at the edge.
                float rate = powf(r / m_fRadius, 2);
                v.z += (sinf(phase + r * 0.1f) * m_fAmplitude * m_fAmplitudeRate * rate);
            }
            setVertex(ccg(i, j), v);
        }
    }
}

// ---- CCShaky3D

CCShaky3D* CCShaky3D::create(int range, bool shakeZ, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCShaky3D>(&CCShaky3D::initWithRange, range, shakeZ, gridSize, duration);
}

bool CCShaky3D::initWithRange(int range, bool shakeZ, const ccGridSize& gridSize, float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nRandrange = range;
    m_bShakeZ = shakeZ;
    return true;
}

CCObject* CCShaky3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCShaky3D::initWithRange, m_nRandrange, m_bShakeZ,
                                            m_sGridSize, m_fDuration);
}

void CCShaky3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    CC_UNUSED_PARAM(time);
    for (int i = 0; i < (m_sGridSize.x + 1); ++i) {
        for (int j = 0; j < (m_sGridSize.y + 1); ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            // Each axis draws its own number, so the directions are independent. A range of 5
            // gives whole offsets from -5 to 4 around the original position, and the shaking never
            // drifts away. Skipping z also means one draw fewer per vertex.
            v.x += ccGridShakeOffset(m_nRandrange);
            v.y += ccGridShakeOffset(m_nRandrange);
            if (m_bShakeZ) {
                v.z += ccGridShakeOffset(m_nRandrange);
            }
            setVertex(ccg(i, j), v);
        }
    }
}

// ---- CCLiquid

CCLiquid* CCLiquid::create(int wav, float amp, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCLiquid>(&CCLiquid::initWithWaves, wav, amp, gridSize, duration);
}

bool CCLiquid::initWithWaves(int wav, float amp, const ccGridSize& gridSize, float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nWaves = wav;
    m_fAmplitude = amp;
    m_fAmplitudeRate = 1.0f;
    return true;
}

CCObject* CCLiquid::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCLiquid::initWithWaves, m_nWaves, m_fAmplitude,
                                            m_sGridSize, m_fDuration);
}

void CCLiquid::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    const float phase = time * kPi * m_nWaves * 2;
    // Both loops leave out the border vertices, so the outline of the picture stays still. On a 4
    // x 3 grid 6 of the 20 vertices move; a grid only one cell wide or high has no inner vertices
    // and does not change.
    for (int i = 1; i < m_sGridSize.x; ++i) {
        for (int j = 1; j < m_sGridSize.y; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            // x shifts by a sine of x, and y by a sine of y, so the picture stretches and squeezes
            // along each axis instead of bending.
            v.x = (v.x + (sinf(phase + v.x * .01f) * m_fAmplitude * m_fAmplitudeRate));
            v.y = (v.y + (sinf(phase + v.y * .01f) * m_fAmplitude * m_fAmplitudeRate));
            setVertex(ccg(i, j), v);
        }
    }
}

// ---- CCWaves

CCWaves* CCWaves::create(int wav, float amp, bool h, bool v, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCWaves>(&CCWaves::initWithWaves, wav, amp, h, v, gridSize, duration);
}

bool CCWaves::initWithWaves(int wav, float amp, bool h, bool v, const ccGridSize& gridSize, float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    m_nWaves = wav;
    m_fAmplitude = amp;
    m_fAmplitudeRate = 1.0f;
    m_bHorizontal = h;
    m_bVertical = v;
    return true;
}

CCObject* CCWaves::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCWaves::initWithWaves, m_nWaves, m_fAmplitude,
                                            m_bHorizontal, m_bVertical, m_sGridSize, m_fDuration);
}

void CCWaves::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    const float phase = time * kPi * m_nWaves * 2;
    for (int i = 0; i < m_sGridSize.x + 1; ++i) {
        for (int j = 0; j < m_sGridSize.y + 1; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            // The shift in x depends on y, which bends vertical lines into waves. With both flags
            // off the vertices are simply written back unchanged.
            if (m_bVertical) {
                v.x = (v.x + (sinf(phase + v.y * .01f) * m_fAmplitude * m_fAmplitudeRate));
            }
            if (m_bHorizontal) {
                // When both flags are set, v.x here already includes the shift made above, so
                // swapping the two blocks would change the shape.
                v.y = (v.y + (sinf(phase + v.x * .01f) * m_fAmplitude * m_fAmplitudeRate));
            }
            setVertex(ccg(i, j), v);
        }
    }
}

// ---- CCTwirl

CCTwirl* CCTwirl::create(CCPoint pos, int t, float amp, const ccGridSize& gridSize, float duration)
{
    return ccCreateWith<CCTwirl>(&CCTwirl::initWithPosition, pos, t, amp, gridSize, duration);
}

bool CCTwirl::initWithPosition(const CCPoint& pos, int t, float amp, const ccGridSize& gridSize, float duration)
{
    if (!CCGrid3DAction::initWithSize(gridSize, duration)) {
        return false;
    }
    setPosition(pos);
    m_nTwirls = t;
    m_fAmplitude = amp;
    m_fAmplitudeRate = 1.0f;
    return true;
}

CCObject* CCTwirl::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone, &CCTwirl::initWithPosition, m_position, m_nTwirls,
                                            m_fAmplitude, m_sGridSize, m_fDuration);
}

void CCTwirl::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    CCPoint c = m_position;
    for (int i = 0; i < (m_sGridSize.x + 1); ++i) {
        for (int j = 0; j < (m_sGridSize.y + 1); ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));

            // The offset is counted in cells from the middle of the grid, not in points from
            // m_position: on a 12 x 8 grid corner (0,0) gives (-6,-4) and r of about 7.2.
            CCPoint avg = ccp(i - (m_sGridSize.x / 2.0f), j - (m_sGridSize.y / 2.0f));
            float r = ccpLength(avg);

            float amp = 0.1f * m_fAmplitude * m_fAmplitudeRate;
            // The quarter turn added to the phase makes the cosine start at 0, so the picture
            // begins untwisted and, with a whole number of twirls, ends that way. With 1 twirl,
            // amplitude 1 and rate 1, time 0.25 gives a cosine of -1, so a vertex with r = 5 turns
            // by -0.5 radian.
            float a = r * cosf(kHalfPi + time * kPi * m_nTwirls * 2) * amp;

            // Rotates the vertex about c by the angle a, keeping its distance from c. A quarter
            // turn takes the offset (10,0) to (0,-10). Both components are computed from the old v
            // before either is overwritten.
            CCPoint d = ccp(sinf(a) * (v.y - c.y) + cosf(a) * (v.x - c.x),
                            cosf(a) * (v.y - c.y) - sinf(a) * (v.x - c.x));

            v.x = c.x + d.x;
            v.y = c.y + d.y;
            setVertex(ccg(i, j), v);
        }
    }
}

NS_CC_END
