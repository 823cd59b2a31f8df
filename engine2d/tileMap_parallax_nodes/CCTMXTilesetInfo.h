#ifndef ENGINE2D_TMX_TILESET_INFO_H
#define ENGINE2D_TMX_TILESET_INFO_H

// One tileset of a TMX map: the image the tiles are cut from and how. Sizes
// are in pixels of the image.

#include <string>

#include "CCGeometry.h"
#include "CCObject.h"
#include "CCTMXTypes.h"

NS_CC_BEGIN

class CC_DLL CCTMXTilesetInfo : public CCObject
{
public:
    std::string m_sName;
    unsigned int m_uFirstGid;
    CCSize m_tTileSize;
    unsigned int m_uSpacing;
    unsigned int m_uMargin;
    // The image path as resolved while parsing.
    std::string m_sSourceImage;
    // Zero until the tiled map sets it from the loaded texture.
    CCSize m_tImageSize;

    CCTMXTilesetInfo();
    virtual ~CCTMXTilesetInfo();

    // The tile's rectangle in the image, y counted from the top. Flip bits
    // are ignored. With no whole column (see columnCount) every GID gives the
    // rectangle at the margin.
    CCRect rectForGID(unsigned int gid);
    // Tiles per row: (image width - 2 margin + spacing) / (tile width +
    // spacing), truncated; 0 when not one tile fits or the sizes make no
    // sense.
    unsigned int columnCount();
};

NS_CC_END

#endif
