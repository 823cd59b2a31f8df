#ifndef ENGINE2D_STACK_ROOM_H
#define ENGINE2D_STACK_ROOM_H

// How much of the calling thread's C stack is left. Walks that may nest
// without a bound of their own (a transition draws, enters and leaves its
// scenes, which may hold transitions, which hold scenes...) ask before each
// nested step and leave that step out when the room is short, so that no
// shape of the scene graph runs the stack out.

#include <cstddef>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Bytes between the caller's frame and the lowest address of this thread's
// stack; very large when the stack's bounds are unknown.
std::size_t ccStackRoomLeft(void);

// The room a walk over one tree of the greatest depth may take, with a
// margin for what it calls on the way (drawing, a script handler's start):
// larger in the sanitizer builds, whose frames are larger.
std::size_t ccTreeWalkRoom(void);

NS_CC_END

#endif
