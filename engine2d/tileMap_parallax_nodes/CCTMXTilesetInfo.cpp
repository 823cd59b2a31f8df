/*
 * Works out where a tile's pixels lie in its tileset image from the tile size, spacing and margin.
 */
#include "CCTMXTilesetInfo.h"

#include <cmath>

NS_CC_BEGIN

CCTMXTilesetInfo::CCTMXTilesetInfo()
: m_uFirstGid(0)
, m_tTileSize(CCSizeZero)
, m_uSpacing(0)
, m_uMargin(0)
, m_tImageSize(CCSizeZero)
{
}

CCTMXTilesetInfo::~CCTMXTilesetInfo()
{
}

unsigned int CCTMXTilesetInfo::columnCount()
{
    // One spacing is added because the last column has none after it: width 256, margin 1, spacing
    // 2 and tile width 32 give 256 / 34, so 7 columns.
    float columns = (m_tImageSize.width - 2 * (float)m_uMargin + (float)m_uSpacing)
                    / (m_tTileSize.width + (float)m_uSpacing);
    // Also false for NaN and for a zero or negative divisor's infinities.
    if (!(columns >= 1.0f) || columns > 2147483647.0f) {
        return 0;
    }
    return (unsigned int)columns;
}

CCRect CCTMXTilesetInfo::rectForGID(unsigned int gid)
{
    CCRect rect;
    rect.size = m_tTileSize;
    gid &= kCCFlippedMask;
    // With those 7 columns, 32x32 tiles and first GID 1, GID 10 becomes 9: column 2, row 1, origin
    // (69, 35).
    gid = gid - m_uFirstGid;
    unsigned int columns = columnCount();
    if (columns == 0) {
        rect.origin = CCPoint((float)m_uMargin, (float)m_uMargin);
        return rect;
    }
    rect.origin.x = (gid % columns) * (m_tTileSize.width + m_uSpacing) + m_uMargin;
    rect.origin.y = (gid / columns) * (m_tTileSize.height + m_uSpacing) + m_uMargin;
    return rect;
}

NS_CC_END
