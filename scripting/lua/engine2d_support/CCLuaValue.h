#ifndef ENGINE2D_LUA_VALUE_H
#define ENGINE2D_LUA_VALUE_H

// A tagged value from which the host builds script values and tables.

#include <list>
#include <map>
#include <string>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCObject;
class CCLuaValue;

typedef std::map<std::string, CCLuaValue> CCLuaValueDict;
typedef std::list<CCLuaValue> CCLuaValueArray;

typedef enum {
    CCLuaValueTypeInt = 0,
    CCLuaValueTypeFloat,
    CCLuaValueTypeBoolean,
    CCLuaValueTypeString,
    CCLuaValueTypeDict,
    CCLuaValueTypeArray,
    CCLuaValueTypeCCObject
} CCLuaValueType;

// Copies are deep: strings, dictionaries and arrays are duplicated, an object
// is retained once more (with its type name copied). Destruction deletes what
// the value owns and releases an object.
class CCLuaValue
{
public:
    static CCLuaValue intValue(int intValue);
    static CCLuaValue floatValue(float floatValue);
    static CCLuaValue booleanValue(bool booleanValue);
    static CCLuaValue stringValue(const char* stringValue);
    static CCLuaValue stringValue(const std::string& stringValue);
    static CCLuaValue dictValue(const CCLuaValueDict& dictValue);
    static CCLuaValue arrayValue(const CCLuaValueArray& arrayValue);
    // objectTypename names the script type the object is pushed as.
    static CCLuaValue ccobjectValue(CCObject* ccobjectValue, const char* objectTypename);
    static CCLuaValue ccobjectValue(CCObject* ccobjectValue, const std::string& objectTypename);

    CCLuaValue();
    CCLuaValue(const CCLuaValue& rhs);
    CCLuaValue& operator=(const CCLuaValue& rhs);
    ~CCLuaValue();

    CCLuaValueType getType() const { return m_type; }
    const std::string& getCCObjectTypename() const;

    int intValue() const { return m_field.intValue; }
    float floatValue() const { return m_field.floatValue; }
    bool booleanValue() const { return m_field.booleanValue; }
    const std::string& stringValue() const { return *m_field.stringValue; }
    const CCLuaValueDict& dictValue() const { return *m_field.dictValue; }
    const CCLuaValueArray& arrayValue() const { return *m_field.arrayValue; }
    CCObject* ccobjectValue() const { return m_field.ccobjectValue; }

private:
    union {
        int intValue;
        float floatValue;
        bool booleanValue;
        std::string* stringValue;
        CCLuaValueDict* dictValue;
        CCLuaValueArray* arrayValue;
        CCObject* ccobjectValue;
    } m_field;
    CCLuaValueType m_type;
    std::string* m_ccobjectType;

    void copy(const CCLuaValue& rhs);
    void clear();
};

NS_CC_END

#endif
