#ifndef TARVEX_AUDIO_CD_PROPERTY_MODIFIER_H
#define TARVEX_AUDIO_CD_PROPERTY_MODIFIER_H

// Moves one audio property of a target from a start to an end value as the
// caller advances a progress from 0 to 1 (fades, sweeps). It keeps no time of
// its own.

#include <memory>

#include "CCObject.h"
#include "CDConfig.h"
#include "CDFloatInterpolator.h"

NS_AUDIO_BEGIN

class CDPropertyModifier : public engine2d::CCObject
{
public:
    CDPropertyModifier();
    virtual ~CDPropertyModifier();

    // Retains the target (releasing one held before). False, with a log
    // line, for a target of another kind than the subclass expects.
    bool init(engine2d::CCObject* target, int interpolationType, float startValue, float endValue);

    void modify(float t);

    float startValue() const { return m_startValue; }
    void setStartValue(float value);
    float endValue() const { return m_endValue; }
    void setEndValue(float value);
    int interpolationType() const;
    void setInterpolationType(int type);
    bool stopTargetWhenComplete() const { return m_stopTargetWhenComplete; }
    void setStopTargetWhenComplete(bool stop) { m_stopTargetWhenComplete = stop; }
    engine2d::CCObject* target() const { return m_target; }

    // For subclasses: the property, and how to stop the target.
    virtual void _setTargetProperty(float value) { (void)value; }
    virtual float _getTargetProperty() { return 0.0f; }
    virtual void _stopTarget() {}
    // Whether the subclass can drive this target (the base: any object).
    virtual bool _allowableType(engine2d::CCObject* target) const { return target != nullptr; }

protected:
    std::unique_ptr<CDFloatInterpolator> m_interpolator;
    float m_startValue = 0.0f;
    float m_endValue = 0.0f;
    engine2d::CCObject* m_target = nullptr;
    bool m_stopTargetWhenComplete = false;
};

NS_AUDIO_END

#endif
