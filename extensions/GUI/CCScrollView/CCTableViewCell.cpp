/*
 * Builds autoreleased table view cells, which start out with the invalid index.
 */
#include "CCTableViewCell.h"

NS_CC_EXT_BEGIN

const unsigned int CCTableViewCell::kInvalidIndex;

CCTableViewCell* CCTableViewCell::create()
{
    CCTableViewCell* pRet = new CCTableViewCell();
    pRet->init();
    pRet->autorelease();
    return pRet;
}

NS_CC_EXT_END
