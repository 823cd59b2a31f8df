#ifndef GAME_UTIL_BASE64ENCODE_H
#define GAME_UTIL_BASE64ENCODE_H

#include <string>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
// NULL data encodes as the empty string.
std::string base64_encode(const unsigned char* data, unsigned int length);

#endif
