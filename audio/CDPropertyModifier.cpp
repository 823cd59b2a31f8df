/*
 * Sets one audio property of a retained target from a progress value that the caller supplies.
 * init must succeed first, since it creates the interpolator that modify relies on. Each modify
 * call turns the progress into a value and passes it to the subclass hook, which does the actual
 * setting.
 */
#include "CDPropertyModifier.h"

#include "CCCommon.h"

NS_AUDIO_BEGIN

CDPropertyModifier::CDPropertyModifier()
{
}

CDPropertyModifier::~CDPropertyModifier()
{
    if (m_target) {
        m_target->release();
    }
}

bool CDPropertyModifier::init(engine2d::CCObject* target, int interpolationType, float startValue,
                              float endValue)
{
    if (!_allowableType(target)) {
        engine2d::CCLog("Audio: a property modifier was given a target it cannot drive");
        return false;
    }
    // The new target is retained before the old one is released, so passing the same object again
    // cannot drop its last reference.
    target->retain();
    if (m_target) {
        m_target->release();
    }
    m_target = target;
    m_startValue = startValue;
    m_endValue = endValue;
    m_interpolator.reset(new CDFloatInterpolator());
    m_interpolator->init(interpolationType, startValue, endValue);
    m_stopTargetWhenComplete = false;
    return true;
}

void CDPropertyModifier::modify(float t)
{
    if (!m_interpolator) {
        return;
    }
    if (t < 1.0f) {
        _setTargetProperty(m_interpolator->interpolate(t));
    } else {
        // From 1 on, the end value is set directly, so the finish is exact whatever the curve.
        _setTargetProperty(m_endValue);
        if (m_stopTargetWhenComplete) {
            _stopTarget();
        }
    }
}

void CDPropertyModifier::setStartValue(float value)
{
    m_startValue = value;
    if (m_interpolator) m_interpolator->setStart(value);
}

void CDPropertyModifier::setEndValue(float value)
{
    m_endValue = value;
    if (m_interpolator) m_interpolator->setEnd(value);
}

int CDPropertyModifier::interpolationType() const
{
    return m_interpolator ? m_interpolator->interpolationType() : kIT_Linear;
}

void CDPropertyModifier::setInterpolationType(int type)
{
    if (m_interpolator) m_interpolator->setInterpolationType(type);
}

NS_AUDIO_END
