#ifndef ENGINE2D_SHADERS_H
#define ENGINE2D_SHADERS_H

// GLSL ES 1.00 sources of the built-in programs. Vertex shaders compute
// gl_Position = u_MVPMatrix * a_position; fragment shaders default to low
// precision with medium-precision texture coordinates and nothing
// premultiplied.

#include "CCGL.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

extern const GLchar* ccPosition_uColor_vert;
extern const GLchar* ccPosition_uColor_frag;

extern const GLchar* ccPositionColor_vert;
extern const GLchar* ccPositionColor_frag;

extern const GLchar* ccPositionTexture_vert;
extern const GLchar* ccPositionTexture_frag;

extern const GLchar* ccPositionTexture_uColor_vert;
extern const GLchar* ccPositionTexture_uColor_frag;

extern const GLchar* ccPositionTextureA8Color_vert;
extern const GLchar* ccPositionTextureA8Color_frag;

extern const GLchar* ccPositionTextureColor_vert;
extern const GLchar* ccPositionTextureColor_frag;

// The alpha-test program uses ccPositionTextureColor_vert.
extern const GLchar* ccPositionTextureColorAlphaTest_frag;

NS_CC_END

#endif
