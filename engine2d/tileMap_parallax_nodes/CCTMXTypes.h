#ifndef ENGINE2D_TMX_TYPES_H
#define ENGINE2D_TMX_TYPES_H

// Numbers shared by the TMX reader, the tiled map and its layers. Scripts see
// them under the same names.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Map orientation.
enum
{
    CCTMXOrientationOrtho = 0,
    CCTMXOrientationHex = 1,
    CCTMXOrientationIso = 2,
};

// The element whose dictionary a "property" element fills.
enum
{
    TMXPropertyNone = 0,
    TMXPropertyMap,
    TMXPropertyLayer,
    TMXPropertyObjectGroup,
    TMXPropertyObject,
    TMXPropertyTile
};

// How the text of a layer's "data" element is encoded.
enum
{
    TMXLayerAttribNone = 1 << 0,
    TMXLayerAttribBase64 = 1 << 1,
    TMXLayerAttribGzip = 1 << 2,
    TMXLayerAttribZlib = 1 << 3,
};

// A GID is a tile id in the low 29 bits with three flip bits on top; 0 is no
// tile.
typedef enum ccTMXTileFlags_
{
    kCCTMXTileHorizontalFlag = 0x80000000u,
    kCCTMXTileVerticalFlag = 0x40000000u,
    kCCTMXTileDiagonalFlag = 0x20000000u,
    kCCFlipedAll = 0xE0000000u,
    kCCFlippedMask = 0x1FFFFFFFu,
} ccTMXTileFlags;

// Most cells a layer may have. A layer keeps one 32-bit GID per cell and an
// index entry per drawn cell; a file that declares more is refused rather
// than allowed to ask for gigabytes.
#define kCCTMXMaxLayerCells (2048u * 2048u)

NS_CC_END

#endif
