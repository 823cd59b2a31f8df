#ifndef ENGINE2D_CAMERA_H
#define ENGINE2D_CAMERA_H

// A node's optional look-at camera. The node applies it after its own
// transform, around its anchor point; the orbit actions move it.

#include "CCObject.h"
#include "kazmath/mat4.h"

NS_CC_BEGIN

class CC_DLL CCCamera : public CCObject
{
public:
    CCCamera(void);
    ~CCCamera(void);

    void init(void);
    // "<CCCamera | center = (x,y,z)>", owned by an autoreleased string.
    const char* description(void);

    void setDirty(bool bValue) { m_bDirty = bValue; }
    bool isDirty(void) { return m_bDirty; }

    // Eye (0, 0, FLT_EPSILON), centre (0, 0, 0), up (0, 1, 0), identity
    // matrix, not dirty.
    void restore(void);
    // Multiplies the current matrix by the look-at matrix, rebuilt first
    // when a setter ran since the last call.
    void locate(void);

    void setEyeXYZ(float fEyeX, float fEyeY, float fEyeZ);
    void setCenterXYZ(float fCenterX, float fCenterY, float fCenterZ);
    void setUpXYZ(float fUpX, float fUpY, float fUpZ);

    void getEyeXYZ(float* pEyeX, float* pEyeY, float* pEyeZ);
    void getCenterXYZ(float* pCenterX, float* pCenterY, float* pCenterZ);
    void getUpXYZ(float* pUpX, float* pUpY, float* pUpZ);

    // The eye's z when the camera is restored: FLT_EPSILON.
    static float getZEye(void);

protected:
    float m_fEyeX, m_fEyeY, m_fEyeZ;
    float m_fCenterX, m_fCenterY, m_fCenterZ;
    float m_fUpX, m_fUpY, m_fUpZ;
    bool m_bDirty;
    kmMat4 m_lookupMatrix;
};

NS_CC_END

#endif
