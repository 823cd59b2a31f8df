/*
 * Builds, copies and frees tagged values whose union holds either a plain number or boolean, or a
 * pointer the value is responsible for. The factories set the tag and the matching union member
 * together, and copying and clearing both switch on that tag, so the two must always agree.
 * Assignment and destruction go through the same clearing step, which leaves an integer 0 that
 * owns nothing.
 */
#include "CCLuaValue.h"

#include "CCObject.h"

NS_CC_BEGIN

CCLuaValue CCLuaValue::intValue(int intValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeInt;
    value.m_field.intValue = intValue;
    return value;
}

CCLuaValue CCLuaValue::floatValue(float floatValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeFloat;
    value.m_field.floatValue = floatValue;
    return value;
}

CCLuaValue CCLuaValue::booleanValue(bool booleanValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeBoolean;
    value.m_field.booleanValue = booleanValue;
    return value;
}

CCLuaValue CCLuaValue::stringValue(const char* stringValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeString;
    // A null pointer becomes an empty string, as std::string must not be built from null.
    value.m_field.stringValue = new std::string(stringValue ? stringValue : "");
    return value;
}

CCLuaValue CCLuaValue::stringValue(const std::string& stringValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeString;
    value.m_field.stringValue = new std::string(stringValue);
    return value;
}

CCLuaValue CCLuaValue::dictValue(const CCLuaValueDict& dictValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeDict;
    value.m_field.dictValue = new CCLuaValueDict(dictValue);
    return value;
}

CCLuaValue CCLuaValue::arrayValue(const CCLuaValueArray& arrayValue)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeArray;
    value.m_field.arrayValue = new CCLuaValueArray(arrayValue);
    return value;
}

CCLuaValue CCLuaValue::ccobjectValue(CCObject* ccobjectValue, const char* objectTypename)
{
    return CCLuaValue::ccobjectValue(ccobjectValue, std::string(objectTypename ? objectTypename : ""));
}

CCLuaValue CCLuaValue::ccobjectValue(CCObject* ccobjectValue, const std::string& objectTypename)
{
    CCLuaValue value;
    value.m_type = CCLuaValueTypeCCObject;
    value.m_field.ccobjectValue = ccobjectValue;
    // This reference is paired with the release in clear(): each live value holds one, even if
    // returning makes a copy.
    CC_SAFE_RETAIN(ccobjectValue);
    value.m_ccobjectType = new std::string(objectTypename);
    return value;
}

CCLuaValue::CCLuaValue()
    : m_type(CCLuaValueTypeInt)
    , m_ccobjectType(NULL)
{
    m_field.intValue = 0;
}

CCLuaValue::CCLuaValue(const CCLuaValue& rhs)
    : m_type(CCLuaValueTypeInt)
    , m_ccobjectType(NULL)
{
    m_field.intValue = 0;
    copy(rhs);
}

CCLuaValue& CCLuaValue::operator=(const CCLuaValue& rhs)
{
    if (this != &rhs) {
        // Copy first: rhs may live inside what this value owns.
        CCLuaValue tmp(rhs);
        // After v = v.arrayValue().front(), this deletes the list that held rhs; only tmp is read
        // from here on.
        clear();
        m_type = tmp.m_type;
        m_field = tmp.m_field;
        m_ccobjectType = tmp.m_ccobjectType;
        // The pointers now belong to this value. As an integer, tmp frees nothing when it is
        // destroyed; otherwise both would delete the same string or container.
        tmp.m_type = CCLuaValueTypeInt;
        tmp.m_field.intValue = 0;
        tmp.m_ccobjectType = NULL;
    }
    return *this;
}

CCLuaValue::~CCLuaValue()
{
    clear();
}

const std::string& CCLuaValue::getCCObjectTypename() const
{
    // Static, because the returned reference must outlive the call.
    static const std::string s_empty;
    return m_ccobjectType ? *m_ccobjectType : s_empty;
}

// Frees nothing first and sets m_ccobjectType only for objects, so the target must own nothing and
// have that pointer null.
void CCLuaValue::copy(const CCLuaValue& rhs)
{
    m_type = rhs.m_type;
    switch (m_type) {
    case CCLuaValueTypeString:
        m_field.stringValue = new std::string(*rhs.m_field.stringValue);
        break;
    case CCLuaValueTypeDict:
        // The map copies its elements through the copy constructor, so nested containers are
        // duplicated at every depth.
        m_field.dictValue = new CCLuaValueDict(*rhs.m_field.dictValue);
        break;
    case CCLuaValueTypeArray:
        m_field.arrayValue = new CCLuaValueArray(*rhs.m_field.arrayValue);
        break;
    case CCLuaValueTypeCCObject:
        m_field.ccobjectValue = rhs.m_field.ccobjectValue;
        CC_SAFE_RETAIN(m_field.ccobjectValue);
        m_ccobjectType = new std::string(rhs.getCCObjectTypename());
        break;
    default:
        m_field = rhs.m_field;
        break;
    }
}

void CCLuaValue::clear()
{
    switch (m_type) {
    case CCLuaValueTypeString:
        delete m_field.stringValue;
        break;
    case CCLuaValueTypeDict:
        delete m_field.dictValue;
        break;
    case CCLuaValueTypeArray:
        delete m_field.arrayValue;
        break;
    case CCLuaValueTypeCCObject:
        CC_SAFE_RELEASE(m_field.ccobjectValue);
        delete m_ccobjectType;
        m_ccobjectType = NULL;
        break;
    default:
        break;
    }
    // Back to a type that owns nothing, so a second clear() deletes nothing twice.
    m_type = CCLuaValueTypeInt;
    m_field.intValue = 0;
}

NS_CC_END
