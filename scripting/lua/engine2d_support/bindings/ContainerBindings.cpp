/*
 * Tests what a script passes to the engine's arrays, dictionaries and strings before the engine
 * acts on it. Copy questions go to a CopyCheck built anew for each one, so nothing it learned
 * outlives the call. Element-class checks end in a Lua error built by one shared helper, while the
 * dictionary wrappers compare the key's kind with the dictionary's and answer a mismatch
 * themselves.
 */
#include "ContainerBindings.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "CCAction.h"
#include "CCActionInterval.h"
#include "CCAnimation.h"
#include "CCAnimationFrame.h"
#include "CCArray.h"
#include "CCBool.h"
#include "CCDouble.h"
#include "CCFloat.h"
#include "CCGeometry.h"
#include "CCInteger.h"
#include "CCPointArray.h"
#include "CCSpriteFrame.h"
#include "LuaBindingSupport.h"

namespace engine2d {
namespace bind {

namespace {

// Depth-first over what copy() would copy. `path` holds the objects being
// checked (a repeat means a cycle), `done` those found copyable (shared
// parts are checked once).
class CopyCheck
{
public:
    bool copyable(CCObject* object)
    {
        // Null counts as copyable, so optional parts such as a frame's user information need no
        // test by the caller.
        if (!object || m_done.count(object)) {
            return true;
        }
        // The object itself is not on the path yet: 256 nested objects pass, and the 257th finds
        // the path full and is refused. This bounds the recursion through check().
        if (m_path.count(object) || m_path.size() >= kMaxDepth) {
            return false;
        }
        m_path.insert(object);
        const bool ok = check(object);
        // Taken off again on the way out, so that a second reference from a sibling is not
        // mistaken for a cycle.
        m_path.erase(object);
        if (ok) {
            m_done.insert(object);
        }
        return ok;
    }

    bool frames(CCArray* array)
    {
        if (!array) {
            return true;
        }
        CCObject* element = NULL;
        CCARRAY_FOREACH(array, element)
        {
            // Only animation frames are checked; an element of another class can't make the answer
            // false.
            if (dynamic_cast<CCAnimationFrame*>(element) && !copyable(element)) {
                return false;
            }
        }
        return true;
    }

private:
    static const size_t kMaxDepth = 256;

    // Looks at the parts of one object and sends each back through copyable(), which keeps the
    // path and depth. Classes with parts to follow come first, plain ones last.
    bool check(CCObject* object)
    {
        if (CCArray* array = dynamic_cast<CCArray*>(object)) {
            // The copy stops at the first null slot, as the array's copy does.
            array->settle();
            for (unsigned int i = 0; i < array->data->num && array->data->arr[i]; ++i) {
                if (!copyable(array->data->arr[i])) {
                    return false;
                }
            }
            return true;
        }
        if (CCDictionary* dict = dynamic_cast<CCDictionary*>(object)) {
            CCDictElement* element = NULL;
            CCDICT_FOREACH(dict, element)
            {
                if (!copyable(element->getObject())) {
                    return false;
                }
            }
            return true;
        }
        if (CCAnimationFrame* frame = dynamic_cast<CCAnimationFrame*>(object)) {
            return copyable(frame->getSpriteFrame()) && copyable(frame->getUserInfo());
        }
        if (CCAnimation* animation = dynamic_cast<CCAnimation*>(object)) {
            return frames(animation->getFrames());
        }
        // Must come before the general CCAction test below: an animate action is an action too and
        // would pass there without its animation being checked.
        if (CCAnimate* animate = dynamic_cast<CCAnimate*>(object)) {
            return copyable(animate->getAnimation());
        }
        // A class that is not listed here is refused, so a newly copyable class has to be added,
        // with a branch above if its copy takes other objects along.
        return dynamic_cast<CCAction*>(object) || dynamic_cast<CCPoint*>(object) ||
               dynamic_cast<CCSize*>(object) || dynamic_cast<CCRect*>(object) || dynamic_cast<CCString*>(object) ||
               dynamic_cast<CCInteger*>(object) || dynamic_cast<CCFloat*>(object) ||
               dynamic_cast<CCDouble*>(object) || dynamic_cast<CCBool*>(object) ||
               dynamic_cast<CCPointArray*>(object) || dynamic_cast<CCSpriteFrame*>(object);
    }

