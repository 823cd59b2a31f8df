#ifndef ENGINE2D_TMX_OBJECT_GROUP_H
#define ENGINE2D_TMX_OBJECT_GROUP_H

// A named group of TMX objects. Each object is a dictionary of CCStrings:
// "name", "type", "width", "height", "gid", "x", "y" (x and y in pixels from
// the map's bottom-left) and the object's own properties.

#include <string>

#include "CCArray.h"
#include "CCDictionary.h"
#include "CCGeometry.h"
#include "CCString.h"

NS_CC_BEGIN

class CC_DLL CCTMXObjectGroup : public CCObject
{
    // In pixels.
    CC_SYNTHESIZE_PASS_BY_REF(CCPoint, m_tPositionOffset, PositionOffset);
    CC_PROPERTY(CCDictionary*, m_pProperties, Properties);
    CC_PROPERTY(CCArray*, m_pObjects, Objects);

public:
    CCTMXObjectGroup();
    virtual ~CCTMXObjectGroup();

    const char* getGroupName() { return m_sGroupName.c_str(); }
    void setGroupName(const char* groupName) { m_sGroupName = groupName ? groupName : ""; }

    // The group property, or NULL.
    CCString* propertyNamed(const char* propertyName);
    // The first object whose "name" is the text, or NULL.
    CCDictionary* objectNamed(const char* objectName);

protected:
    std::string m_sGroupName;
};

NS_CC_END

#endif
