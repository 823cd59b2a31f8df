#ifndef ENGINE2D_PLATFORM_GL_H
#define ENGINE2D_PLATFORM_GL_H

// OpenGL ES 2.0 and the extensions the engine uses (vertex-array objects).

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#endif
