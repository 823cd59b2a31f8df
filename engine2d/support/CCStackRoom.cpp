#include "CCStackRoom.h"

#include <pthread.h>

#include <cstdint>

#include "CCNode.h"

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE2D_BIG_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE2D_BIG_FRAMES 1
#endif
#endif

NS_CC_BEGIN

namespace {

struct StackLow
{
    bool known = false;
    std::uintptr_t low = 0;
};

thread_local StackLow t_low;

std::uintptr_t stackLow()
{
    StackLow& s = t_low;
    if (!s.known) {
        s.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0 && low && size > 0) {
                s.low = reinterpret_cast<std::uintptr_t>(low);
            }
            pthread_attr_destroy(&attr);
        }
    }
    return s.low;
}

} // namespace

__attribute__((noinline)) std::size_t ccStackRoomLeft(void)
{
    const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t low = stackLow();
    if (low == 0 || here <= low) {
        return low == 0 ? SIZE_MAX : 0;
    }
    return here - low;
}

// The deepest walk over a tree takes at most 144 bytes a level here and 768
// in the sanitizer builds (a batch's sprites; bench_tree_depth prints them
// all): a few times that, for every level a tree may have.
std::size_t ccTreeWalkRoom(void)
{
#ifdef ENGINE2D_BIG_FRAMES
    const std::size_t perLevel = 2048;
    const std::size_t margin = 512u << 10;
#else
    const std::size_t perLevel = 512;
    const std::size_t margin = 128u << 10;
#endif
    return kCCNodeMaxTreeDepth * perLevel + margin;
}

NS_CC_END
