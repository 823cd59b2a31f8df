/*
 * Stands between script values and the TMX classes. The layer helpers leave the layer unchanged:
 * one echoes its number, the other tests a GID against the tileset. The element helper splits
 * attribute text into strings, then lends the map info pointers to them for one call.
 */
#include "TileMapBindings.h"

#include <cctype>
#include <string>
#include <vector>

#include "CCTMXLayer.h"
#include "CCTMXMapInfo.h"
#include "CCTMXTilesetInfo.h"

NS_CC_BEGIN
namespace bind {

unsigned int tmxSetTiles(CCTMXLayer* layer, unsigned int tiles)
{
    CC_UNUSED_PARAM(layer);
    return tiles;
}

bool tmxGidAccepted(CCTMXLayer* layer, unsigned int gid)
{
    CCTMXTilesetInfo* tileset = layer->getTileSet();
    if (!tileset) {
        return false;
    }
    if (gid == 0) {
        return true;
    }
    unsigned int bare = gid & kCCFlippedMask;
    // With first GID 5, a plain 3 fails the first test; 3 with a high flag bit set passes it as a
    // large number, but its bare 3 fails the second.
    return gid >= tileset->m_uFirstGid && (bare == 0 || bare >= tileset->m_uFirstGid);
}

const char* tmxStartElement(CCTMXMapInfo* info, void* ctx, const char* name, const char* attributes)
{
    std::vector<std::string> parts;
    if (attributes) {
        const char* p = attributes;
        for (;;) {
            while (*p && isspace((unsigned char)*p)) {
                p++;
            }
            if (!*p) {
                break;
            }
            const char* nameStart = p;
            while (*p && *p != '=' && !isspace((unsigned char)*p)) {
                p++;
            }
            std::string attributeName(nameStart, (size_t)(p - nameStart));
            while (*p && isspace((unsigned char)*p)) {
                p++;
            }
            std::string value;
            if (*p == '=') {
                p++;
                while (*p && isspace((unsigned char)*p)) {
                    p++;
                }
                if (*p == '"' || *p == '\'') {
                    char quote = *p++;
                    const char* valueStart = p;
                    // An unclosed quote takes the rest of the text as the value. Entities are not
                    // decoded.
                    while (*p && *p != quote) {
                        p++;
                    }
                    value.assign(valueStart, (size_t)(p - valueStart));
                    if (*p) {
                        p++;
                    }
                } else {
                    const char* valueStart = p;
                    while (*p && !isspace((unsigned char)*p)) {
                        p++;
                    }
                    value.assign(valueStart, (size_t)(p - valueStart));
                }
            }
            // Pushed in pairs even without a value, so names and values keep alternating: a="1" b
            // gives a, 1, b and an empty string.
            parts.push_back(attributeName);
            parts.push_back(value);
        }
    }
    // Pointers are taken only once parts is complete, since its growth could move the strings.
    // They die with parts on return.
    std::vector<const char*> atts;
    for (const std::string& s : parts) {
        atts.push_back(s.c_str());
    }
    atts.push_back(NULL);
    info->startElement(ctx, name, attributes ? &atts[0] : NULL);
    return attributes;
}

} // namespace bind
NS_CC_END
