#ifndef ENGINE2D_EXT_CCBKEYFRAME_H
#define ENGINE2D_EXT_CCBKEYFRAME_H

#include "CCObject.h"

NS_CC_EXT_BEGIN

// One keyframe of an animated property: a value at a time, with the easing of
// the step that starts here.
class CC_DLL CCBKeyframe : public CCObject
{
public:
    CCBKeyframe();
    virtual ~CCBKeyframe();

    CCObject* getValue() { return m_pValue; }
    void setValue(CCObject* pValue);
    float getTime() const { return m_fTime; }
    void setTime(float fTime) { m_fTime = fTime; }
    int getEasingType() const { return m_nEasingType; }
    void setEasingType(int nEasingType) { m_nEasingType = nEasingType; }
    float getEasingOpt() const { return m_fEasingOpt; }
    void setEasingOpt(float fEasingOpt) { m_fEasingOpt = fEasingOpt; }

private:
    CCObject* m_pValue;
    float m_fTime;
    int m_nEasingType;
    float m_fEasingOpt;
};

NS_CC_EXT_END

#endif
