#include "CCActionPageTurn3D.h"

#include "CCActionCopy.h"
#include "CCCreate.h"

#include <algorithm>
#include <cmath>

NS_CC_BEGIN

CCPageTurn3D* CCPageTurn3D::create(const ccGridSize& gridSize, float time)
{
    return ccCreateWith<CCPageTurn3D>(&CCPageTurn3D::initWithSize, gridSize, time);
}

CCObject* CCPageTurn3D::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCGrid3DAction>(this, pZone);
}

void CCPageTurn3D::update(float time)
{
    // Without its grid (refused, taken away, or not started) the effect
    // has nothing to deform: it does not walk the size it was given.
    if (!getTargetGrid()) {
        return;
    }
    const float kHalfPi = 1.57079632679489661923f;
    float tt = std::max(0.0f, time - 0.25f);
    float deltaAy = (tt * tt * 500);
    float ay = -100 - deltaAy;

    float deltaTheta = -kHalfPi * sqrtf(time);
    float theta = kHalfPi + deltaTheta;

    float sinTheta = sinf(theta);
    float cosTheta = cosf(theta);

    for (int i = 0; i <= m_sGridSize.x; ++i) {
        for (int j = 0; j <= m_sGridSize.y; ++j) {
            ccVertex3F p = originalVertex(ccg(i, j));

            // Distance from the apex in the page plane.
            float R = sqrtf((p.x * p.x) + ((p.y - ay) * (p.y - ay)));

            if (sinTheta == 0.0f) {
                // The cone has closed (t = 1): the page has no width left.
                // Its limit: every point on the left edge at its distance
                // from the apex, flat. Dividing by sin(theta) would leave
                // the last mesh without finite y and z.
                p.x = 0;
                p.y = R + ay;
                p.z = 0.5f;
                setVertex(ccg(i, j), p);
                continue;
            }

            float r = R * sinTheta;
            float alpha = asinf(p.x / R);
            float beta = alpha / sinTheta;
            float cosBeta = cosf(beta);

            // A point that would wrap once around the cone is pinned to the
            // left edge.
            if ((double)beta <= M_PI) {
                p.x = (r * sinf(beta));
            } else {
                p.x = 0;
            }

            p.y = (R + ay - (r * (1 - cosBeta) * sinTheta));

            // Depth scaled down so the perspective keeps the curl near the
            // screen; never below half a point, so the page stays over what
            // lies under it.
            p.z = (r * (1 - cosBeta) * cosTheta) / 7;
            if (p.z < 0.5f) {
                p.z = 0.5f;
            }

            setVertex(ccg(i, j), p);
        }
    }
}

NS_CC_END
