/*
 * Computes a value between two ends by turning the progress into a fraction along the chosen curve
 * and keeps the result as the last value. Progress below 0 is not clamped.
 */
#include "CDFloatInterpolator.h"

#include <cmath>

NS_AUDIO_BEGIN

CDFloatInterpolator::CDFloatInterpolator()
{
}

bool CDFloatInterpolator::init(int type, float startValue, float endValue)
{
    m_start = startValue;
    m_end = endValue;
    m_interpolationType = type;
    return true;
}

float CDFloatInterpolator::interpolate(float t)
{
    if (t >= 1.0f) {
        m_lastValue = m_end;
        return m_end;
    }
    float value;
    switch (m_interpolationType) {
    case kIT_Linear:
        value = m_start + (m_end - m_start) * t;
        break;
    case kIT_SCurve: {
        // Slow at both ends: t = 0.25 gives 0.0625 * 2.5 = 0.15625.
        double f = (double)t * t * (3.0 - 2.0 * t);
        value = (float)(m_start + (m_end - m_start) * f);
        break;
    }
    case kIT_Exponential: {
        float f;
        if (m_end > m_start) {
            // A rising value starts slowly: t = 0.5 gives 0.03125 - 0.001 = 0.03025. At 0 the
            // formula would fall just short of the start, hence the separate case.
            f = t == 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f;
        } else {
            // A falling value drops fast first: t = 0.5 already covers 0.96875 of the way.
            f = 1.0f - std::pow(2.0f, -10.0f * t);
        }
        value = m_start + (m_end - m_start) * f;
        break;
    }
    default:
        value = 0.0f;
        break;
    }
    m_lastValue = value;
    return value;
}

NS_AUDIO_END
