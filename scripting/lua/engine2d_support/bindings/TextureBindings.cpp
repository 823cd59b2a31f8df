#include "TextureBindings.h"

#include "CCImage.h"

NS_CC_BEGIN
namespace bind {

CCSize calculateStringSize(unsigned short unit, const char* fontName, int fontSize, int maxWidth, int* count)
{
    unsigned short text[2] = {unit, 0};
    return CCImage::calculateStringSize(text, fontName, (float)fontSize, maxWidth, count);
}

} // namespace bind
NS_CC_END
