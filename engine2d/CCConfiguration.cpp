#include "CCConfiguration.h"

#include "CCCommon.h"

NS_CC_BEGIN

// The platform enum of the multisample limit.
#define CC_GL_MAX_SAMPLES_APPLE 0x8D57

static CCConfiguration* s_gSharedConfiguration = NULL;

// GL keeps at most one error per kind; the bound guards against a broken
// driver that never clears.
static void drainGLErrors(void)
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

CCConfiguration::CCConfiguration(void)
: m_nMaxTextureSize(0)
, m_nMaxModelviewStackDepth(0)
, m_bSupportsPVRTC(false)
, m_bSupportsNPOT(false)
, m_bSupportsBGRA8888(false)
, m_bSupportsDiscardFramebuffer(false)
, m_bSupportsShareableVAO(false)
, m_nMaxSamplesAllowed(0)
, m_nMaxTextureUnits(0)
, m_bHasExtensions(false)
{
}

CCConfiguration* CCConfiguration::sharedConfiguration(void)
{
    if (!s_gSharedConfiguration) {
        s_gSharedConfiguration = new CCConfiguration();
        s_gSharedConfiguration->init();
    }
    return s_gSharedConfiguration;
}

void CCConfiguration::purgeConfiguration(void)
{
    CC_SAFE_RELEASE_NULL(s_gSharedConfiguration);
}

void CCConfiguration::setExtensions(const char* pszExtensions)
{
    m_bHasExtensions = (pszExtensions != NULL);
    m_sGLExtensions = pszExtensions ? pszExtensions : "";

    m_bSupportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    // Mesa names the BGRA format extension differently.
    m_bSupportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888")
                          || checkForGLExtension("GL_EXT_texture_format_BGRA8888");
    m_bSupportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    m_bSupportsShareableVAO = checkForGLExtension("vertex_array_object");
}

bool CCConfiguration::init(void)
{
    setExtensions((const char*)glGetString(GL_EXTENSIONS));

    m_nMaxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_nMaxTextureSize);
    m_nMaxTextureUnits = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &m_nMaxTextureUnits);
    // Not an ES 2.0 query: where GL refuses it the value stays 0, and the
    // error it raised is taken off the queue so that no later check sees it.
    m_nMaxSamplesAllowed = 0;
    drainGLErrors();
    glGetIntegerv(CC_GL_MAX_SAMPLES_APPLE, &m_nMaxSamplesAllowed);
    drainGLErrors();

    m_bSupportsNPOT = true;

    CCLog("GL_MAX_TEXTURE_SIZE: %d", (int)m_nMaxTextureSize);
    CCLog("GL_MAX_TEXTURE_UNITS: %d", (int)m_nMaxTextureUnits);
    CCLog("GL supports PVRTC: %s", m_bSupportsPVRTC ? "YES" : "NO");
    CCLog("GL supports BGRA8888 textures: %s", m_bSupportsBGRA8888 ? "YES" : "NO");
    CCLog("GL supports NPOT textures: %s", m_bSupportsNPOT ? "YES" : "NO");
    CCLog("GL supports discard_framebuffer: %s", m_bSupportsDiscardFramebuffer ? "YES" : "NO");
    CCLog("GL supports vertex array objects: %s", m_bSupportsShareableVAO ? "YES" : "NO");
    return true;
}

bool CCConfiguration::checkForGLExtension(const std::string& searchName) const
{
    return m_bHasExtensions && m_sGLExtensions.find(searchName) != std::string::npos;
}

NS_CC_END
