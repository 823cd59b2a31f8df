/*
 * Holds one layer's tile array and properties: the constructor makes an empty property dictionary,
 * the setter swaps it through a retaining helper, and the destructor frees the array only while
 * m_bOwnTiles is set.
 */
#include "CCTMXLayerInfo.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

CCTMXLayerInfo::CCTMXLayerInfo()
: m_pProperties(NULL)
, m_tLayerSize(CCSizeZero)
, m_pTiles(NULL)
, m_bVisible(true)
, m_cOpacity(255)
, m_bOwnTiles(true)
, m_uMinGID(100000)
, m_uMaxGID(0)
, m_tOffset(CCPointZero)
{
    m_pProperties = new CCDictionary();
}

CCTMXLayerInfo::~CCTMXLayerInfo()
{
    CC_SAFE_RELEASE(m_pProperties);
    if (m_bOwnTiles) {
        CC_SAFE_DELETE_ARRAY(m_pTiles);
    }
}

CCDictionary* CCTMXLayerInfo::getProperties()
{
    return m_pProperties;
}

void CCTMXLayerInfo::setProperties(CCDictionary* var)
{
    ccSetRetained(m_pProperties, var);
}

NS_CC_END
