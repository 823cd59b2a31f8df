/*
 * Keeps the properties and objects of one TMX object group in retained containers and looks
 * entries up by name. The lookups work on whichever containers are set at the time and give NULL
 * when a container is missing or nothing fits.
 */
#include "CCTMXObjectGroup.h"

#include <cstring>
#include "CCObjectHold.h"

NS_CC_BEGIN

CCTMXObjectGroup::CCTMXObjectGroup()
: m_tPositionOffset(CCPointZero)
, m_pProperties(NULL)
, m_pObjects(NULL)
{
    // create gives an autoreleased array, hence the retain. The dictionary comes from new and
    // already carries the one reference that the destructor releases.
    m_pObjects = CCArray::create();
    m_pObjects->retain();
    m_pProperties = new CCDictionary();
}

CCTMXObjectGroup::~CCTMXObjectGroup()
{
    CC_SAFE_RELEASE(m_pObjects);
    CC_SAFE_RELEASE(m_pProperties);
}

CCDictionary* CCTMXObjectGroup::getProperties()
{
    return m_pProperties;
}

void CCTMXObjectGroup::setProperties(CCDictionary* var)
{
    ccSetRetained(m_pProperties, var);
}

CCArray* CCTMXObjectGroup::getObjects()
{
    return m_pObjects;
}

void CCTMXObjectGroup::setObjects(CCArray* var)
{
    ccSetRetained(m_pObjects, var);
}

CCString* CCTMXObjectGroup::propertyNamed(const char* propertyName)
{
    // A dictionary keyed by integers (set from a script) has no names.
    if (!m_pProperties || !propertyName || m_pProperties->getDictType() == kCCDictInt) {
        return NULL;
    }
    return dynamic_cast<CCString*>(m_pProperties->objectForKey(std::string(propertyName)));
}

CCDictionary* CCTMXObjectGroup::objectNamed(const char* objectName)
{
    if (!m_pObjects || !objectName) {
        return NULL;
    }
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pObjects, pObj)
    {
        CCDictionary* object = dynamic_cast<CCDictionary*>(pObj);
        // Entries that are not dictionaries, or that have integer keys, cannot be asked for "name"
        // and are passed over.
        if (!object || object->getDictType() == kCCDictInt) {
            continue;
        }
        CCString* name = dynamic_cast<CCString*>(object->objectForKey(std::string("name")));
        if (name && strcmp(name->getCString(), objectName) == 0) {
            return object;
        }
    }
    return NULL;
}

NS_CC_END
