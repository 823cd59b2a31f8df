/*
 * Declares the loader that builds a CCScrollView for the scene reader and takes over five kinds of
 * property for it: sizes, nested scene nodes, check boxes, floats and labelled integers. Property
 * kinds not overridden here keep the handling of CCNodeLoader.
 */
#ifndef ENGINE2D_EXT_CCSCROLLVIEWLOADER_H
#define ENGINE2D_EXT_CCSCROLLVIEWLOADER_H

#include "CCScrollView.h"
#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCScrollViewLoader : public CCNodeLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCScrollViewLoader);

protected:
    /* The handlers below are passed the node as a plain CCNode, so the class named here fixes what
       they may cast it to. */
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCScrollView);
    virtual void onHandlePropTypeSize(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCSize pSize,
                                      CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeCCBFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, CCNode* pCCBFileNode,
                                         CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeCheck(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, bool pCheck,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeFloat(CCNode* pNode, CCNode* pParent, CCString* pPropertyName, float pFloat,
                                       CCBReader* pCCBReader) override;
    virtual void onHandlePropTypeIntegerLabeled(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                                int pIntegerLabeled, CCBReader* pCCBReader) override;
};

NS_CC_EXT_END

#endif
