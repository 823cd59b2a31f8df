/*
 * Tells CCAtlasNode subclasses from the plain class by run-time type.
 */
#include "LabelBindings.h"

#include <typeinfo>

#include "CCAtlasNode.h"

NS_CC_BEGIN
namespace bind {

bool atlasNodeFillsItself(CCAtlasNode* node)
{
    // A null node throws std::bad_typeid here.
    return typeid(*node) != typeid(CCAtlasNode);
}

} // namespace bind
NS_CC_END
