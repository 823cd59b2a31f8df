#include "CCShaderCache.h"

#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCGLProgram.h"
#include "ccShaders.h"

NS_CC_BEGIN

namespace {

enum {
    kCCShaderType_PositionTextureColor,
    kCCShaderType_PositionTextureColorAlphaTest,
    kCCShaderType_PositionColor,
    kCCShaderType_PositionTexture,
    kCCShaderType_PositionTexture_uColor,
    kCCShaderType_PositionTextureA8Color,
    kCCShaderType_Position_uColor,
    kCCShaderType_MAX,
};

struct BuiltIn
{
    const char* name;
    const GLchar* const* vert;
    const GLchar* const* frag;
    bool position, color, texCoord;
};

// In build order; the index is the type of loadDefaultShader.
const BuiltIn kBuiltIns[kCCShaderType_MAX] = {
    {kCCShader_PositionTextureColor, &ccPositionTextureColor_vert, &ccPositionTextureColor_frag, true, true, true},
    {kCCShader_PositionTextureColorAlphaTest, &ccPositionTextureColor_vert, &ccPositionTextureColorAlphaTest_frag,
     true, true, true},
    {kCCShader_PositionColor, &ccPositionColor_vert, &ccPositionColor_frag, true, true, false},
    {kCCShader_PositionTexture, &ccPositionTexture_vert, &ccPositionTexture_frag, true, false, true},
    {kCCShader_PositionTexture_uColor, &ccPositionTexture_uColor_vert, &ccPositionTexture_uColor_frag,
     true, false, true},
    {kCCShader_PositionTextureA8Color, &ccPositionTextureA8Color_vert, &ccPositionTextureA8Color_frag,
     true, true, true},
    {kCCShader_Position_uColor, &ccPosition_uColor_vert, &ccPosition_uColor_frag, true, false, false},
};

CCShaderCache* s_pSharedShaderCache = NULL;

} // namespace

CCShaderCache::CCShaderCache()
    : m_pPrograms(NULL)
{
}

CCShaderCache::~CCShaderCache()
{
    CC_SAFE_RELEASE(m_pPrograms);
}

CCShaderCache* CCShaderCache::sharedShaderCache()
{
    if (!s_pSharedShaderCache) {
        s_pSharedShaderCache = new CCShaderCache();
        s_pSharedShaderCache->init();
    }
    return s_pSharedShaderCache;
}

void CCShaderCache::purgeSharedShaderCache()
{
    CC_SAFE_RELEASE_NULL(s_pSharedShaderCache);
}

bool CCShaderCache::init()
{
    m_pPrograms = new CCDictionary();
    loadDefaultShaders();
    return true;
}

void CCShaderCache::loadDefaultShaders()
{
    for (int type = 0; type < kCCShaderType_MAX; type++) {
        CCGLProgram* program = new CCGLProgram();
        if (!loadDefaultShader(program, type)) {
            CCLog("ERROR: built-in program \"%s\" is not usable", kBuiltIns[type].name);
        }
        m_pPrograms->setObject(program, kBuiltIns[type].name);
        program->release();
    }
}

bool CCShaderCache::loadDefaultShader(CCGLProgram* program, int type)
{
    if (type < 0 || type >= kCCShaderType_MAX) {
        return false;
    }
    const BuiltIn& row = kBuiltIns[type];
    bool ok = program->initWithVertexShaderByteArray(*row.vert, *row.frag);
    if (row.position) program->addAttribute(kCCAttributeNamePosition, kCCVertexAttrib_Position);
    if (row.color) program->addAttribute(kCCAttributeNameColor, kCCVertexAttrib_Color);
    if (row.texCoord) program->addAttribute(kCCAttributeNameTexCoord, kCCVertexAttrib_TexCoords);
    ok = program->link() && ok;
    program->updateUniforms();
    program->setPlacesByMVPOnly(row.vert == &ccPositionTextureColor_vert);
    return ok;
}

CCGLProgram* CCShaderCache::programForKey(const char* key)
{
    if (!key || !m_pPrograms) {
        return NULL;
    }
    return static_cast<CCGLProgram*>(m_pPrograms->objectForKey(std::string(key)));
}

void CCShaderCache::addProgram(CCGLProgram* program, const char* key)
{
    if (program && key) {
        m_pPrograms->setObject(program, std::string(key));
    }
}

NS_CC_END
