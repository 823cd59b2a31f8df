/*
 * Stores the node read for the "ccbFile" property on the CCBFile placeholder, and hands every
 * other property name to the base loader.
 */
#include "CCBFileLoader.h"

NS_CC_EXT_BEGIN

void CCBFileLoader::onHandlePropTypeCCBFile(CCNode* pNode, CCNode* pParent, CCString* pPropertyName,
                                            CCNode* pCCBFileNode, CCBReader* pCCBReader)
{
    if (strcmp(pPropertyName->getCString(), "ccbFile") == 0) {
        static_cast<CCBFile*>(pNode)->setCCBFileNode(pCCBFileNode);
    } else {
        CCNodeLoader::onHandlePropTypeCCBFile(pNode, pParent, pPropertyName, pCCBFileNode, pCCBReader);
    }
}

NS_CC_EXT_END
