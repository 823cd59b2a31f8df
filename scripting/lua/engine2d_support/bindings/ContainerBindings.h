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

// A string of the first n bytes of the script string at lo (never more than
// it holds), cut at its first zero byte; NULL when lo holds no string.
CCString* stringWithData(lua_State* L, int lo, unsigned long n);

} // namespace bind
} // namespace engine2d

#endif
