#ifndef TARVEX_BINDINGS_TILE_MAP_BINDINGS_H
#define TARVEX_BINDINGS_TILE_MAP_BINDINGS_H

// Hand-written bodies and checks of the TMX tile-map rows.

#include "CCGeometry.h"

NS_CC_BEGIN
class CCTMXLayer;
class CCTMXMapInfo;
namespace bind {

// A script number is no GID array a layer could keep: the layer is left as
// it is and the number comes back.
unsigned int tmxSetTiles(CCTMXLayer* layer, unsigned int tiles);
// A GID the layer's tileset can draw: 0, or at least the first GID (with and
// without its flag bits, when those leave anything).
bool tmxGidAccepted(CCTMXLayer* layer, unsigned int gid);
// Feeds the map info one element start. The text is the attribute list as
// in XML: name="value" pairs (single or double quotes) separated by blanks;
// a null text gives no attributes. Returns the text.
const char* tmxStartElement(CCTMXMapInfo* info, void* ctx, const char* name, const char* attributes);

} // namespace bind
NS_CC_END

#endif
