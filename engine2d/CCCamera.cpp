/*
 * Keeps an eye point, a centre point and an up vector, and multiplies the look-at matrix they
 * define onto kazmath's current matrix. Setters store values and raise a dirty flag; locate does
 * the matrix work later and caches the result. After a rejected set the getters still return the
 * rejected values, while the cached matrix stays the previous one.
 */
#include "CCCamera.h"

#include <cfloat>
#include <cmath>

#include "CCCommon.h"
#include "CCString.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

CCCamera::CCCamera(void)
{
    init();
}

CCCamera::~CCCamera(void)
{
}

const char* CCCamera::description(void)
{
    return CCString::createWithFormat("<CCCamera | center = (%.2f,%.2f,%.2f)>",
                                      m_fCenterX, m_fCenterY, m_fCenterZ)->getCString();
}

void CCCamera::init(void)
{
    restore();
}

void CCCamera::restore(void)
{
    m_fEyeX = m_fEyeY = 0.0f;
    m_fEyeZ = getZEye();

    m_fCenterX = m_fCenterY = m_fCenterZ = 0.0f;

    m_fUpX = 0.0f;
    m_fUpY = 1.0f;
    m_fUpZ = 0.0f;

    // The cache is filled here directly, so the cleared flag below holds and the next locate needs
    // no rebuild.
    kmMat4Identity(&m_lookupMatrix);

    m_bDirty = false;
}

void CCCamera::locate(void)
{
    if (m_bDirty) {
        kmVec3 eye, center, up;
        kmVec3Fill(&eye, m_fEyeX, m_fEyeY, m_fEyeZ);
        kmVec3Fill(&center, m_fCenterX, m_fCenterY, m_fCenterZ);
        kmVec3Fill(&up, m_fUpX, m_fUpY, m_fUpZ);

        // An eye on the centre, or an up along the line of sight, has no
        // look-at matrix: keep the last good one rather than draw with NaN.
        kmMat4 lookAt;
        kmMat4LookAt(&lookAt, &eye, &center, &up);
        bool bFinite = true;
        for (int i = 0; i < 16; ++i) {
            bFinite = bFinite && std::isfinite(lookAt.mat[i]);
        }
        if (bFinite) {
            m_lookupMatrix = lookAt;
        } else {
            CCLog("CCCamera: degenerate camera (eye %g,%g,%g, center %g,%g,%g, up %g,%g,%g) ignored",
                  m_fEyeX, m_fEyeY, m_fEyeZ, m_fCenterX, m_fCenterY, m_fCenterZ, m_fUpX, m_fUpY, m_fUpZ);
        }
        // Cleared after a rejected set too, so the same bad values are tried and logged once, not
        // on each call.
        m_bDirty = false;
    }
    // Changes the top of the current stack in place, so a caller that needs the old matrix must
    // push first.
    kmGLMultMatrix(&m_lookupMatrix);
}

float CCCamera::getZEye(void)
{
    return FLT_EPSILON;
}

// Several setters before one locate cost a single rebuild, and half-changed combinations are never
// tested.
void CCCamera::setEyeXYZ(float fEyeX, float fEyeY, float fEyeZ)
{
    m_fEyeX = fEyeX;
    m_fEyeY = fEyeY;
    m_fEyeZ = fEyeZ;
    m_bDirty = true;
}

void CCCamera::setCenterXYZ(float fCenterX, float fCenterY, float fCenterZ)
{
    m_fCenterX = fCenterX;
    m_fCenterY = fCenterY;
    m_fCenterZ = fCenterZ;
    m_bDirty = true;
}

void CCCamera::setUpXYZ(float fUpX, float fUpY, float fUpZ)
{
    m_fUpX = fUpX;
    m_fUpY = fUpY;
    m_fUpZ = fUpZ;
    m_bDirty = true;
}

// All three pointers are written through, so none may be null.
void CCCamera::getEyeXYZ(float* pEyeX, float* pEyeY, float* pEyeZ)
{
    *pEyeX = m_fEyeX;
    *pEyeY = m_fEyeY;
    *pEyeZ = m_fEyeZ;
}

void CCCamera::getCenterXYZ(float* pCenterX, float* pCenterY, float* pCenterZ)
{
    *pCenterX = m_fCenterX;
    *pCenterY = m_fCenterY;
    *pCenterZ = m_fCenterZ;
}

void CCCamera::getUpXYZ(float* pUpX, float* pUpY, float* pUpZ)
{
    *pUpX = m_fUpX;
    *pUpY = m_fUpY;
    *pUpZ = m_fUpZ;
}

NS_CC_END
