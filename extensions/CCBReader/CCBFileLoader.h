/*
 * Declares the loader whose nodes are CCBFile placeholders, which is what lets its property
 * handler cast the node it is given without a check.
 */
#ifndef ENGINE2D_EXT_CCBFILELOADER_H
#define ENGINE2D_EXT_CCBFILELOADER_H

#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCBFileLoader : public CCNodeLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCBFileLoader);

protected:
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCBFile);
    virtual void onHandlePropTypeCCBFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCNode* pCCBFileNode,
                                         CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
