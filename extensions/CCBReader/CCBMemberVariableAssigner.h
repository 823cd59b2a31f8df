#ifndef ENGINE2D_EXT_CCBMEMBERVARIABLEASSIGNER_H
#define ENGINE2D_EXT_CCBMEMBERVARIABLEASSIGNER_H

#include "CCNode.h"
#include "CCString.h"

NS_CC_EXT_BEGIN

// Takes a named node of a layout file; true when taken.
class CC_DLL CCBMemberVariableAssigner
{
public:
    virtual ~CCBMemberVariableAssigner() {}
    virtual bool onAssignCCBMemberVariable(CCObject* pTarget, CCString* pMemberVariableName, CCNode* pNode) = 0;
};

NS_CC_EXT_END

#endif
