/*
 * Manages the keyframe's counted reference to its value: the setter swaps it, the destructor drops
 * it, and NULL is allowed.
 */
#include "CCBKeyframe.h"
#include "CCObjectHold.h"

NS_CC_EXT_BEGIN

CCBKeyframe::CCBKeyframe()
    : m_pValue(NULL)
    , m_fTime(0.0f)
    , m_nEasingType(0)
    , m_fEasingOpt(0.0f)
{
}

CCBKeyframe::~CCBKeyframe()
{
    CC_SAFE_RELEASE(m_pValue);
}

void CCBKeyframe::setValue(CCObject* pValue)
{
    if (pValue == m_pValue) {
        return;
    }
    ccSetRetained(m_pValue, pValue);
}

NS_CC_EXT_END
