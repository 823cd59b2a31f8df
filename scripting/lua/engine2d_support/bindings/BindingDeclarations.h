#ifndef ENGINE2D_BINDING_DECLARATIONS_H
#define ENGINE2D_BINDING_DECLARATIONS_H

// Engine functions that the bindings call but no engine header declares.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// The platform alert: message first, title second; returns at once.
void CCMessageBox(const char* pszMsg, const char* pszTitle);

NS_CC_END

#endif
