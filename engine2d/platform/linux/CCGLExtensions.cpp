/*
 * Gives callers vertex-array calls that work whether or not the GL implementation has them. The
 * entry points are looked up once, on first use, and kept together, so a test of any one pointer
 * answers for the set.
 */
#include "CCGLExtensions.h"

#include <EGL/egl.h>

#include "CCCommon.h"

NS_CC_BEGIN

namespace {

typedef void (*GenFn)(GLsizei, GLuint*);
typedef void (*BindFn)(GLuint);
typedef void (*DeleteFn)(GLsizei, const GLuint*);

struct VertexArrayEntryPoints
{
    GenFn gen = nullptr;
    BindFn bind = nullptr;
    DeleteFn del = nullptr;
};

// Tries the OES extension name first and the core name second; null means neither was found.
template <typename F> F lookup(const char* oesName, const char* coreName)
{
    void (*p)() = eglGetProcAddress(oesName);
    if (!p) {
        p = eglGetProcAddress(coreName);
    }
    return reinterpret_cast<F>(p);
}

// GL (main) thread only, like every caller.
const VertexArrayEntryPoints& entryPoints()
{
    static VertexArrayEntryPoints s_fns;
    static bool s_loaded = false;
    if (!s_loaded) {
        s_loaded = true;
        s_fns.gen = lookup<GenFn>("glGenVertexArraysOES", "glGenVertexArrays");
        s_fns.bind = lookup<BindFn>("glBindVertexArrayOES", "glBindVertexArray");
        s_fns.del = lookup<DeleteFn>("glDeleteVertexArraysOES", "glDeleteVertexArrays");
        // A partial set is cleared whole, which lets ccGLSupportsVertexArrays() test gen alone.
        if (!s_fns.gen || !s_fns.bind || !s_fns.del) {
            CCLog("GL: no vertex-array objects on this implementation");
            s_fns = VertexArrayEntryPoints();
        }
    }
    return s_fns;
}

} // namespace

bool ccGLSupportsVertexArrays(void)
{
    return entryPoints().gen != nullptr;
}

void ccGLGenVertexArrays(GLsizei n, GLuint* arrays)
{
    if (entryPoints().gen) {
        entryPoints().gen(n, arrays);
    } else {
        // Zero names tell the caller that no arrays were made.
        for (GLsizei i = 0; i < n; i++) {
            arrays[i] = 0;
        }
    }
}

void ccGLBindVertexArray(GLuint array)
{
    // Quads gathered so far belong to the old binding, so they are drawn before it changes.
    ccFlushGatheredQuads();
    if (entryPoints().bind) {
        entryPoints().bind(array);
    }
}

void ccGLDeleteVertexArrays(GLsizei n, const GLuint* arrays)
{
    if (entryPoints().del) {
        entryPoints().del(n, arrays);
    }
}

NS_CC_END
