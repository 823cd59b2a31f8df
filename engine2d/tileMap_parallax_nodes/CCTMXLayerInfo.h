#ifndef ENGINE2D_TMX_LAYER_INFO_H
#define ENGINE2D_TMX_LAYER_INFO_H

// One tile layer as read from a TMX map: its GIDs (width x height, row-major
// from the top row), look and properties. The tiled map hands the GID array
// over to the layer node it builds.

#include <string>

#include "CCDictionary.h"
#include "CCGeometry.h"
#include "CCObject.h"

NS_CC_BEGIN

class CC_DLL CCTMXLayerInfo : public CCObject
{
    CC_PROPERTY(CCDictionary*, m_pProperties, Properties);

public:
    std::string m_sName;
    // In tiles.
    CCSize m_tLayerSize;
    // new[] array of m_tLayerSize.width * height GIDs, or NULL while the
    // layer's data has not been read.
    unsigned int* m_pTiles;
    bool m_bVisible;
    unsigned char m_cOpacity;
    // Whether this object frees m_pTiles.
    bool m_bOwnTiles;
    unsigned int m_uMinGID;
    unsigned int m_uMaxGID;
    // In tiles.
    CCPoint m_tOffset;

    CCTMXLayerInfo();
    virtual ~CCTMXLayerInfo();
};

NS_CC_END

#endif
