#include "AppBindings.h"

namespace engine2d {
namespace bind {

CCApplication* sharedApplicationOrNull()
{
    return CCApplication::peekSharedApplication();
}

} // namespace bind
} // namespace engine2d
