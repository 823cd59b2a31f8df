#ifndef ENGINE2D_SHADER_CACHE_H
#define ENGINE2D_SHADER_CACHE_H

#include "CCObject.h"

NS_CC_BEGIN

class CCDictionary;
class CCGLProgram;

// The seven built-in programs, each built when first asked for and handed out
// by name.
class CC_DLL CCShaderCache : public CCObject
{
public:
    CCShaderCache();
    virtual ~CCShaderCache();

    static CCShaderCache* sharedShaderCache();
    // Releases the cache (programs still held by nodes live on); the next
    // sharedShaderCache starts again with none built.
    static void purgeSharedShaderCache();

    bool init();
    // Builds every built-in program now (each is otherwise built by its
    // first programForKey).
    void loadDefaultShaders();
    // The program stored under the name (a built-in one is built when not
    // there yet), or NULL.
    CCGLProgram* programForKey(const char* key);
    // Stores (retains) a program under a name.
    void addProgram(CCGLProgram* program, const char* key);

    // Sets a program up as built-in type 0 to 6 (the order of
    // loadDefaultShaders); other types leave it untouched. False when it does
    // not compile or link.
    bool loadDefaultShader(CCGLProgram* program, int type);

private:
    // Builds built-in type 0 to 6 and stores it under its name.
    CCGLProgram* buildDefaultShader(int type);

    CCDictionary* m_pPrograms;
};

NS_CC_END

#endif
