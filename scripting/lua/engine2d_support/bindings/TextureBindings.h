#ifndef TARVEX_BINDINGS_TEXTURE_BINDINGS_H
#define TARVEX_BINDINGS_TEXTURE_BINDINGS_H

// Hand-written bodies of texture and sprite rows.

#include "CCGeometry.h"

NS_CC_BEGIN
namespace bind {

// Measures a text of one 16-bit code unit. The unit is copied into a
// terminated buffer, so the measuring never reads past it; the font size is
// a whole number passed as a float.
CCSize calculateStringSize(unsigned short unit, const char* fontName, int fontSize, int maxWidth, int* count);

} // namespace bind
NS_CC_END

#endif
