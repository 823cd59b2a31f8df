/*
 * Carries the id, name, duration and chained id of one timeline as plain values between the code
 * that fills it and the code that reads it.
 */
#ifndef ENGINE2D_EXT_CCBSEQUENCE_H
#define ENGINE2D_EXT_CCBSEQUENCE_H

#include <string>

#include "CCObject.h"

NS_CC_EXT_BEGIN

// A named timeline of a layout file.
class CC_DLL CCBSequence : public CCObject
{
public:
    CCBSequence() : m_fDuration(0.0f), m_nSequenceId(0), m_nChainedSequenceId(0) {}

    float getDuration() const { return m_fDuration; }
    void setDuration(float fDuration) { m_fDuration = fDuration; }
    // The pointer belongs to m_sName, so it is valid only until the next setName or the end of the
    // object.
    const char* getName() const { return m_sName.c_str(); }
    // NULL becomes an empty name, because a std::string must not be assigned a null pointer.
    void setName(const char* pName) { m_sName = pName ? pName : ""; }
    int getSequenceId() const { return m_nSequenceId; }
    void setSequenceId(int nId) { m_nSequenceId = nId; }
    int getChainedSequenceId() const { return m_nChainedSequenceId; }
    void setChainedSequenceId(int nId) { m_nChainedSequenceId = nId; }

private:
    float m_fDuration;
    std::string m_sName;
    int m_nSequenceId;
    int m_nChainedSequenceId;
};

NS_CC_EXT_END

#endif
