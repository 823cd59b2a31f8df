#ifndef ENGINE2D_GL_PROGRAM_H
#define ENGINE2D_GL_PROGRAM_H

#include "CCGL.h"
#include "CCObject.h"
#include "CCUniformCache.h"
#include "kazmath/mat4.h"

NS_CC_BEGIN

// Vertex attribute slots, shared by every program.
enum {
    kCCVertexAttrib_Position,
    kCCVertexAttrib_Color,
    kCCVertexAttrib_TexCoords,
    kCCVertexAttrib_MAX,
};

// Uniforms whose locations every program caches.
enum {
    kCCUniformMVPMatrix,
    kCCUniformSampler,
    kCCUniform_MAX,
};

#define kCCShader_PositionTextureColor "ShaderPositionTextureColor"
#define kCCShader_PositionTextureColorAlphaTest "ShaderPositionTextureColorAlphaTest"
#define kCCShader_PositionColor "ShaderPositionColor"
#define kCCShader_PositionTexture "ShaderPositionTexture"
#define kCCShader_PositionTexture_uColor "ShaderPositionTexture_uColor"
#define kCCShader_PositionTextureA8Color "ShaderPositionTextureA8Color"
#define kCCShader_Position_uColor "ShaderPosition_uColor"

#define kCCUniformMVPMatrix_s "u_MVPMatrix"
#define kCCUniformSampler_s "u_texture"
#define kCCUniformAlphaTestValue "u_alpha_value"
#define kCCUniformColor_s "u_color"
#define kCCUniformPointSize_s "u_pointSize"

#define kCCAttributeNameColor "a_color"
#define kCCAttributeNamePosition "a_position"
#define kCCAttributeNameTexCoord "a_texCoord"

// A linked vertex and fragment shader pair with fixed attribute slots, the
// cached locations of the MVP matrix and the sampler, and a cache of the last
// bytes sent for each uniform so unchanged values are not sent again.
// Life: init, addAttribute for each attribute, link, updateUniforms. A
// program must be linked before it is destroyed.
class CC_DLL CCGLProgram : public CCObject
{
public:
    CCGLProgram();
    virtual ~CCGLProgram();

    // Creates the program, compiles each given source and attaches the
    // shaders. False (with the compiler's log) when a source fails to
    // compile; the program then draws nothing and may still be destroyed.
    bool initWithVertexShaderByteArray(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    // Binds an attribute name to a slot; before link.
    void addAttribute(const char* attributeName, GLuint index);
    // Links and deletes the shaders. False (with the linker's log) when the
    // program does not link.
    bool link();
    // Looks the MVP and sampler locations up, makes the program current and
    // points the sampler at texture unit 0.
    void updateUniforms();
    void use();

    // Whether the value differs from the last one sent for the location
    // (remembering it when it does).
    bool updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes);

    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    // numberOfArrays vec4 values.
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    // numberOfMatrices column-major 4x4 matrices, not transposed.
    void setUniformLocationwithMatrix4fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    // MVP := projection top × model-view top.
    void setUniformForModelViewProjectionMatrix();
    // The product above, as the MVP uniform would get it.
    static void modelViewProjection(kmMat4* pOut);
    // MVP := identity, for corners placed on the processor.
    void setUniformForPlacedCorners();

    // Whether the vertex shader places a_position by u_MVPMatrix and does
    // nothing else with positions (so a quad placed on the processor draws
    // the same through the identity): set by the shader cache for its own
    // programs, cleared by init.
    bool placesByMVPOnly() const { return m_bPlacesByMVPOnly; }
    void setPlacesByMVPOnly(bool bOn) { m_bPlacesByMVPOnly = bOn; }

    GLuint getProgram() const { return m_uProgram; }
    GLint getUniformLocation(int uniform) const { return m_uUniforms[uniform]; }

    GLint m_uUniforms[kCCUniform_MAX];

protected:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);

    GLuint m_uProgram;
    GLuint m_uVertShader;
    GLuint m_uFragShader;
    CCUniformCache m_uniformCache;
    bool m_bPlacesByMVPOnly;
};

NS_CC_END

#endif
