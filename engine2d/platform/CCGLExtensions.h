#ifndef ENGINE2D_PLATFORM_GL_EXTENSIONS_H
#define ENGINE2D_PLATFORM_GL_EXTENSIONS_H

// Entry points of GL extensions that the ES 2.0 library does not export:
// vertex-array objects (GL_OES_vertex_array_object). Looked up once through
// the platform's GL loader; where the extension is missing they fall back
// to the ES 3.0 core functions, and without either they do nothing and
// ccGLSupportsVertexArrays answers false.

#include "CCGL.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

bool CC_DLL ccGLSupportsVertexArrays(void);
void CC_DLL ccGLGenVertexArrays(GLsizei n, GLuint* arrays);
void CC_DLL ccGLBindVertexArray(GLuint array);
void CC_DLL ccGLDeleteVertexArrays(GLsizei n, const GLuint* arrays);

NS_CC_END

#endif
