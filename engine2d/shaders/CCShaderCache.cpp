#include "CCShaderCache.h"

#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCGLProgram.h"
#include "ccGLStateCache.h"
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
    // The built-in programs are built when first asked for: compiling and
    // linking the ones a game never draws with cost its start time and
    // memory.
    m_pPrograms = new CCDictionary();
    return true;
}

void CCShaderCache::loadDefaultShaders()
{
    for (int type = 0; type < kCCShaderType_MAX; type++) {
        buildDefaultShader(type);
    }
}

CCGLProgram* CCShaderCache::buildDefaultShader(int type)
{
    // Setting the sampler uniform makes the new program the one GL draws
    // with. A program is built at its first use, which may fall between a
    // caller's use() of another program and its draw (a texture made then
    // asks for its own program): the one in use is put back, unless it has
    // been deleted (it only stays until another replaces it).
    GLint inUse = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    GLint deleted = GL_FALSE;
    if (inUse != 0) {
        glGetProgramiv((GLuint)inUse, GL_DELETE_STATUS, &deleted);
    }
    CCGLProgram* program = new CCGLProgram();
    if (!loadDefaultShader(program, type)) {
        CCLog("ERROR: built-in program \"%s\" is not usable", kBuiltIns[type].name);
    }
    m_pPrograms->setObject(program, kBuiltIns[type].name);
    program->release();
    if (inUse != 0 && deleted == GL_FALSE) {
        ccGLUseProgram((GLuint)inUse);
    }
    return program;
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
    const std::string name(key);
    if (CCGLProgram* program = static_cast<CCGLProgram*>(m_pPrograms->objectForKey(name))) {
        return program;
    }
    for (int type = 0; type < kCCShaderType_MAX; type++) {
        if (name == kBuiltIns[type].name) {
            return buildDefaultShader(type);
        }
    }
    return NULL;
}

void CCShaderCache::addProgram(CCGLProgram* program, const char* key)
{
    if (program && key) {
        m_pPrograms->setObject(program, std::string(key));
    }
}

NS_CC_END
