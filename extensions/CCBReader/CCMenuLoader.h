/*
 * Declares a loader that creates a CCMenu and otherwise keeps the layer loader's property
 * handling.
 */
#ifndef ENGINE2D_EXT_CCMENULOADER_H
#define ENGINE2D_EXT_CCMENULOADER_H

#include "CCMenu.h"
#include "CCLayerLoader.h"

NS_CC_EXT_BEGIN

class CC_DLL CCMenuLoader : public CCLayerLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCMenuLoader);

protected:
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCMenu);
};

NS_CC_EXT_END

#endif
