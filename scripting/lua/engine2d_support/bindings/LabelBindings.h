#ifndef TARVEX_BINDINGS_LABEL_BINDINGS_H
#define TARVEX_BINDINGS_LABEL_BINDINGS_H

#include "CCPlatformMacros.h"

// Checks of atlas-node and label rows, tested before a script's call
// reaches the engine.

NS_CC_BEGIN
class CCAtlasNode;
namespace bind {

// Whether the node's class fills its atlas itself (a plain atlas node has
// nothing to fill it from).
bool atlasNodeFillsItself(CCAtlasNode* node);

} // namespace bind
NS_CC_END

#endif
