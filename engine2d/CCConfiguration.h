#ifndef ENGINE2D_CONFIGURATION_H
#define ENGINE2D_CONFIGURATION_H

// The GL implementation's limits and extensions, read once from the current
// context for the texture code to consult.

#include <string>

#include "CCGL.h"
#include "CCObject.h"

NS_CC_BEGIN

class CC_DLL CCConfiguration : public CCObject
{
public:
    // Created and read on first use; needs a current GL context (without
    // one every limit is 0 and every extension absent).
    static CCConfiguration* sharedConfiguration(void);
    // Releases the instance; the next use reads everything again.
    static void purgeConfiguration(void);

    bool init(void);

    int getMaxTextureSize(void) const { return m_nMaxTextureSize; }
    // Replaces the limit read from GL. Mesa allows 16384 pixels a side, so
    // tests lower it to reach the boundary with small images.
    void setMaxTextureSize(int nMaxTextureSize) { m_nMaxTextureSize = nMaxTextureSize; }
    // Not read from GL: always 0.
    int getMaxModelviewStackDepth(void) const { return m_nMaxModelviewStackDepth; }
    int getMaxTextureUnits(void) const { return m_nMaxTextureUnits; }
    // The platform's multisample limit; 0 where GL has no such query.
    int getMaxSamplesAllowed(void) const { return m_nMaxSamplesAllowed; }
    bool supportsNPOT(void) const { return m_bSupportsNPOT; }
    bool supportsPVRTC(void) const { return m_bSupportsPVRTC; }
    bool supportsBGRA8888(void) const { return m_bSupportsBGRA8888; }
    bool supportsDiscardFramebuffer(void) const { return m_bSupportsDiscardFramebuffer; }
    bool supportsShareableVAO(void) const { return m_bSupportsShareableVAO; }

    // Whether the extensions string contains the name (a substring test).
    bool checkForGLExtension(const std::string& searchName) const;

    // The flags as init derives them from an extensions string (NULL when GL
    // gave none).
    void setExtensions(const char* pszExtensions);

private:
    CCConfiguration(void);

    GLint m_nMaxTextureSize;
    GLint m_nMaxModelviewStackDepth;
    bool m_bSupportsPVRTC;
    bool m_bSupportsNPOT;
    bool m_bSupportsBGRA8888;
    bool m_bSupportsDiscardFramebuffer;
    bool m_bSupportsShareableVAO;
    GLint m_nMaxSamplesAllowed;
    GLint m_nMaxTextureUnits;
    bool m_bHasExtensions;
    std::string m_sGLExtensions; // a copy: it outlives the context that gave it
};

NS_CC_END

#endif
