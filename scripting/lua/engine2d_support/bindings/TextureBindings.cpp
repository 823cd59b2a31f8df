#include "TextureBindings.h"

#include "CCImage.h"
#include "CCTextureAtlas.h"
#include "LuaBindingSupport.h"

NS_CC_BEGIN
namespace bind {

CCSize calculateStringSize(unsigned short unit, const char* fontName, int fontSize, int maxWidth, int* count)
{
    unsigned short text[2] = {unit, 0};
    return CCImage::calculateStringSize(text, fontName, (float)fontSize, maxWidth, count);
}

// A handle to an atlas's quads goes when the array moves, not only when the
// atlas does.
CCObject* referenceHolder(CCTextureAtlas* atlas, ccV3F_C4B_T2F_Quad* quads)
{
    CC_UNUSED_PARAM(quads);
    return atlas->getQuadsHolder();
}

} // namespace bind
NS_CC_END
