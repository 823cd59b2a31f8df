#ifndef ENGINE2D_BASE64_H
#define ENGINE2D_BASE64_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Decodes Base64 text (standard alphabet) into a new[] buffer. Characters
// outside the alphabet are skipped; "=" ends the input; a trailing group
// without "=" is dropped. Returns the decoded length with *out set, or 0 with
// *out NULL when the text is malformed or decodes to nothing.
int base64Decode(unsigned char* in, unsigned int inLength, unsigned char** out);

NS_CC_END

#endif
