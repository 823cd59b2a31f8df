#ifndef ENGINE2D_APP_BINDINGS_H
#define ENGINE2D_APP_BINDINGS_H

// Hand-written parts of the application bindings.

#include "CCApplication.h"

namespace engine2d {
namespace bind {

// The application object, or NULL while none exists (scripts then get nil
// rather than a failed assertion).
CCApplication* sharedApplicationOrNull();

} // namespace bind
} // namespace engine2d

#endif