    std::set<CCObject*> m_path;
    std::set<CCObject*> m_done;
};

} // namespace

bool isCopyable(CCObject* object)
{
    return CopyCheck().copyable(object);
}

bool isPointArray(CCArray* array)
{
    CCObject* element = NULL;
    CCARRAY_FOREACH(array, element)
    {
        if (!dynamic_cast<CCPoint*>(element)) {
            return false;
        }
    }
    return true;
}

// Builds the message from the type name of the value at stack index 1 and raises it. For addObject
// on a CCArray of CCPoint elements it reads "error in function 'addObject': CCArray:addObject: the
// array holds CCPoint objects only; ...".
static void refuseElement(lua_State* L, CCArray* array, const char* name)
{
    char text[320];
    tolua_typename(L, 1);
    snprintf(text, sizeof(text), "error in function '%s': %s:%s: the array holds %s objects only; add only %s objects to it",
             name, lua_tostring(L, -1), name, array->getElementClass(), array->getElementClass());
    // The type name may go only now that the text has been copied; the message is cut to fit the
    // buffer.
    lua_pop(L, 1);
    raise(L, text);
}

// Refusal goes through the Lua error, so the result is true whenever the call returns normally.
bool arrayTakes(lua_State* L, CCArray* array, CCObject* object, const char* name)
{
    if (!array->takes(object)) {
        refuseElement(L, array, name);
    }
    return true;
}

bool arrayTakesAll(lua_State* L, CCArray* array, CCArray* from, const char* name)
{
    // A null source has nothing to refuse. Elements are only checked here, not added, so an error
    // at the last one leaves the array unchanged.
    for (unsigned int i = 0; from && i < from->count(); ++i) {
        if (!array->takes(from->objectAtIndex(i))) {
            refuseElement(L, array, name);
        }
    }
    return true;
}

bool mayHoldOnly(CCArray* array, const char* className)
{
    // NULL is tested first because strcmp can't take it; names are compared by their text, not by
    // pointer.
    return array->getElementClass() == NULL || strcmp(array->getElementClass(), className) == 0;
}

bool animationFramesCopyable(CCArray* frames)
{
    return CopyCheck().frames(frames);
}

const CCString* dictValueForKey(CCDictionary* dict, const std::string& key)
{
    // Only the opposite kind is answered here; a dictionary with neither kind set goes on to the
    // engine's lookup.
    if (dict->getDictType() == kCCDictInt) return CCString::create("");
    return dict->valueForKey(key);
}

const CCString* dictValueForKey(CCDictionary* dict, int key)
{
    if (dict->getDictType() == kCCDictStr) return CCString::create("");
    return dict->valueForKey(key);
}

void dictRemoveObjectForKey(CCDictionary* dict, const std::string& key)
{
    if (dict->getDictType() == kCCDictInt) return;
    dict->removeObjectForKey(key);
}

void dictRemoveObjectForKey(CCDictionary* dict, int key)
{
    if (dict->getDictType() == kCCDictStr) return;
    dict->removeObjectForKey(key);
}

void dictRemoveObjectsForKeys(CCDictionary* dict, CCArray* keys)
{
    // Stricter than the single-key forms: a dictionary with no kind set yet returns here as well.
    if (!keys || dict->getDictType() != kCCDictStr) return;
    // Either may be held by a value that goes: both outlive the loop.
    dict->retain();
    keys->retain();
    CCObject* obj = NULL;
    CCARRAY_FOREACH(keys, obj)
    {
        CCString* key = dynamic_cast<CCString*>(obj);
        // Empty key strings are passed over like objects that are not strings.
        if (key && !key->m_sString.empty()) dict->removeObjectForKey(key->m_sString);
    }
    keys->release();
    dict->release();
}

CCString* stringWithData(lua_State* L, int lo, unsigned long n)
{
    size_t len = 0;
    // lua_tolstring turns a number into a string in its stack slot, so the value at lo changes
    // type here.
    const char* data = lua_type(L, lo) == LUA_TSTRING || lua_type(L, lo) == LUA_TNUMBER
                           ? lua_tolstring(L, lo, &len) : NULL;
    if (!data) return NULL;
    // Keeps the read inside the script string: for "abc" and n = 10, n becomes 3.
    if (n > len) n = len;
    return CCString::createWithData(reinterpret_cast<const unsigned char*>(data), n);
}

} // namespace bind
} // namespace engine2d
