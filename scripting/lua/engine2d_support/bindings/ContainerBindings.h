#ifndef ENGINE2D_CONTAINER_BINDINGS_H
#define ENGINE2D_CONTAINER_BINDINGS_H

// Hand-written parts of the container and string bindings.

#include <string>

#include "CCDictionary.h"
#include "CCString.h"
#include "tolua++.h"

namespace engine2d {
namespace bind {

// The string under a key; an empty string when the key is absent or of the
// other kind than the dictionary's.
const CCString* dictValueForKey(CCDictionary* dict, const std::string& key);
const CCString* dictValueForKey(CCDictionary* dict, int key);

// Removal; a key of the other kind is absent.
void dictRemoveObjectForKey(CCDictionary* dict, const std::string& key);
void dictRemoveObjectForKey(CCDictionary* dict, int key);
// Removes the string keys in the array (other objects are skipped).
void dictRemoveObjectsForKeys(CCDictionary* dict, CCArray* keys);

// Whether copy() of the object is defined: its class implements copying
// (points, sizes, rects, strings, boxed numbers, point arrays, sprite frames,
// animations, animation frames, actions) and every object that copy would
// copy along is copyable too: the elements of arrays and dictionaries, an
// animation's frames, a frame's user information, an animate action's
// animation. A container that holds itself (at any depth) is not: its copy
// would never end. Nesting deeper than a few hundred levels is refused too.
bool isCopyable(CCObject* object);
// Whether CCAnimation's initialisation from this array can copy every
// animation frame in it (other objects are skipped by the animation).
bool animationFramesCopyable(CCArray* frames);

// Whether every object in the array is a point (the control points of a
// point array are read as points).
bool isPointArray(CCArray* array);

// Whether the array takes the object (an array that the engine reads as one
// class of element takes no other, see CCArray::setElementClass); when not,
// a Lua error "error in function 'NAME': the array holds C objects only".
bool arrayTakes(lua_State* L, CCArray* array, CCObject* object, const char* name);
// The same for every element of `from` (addObjectsFromArray).
bool arrayTakesAll(lua_State* L, CCArray* array, CCArray* from, const char* name);
// Whether the array may become one that the engine reads as elements of
// class `className`: it has no element class yet, or that one (an array
// that the engine reads as another class, a node's children, say, cannot).
bool mayHoldOnly(CCArray* array, const char* className);

// A string of the first n bytes of the script string at lo (never more than
// it holds), cut at its first zero byte; NULL when lo holds no string.
CCString* stringWithData(lua_State* L, int lo, unsigned long n);

// Whether a store of count elements of elementSize bytes, sized by a script,
// may be allocated: at most kMaxScriptStoreBytes. The engine treats a failed
// allocation as a broken precondition and stops; a script asking for more is
// refused with a Lua error before the engine is called.
const unsigned long long kMaxScriptStoreBytes = 256ull << 20;
inline bool scriptStoreFits(unsigned long long count, unsigned long long elementSize)
{
    return elementSize == 0 || count <= kMaxScriptStoreBytes / elementSize;
}

} // namespace bind
} // namespace engine2d

#endif
