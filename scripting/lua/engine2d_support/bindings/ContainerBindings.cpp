#include "ContainerBindings.h"

#include "CCArray.h"

namespace engine2d {
namespace bind {

const CCString* dictValueForKey(CCDictionary* dict, const std::string& key)
{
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
    if (!keys || dict->getDictType() != kCCDictStr) return;
    CCObject* obj = NULL;
    CCARRAY_FOREACH(keys, obj)
    {
        CCString* key = dynamic_cast<CCString*>(obj);
        if (key && !key->m_sString.empty()) dict->removeObjectForKey(key->m_sString);
    }
}

CCString* stringWithData(lua_State* L, int lo, unsigned long n)
{
    size_t len = 0;
    const char* data = lua_type(L, lo) == LUA_TSTRING || lua_type(L, lo) == LUA_TNUMBER
                           ? lua_tolstring(L, lo, &len) : NULL;
    if (!data) return NULL;
    if (n > len) n = len;
    return CCString::createWithData(reinterpret_cast<const unsigned char*>(data), n);
}

} // namespace bind
} // namespace engine2d
