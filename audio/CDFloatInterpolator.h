/*
 * Declares an interpolator that holds its two ends, a curve type and the last result; the caller
 * supplies the progress, as no time is kept here.
 */
#ifndef TARVEX_AUDIO_CD_FLOAT_INTERPOLATOR_H
#define TARVEX_AUDIO_CD_FLOAT_INTERPOLATOR_H

#include "CDConfig.h"

NS_AUDIO_BEGIN

enum tCDInterpolationType
{
    kIT_Linear = 0,
    kIT_SCurve = 1,
    kIT_Exponential = 2,
};

// A value between start and end for a progress from 0 to 1; at 1 or more,
// the end exactly.
class CDFloatInterpolator
{
public:
    CDFloatInterpolator();
    // Accepts any type number and returns true; a type outside the enum interpolates to 0 until
    // the progress reaches 1.
    bool init(int type, float startValue, float endValue);

    float interpolate(float t);

    float start() const { return m_start; }
    void setStart(float value) { m_start = value; }
    float end() const { return m_end; }
    void setEnd(float value) { m_end = value; }
    int interpolationType() const { return m_interpolationType; }
    void setInterpolationType(int type) { m_interpolationType = type; }
    // Changes only through interpolate(); init and the setters leave it as it was.
    float lastValue() const { return m_lastValue; }

private:
    float m_start = 0.0f;
    float m_end = 0.0f;
    float m_lastValue = 0.0f;
    int m_interpolationType = kIT_Linear;
};

NS_AUDIO_END

#endif
