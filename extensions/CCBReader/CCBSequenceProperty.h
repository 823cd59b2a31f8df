#ifndef ENGINE2D_EXT_CCBSEQUENCEPROPERTY_H
#define ENGINE2D_EXT_CCBSEQUENCEPROPERTY_H

#include <string>

#include "CCArray.h"

NS_CC_EXT_BEGIN

// One animated property of a node in one sequence: its keyframes in time order.
class CC_DLL CCBSequenceProperty : public CCObject
{
public:
    CCBSequenceProperty();
    virtual ~CCBSequenceProperty();
    virtual bool init();

    const char* getName() const { return m_sName.c_str(); }
    void setName(const char* pName) { m_sName = pName ? pName : ""; }
    int getType() const { return m_nType; }
    void setType(int nType) { m_nType = nType; }
    CCArray* getKeyframes() { return m_pKeyframes; }

private:
    std::string m_sName;
    int m_nType;
    CCArray* m_pKeyframes;
};

NS_CC_EXT_END

#endif
