/*
 * Turns a byte string into a row of textured quads, each byte picking one cell of the map image.
 * The property-list form of initWithString only reads the cell sizes and the first character and
 * hands them to the other form, which sets up the atlas through the base class and then stores the
 * text. setString makes room in the atlas, and updateAtlasValues rebuilds the quads from the
 * stored text, color and opacity. The atlas and the first character must therefore be in place
 * before setString runs.
 */
#include "CCLabelAtlas.h"

#include <cstring>

#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"

NS_CC_BEGIN

CCLabelAtlas::CCLabelAtlas()
    : m_uMapStartChar(0)
{
}

CCLabelAtlas::~CCLabelAtlas()
{
}

CCLabelAtlas* CCLabelAtlas::create(const char* string, const char* charMapFile, unsigned int itemWidth,
                                   unsigned int itemHeight, unsigned int startCharMap)
{
    CCLabelAtlas* label = new CCLabelAtlas();
    if (label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap)) {
        label->autorelease();
        return label;
    }
    // A label that failed to initialize was not autoreleased, so it is deleted directly.
    delete label;
    return NULL;
}

CCLabelAtlas* CCLabelAtlas::create(const char* string, const char* fntFile)
{
    CCLabelAtlas* label = new CCLabelAtlas();
    if (label->initWithString(string, fntFile)) {
        label->autorelease();
        return label;
    }
    delete label;
    return NULL;
}

bool CCLabelAtlas::initWithString(const char* string, const char* charMapFile, unsigned int itemWidth,
                                  unsigned int itemHeight, unsigned int startCharMap)
{
    CCAssert(string != NULL, "string != __null");
    if (!initWithTileFile(charMapFile, itemWidth, itemHeight, (unsigned int)strlen(string))) {
        return false;
    }
    // Has to precede setString, which works out the cells from it; set later, the quads would show
    // cells counted from 0.
    m_uMapStartChar = startCharMap;
    setString(string);
    return true;
}

bool CCLabelAtlas::initWithString(const char* string, const char* fntFile)
{
    if (!fntFile) {
        return false;
    }
    std::string path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(fntFile);
    // Without a slash rfind gives npos, and npos + 1 is 0, so the folder is empty and the image
    // name is used as it stands.
    std::string folder = path.substr(0, path.rfind('/') + 1);

    CCDictionary* dict = CCDictionary::createWithContentsOfFile(path.c_str());
    if (dict->valueForKey("version")->intValue() != 1) {
        CCLog("CCLabelAtlas: %s is not a version 1 character map", fntFile);
        return false;
    }
    std::string textureFile = folder + dict->valueForKey("textureFilename")->getCString();
    // Pixels in the file, points here; a size below one point is no size.
    float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    float width = dict->valueForKey("itemWidth")->intValue() / scale;
    float height = dict->valueForKey("itemHeight")->intValue() / scale;
    // Fractions of a point are cut off: 25 pixels at scale 2 are 12.5 points and give 12. The test
    // also keeps negative values away from the conversion to unsigned.
    unsigned int itemWidth = width >= 1 ? (unsigned int)width : 0;
    unsigned int itemHeight = height >= 1 ? (unsigned int)height : 0;
    unsigned int startChar = (unsigned int)dict->valueForKey("firstChar")->intValue();
    return initWithString(string, textureFile.c_str(), itemWidth, itemHeight, startChar);
}

void CCLabelAtlas::updateAtlasValues(void)
{
    CCTexture2D* texture = getTexture();
    if (!texture || !m_pTextureAtlas) {
        return;
    }
    const unsigned int n = (unsigned int)m_sString.size();
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    const float textureWide = (float)texture->getPixelsWide();
    const float textureHigh = (float)texture->getPixelsHigh();
    const float itemWidthInPixels = m_uItemWidth * scale;
    const float itemHeightInPixels = m_uItemHeight * scale;
    const ccColor4B color = {m_tColor.r, m_tColor.g, m_tColor.b, m_cOpacity};

    for (unsigned int i = 0; i < n; i++) {
        // The subtraction wraps in a byte. With first character 48, byte 53 gives cell 5 and byte
        // 32 gives cell 240; at 16 cells per row these are row 0, column 5 and row 15, column 0.
        unsigned char a = (unsigned char)((unsigned char)m_sString[i] - m_uMapStartChar);
        float row = (float)(a / m_uItemsPerRow);
        float col = (float)(a % m_uItemsPerRow);

        // Texture coordinates are fractions of the image, so both sides of the division are in
        // pixels: column 5 of 16-pixel cells in a 256-pixel image runs from 0.3125 to 0.375.
        float left = col * itemWidthInPixels / textureWide;
        float right = left + itemWidthInPixels / textureWide;
        float top = row * itemHeightInPixels / textureHigh;
        float bottom = top + itemHeightInPixels / textureHigh;

        ccV3F_C4B_T2F_Quad quad;
        quad.tl.texCoords.u = left;
        quad.tl.texCoords.v = top;
        quad.tr.texCoords.u = right;
        quad.tr.texCoords.v = top;
        quad.bl.texCoords.u = left;
        quad.bl.texCoords.v = bottom;
        quad.br.texCoords.u = right;
        quad.br.texCoords.v = bottom;

        // Vertices are in points, unlike the pixel sizes above. With cells 12 points wide, the
        // quad at index 2 spans x from 24 to 36.
        quad.bl.vertices = vertex3((float)(i * m_uItemWidth), 0, 0);
        quad.br.vertices = vertex3((float)((i + 1) * m_uItemWidth), 0, 0);
        quad.tl.vertices = vertex3((float)(i * m_uItemWidth), (float)m_uItemHeight, 0);
        quad.tr.vertices = vertex3((float)((i + 1) * m_uItemWidth), (float)m_uItemHeight, 0);

        quad.tl.colors = quad.tr.colors = quad.bl.colors = quad.br.colors = color;
        m_pTextureAtlas->updateQuad(&quad, i);
    }
}

void CCLabelAtlas::setString(const char* label)
{
    CCAssert(label != NULL, "label != __null");
    if (!m_pTextureAtlas) {
        return;
    }
    unsigned int n = (unsigned int)strlen(label);
    // Room is made before the text is stored, so a refused text leaves the string, quads and size
    // untouched.
    if (n > m_pTextureAtlas->getTotalQuads()) {
        if (!m_pTextureAtlas->resizeCapacity(n)) {
            CCLog("CCLabelAtlas: a text of %u bytes does not fit an atlas", n);
            return;
        }
    }
    m_sString = label;
    updateAtlasValues();

    setContentSize(CCSize((float)(n * m_uItemWidth), (float)m_uItemHeight));
    // A shorter text leaves old quads in the atlas from index n on; this count marks how many
    // belong to the current text.
    m_uQuadsToDraw = n;
}

const char* CCLabelAtlas::getString(void)
{
    return m_sString.c_str();
}

NS_CC_END
