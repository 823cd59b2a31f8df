#ifndef ENGINE2D_LUA_EXTENSION_BINDINGS_H
#define ENGINE2D_LUA_EXTENSION_BINDINGS_H

// Included by the generated bindings of the UI extensions: their classes live
// in engine2d::extension, and the tables name them as the scripts do.

#include "CCControlButton.h"
#include "CCScrollView.h"
#include "CCTableView.h"

namespace engine2d {
using namespace engine2d::extension;
}

#endif
