#include "base64.h"

#include <new>

NS_CC_BEGIN

namespace {

// The value of a Base64 character, -1 outside the alphabet.
int decodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

int base64Decode(unsigned char* in, unsigned int inLength, unsigned char** out)
{
    *out = NULL;
    if (in == NULL) {
        return 0;
    }
    const unsigned long outCapacity = (unsigned long)((unsigned long long)inLength * 3 / 4 + 1);
    unsigned char* buffer = new (std::nothrow) unsigned char[outCapacity];
    if (buffer == NULL) {
        return 0;
    }

    unsigned long outLength = 0;
    unsigned int group = 0;   // bits of the pending characters
    int pending = 0;          // characters in the pending group
    bool error = false;
    for (unsigned int i = 0; i < inLength; ++i) {
        if (in[i] == '=') {
            // Padding: what the pending characters hold.
            if (pending == 3) {
                buffer[outLength++] = (unsigned char)(group >> 10);
                buffer[outLength++] = (unsigned char)(group >> 2);
            } else if (pending == 2) {
                buffer[outLength++] = (unsigned char)(group >> 4);
            } else if (pending == 1) {
                error = true;
            }
            pending = 0;
            break;
        }
        int v = decodeChar(in[i]);
        if (v < 0) {
            continue;
        }
        group = (group << 6) | (unsigned int)v;
        if (++pending == 4) {
            buffer[outLength++] = (unsigned char)(group >> 16);
            buffer[outLength++] = (unsigned char)(group >> 8);
            buffer[outLength++] = (unsigned char)group;
            group = 0;
            pending = 0;
        }
    }

    // Nothing decoded counts as a failure too, so that no caller is left
    // holding an empty buffer it may not think of freeing.
    if (error || outLength == 0) {
        delete[] buffer;
        return 0;
    }
    *out = buffer;
    return (int)outLength;
}

NS_CC_END
