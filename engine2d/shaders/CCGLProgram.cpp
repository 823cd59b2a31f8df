/*
 * Builds a GL program from shader sources and sends its uniforms, leaving out values that GL
 * already holds. Attribute slots have to be bound between init and link, because GL reads the
 * bindings when it links, and locations can be looked up only afterwards. Linking also deletes the
 * shader objects, which the destructor asserts. Each uniform setter asks m_uniformCache whether
 * its bytes changed and calls GL only then; as glUniform calls write to the program in use, use()
 * must come before a setter.
 */
#include "CCGLProgram.h"

#include <cstring>
#include <string>

#include "CCCommon.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

namespace {
std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0) {
        glGetShaderInfoLog(shader, length, NULL, &log[0]);
        // The reported length counts the terminating null: a log of "abc" gives 4, so four bytes
        // are fetched and the string is cut back to 3.
        log.resize(strlen(log.c_str()));
    }
    return log;
}

std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0) {
        glGetProgramInfoLog(program, length, NULL, &log[0]);
        log.resize(strlen(log.c_str()));
    }
    return log;
}
} // namespace

CCGLProgram::CCGLProgram()
    : m_uProgram(0)
    , m_uVertShader(0)
    , m_uFragShader(0)
    , m_bPlacesByMVPOnly(false)
{
    // -1 is what glGetUniformLocation returns for an absent name, and glUniform calls silently
    // ignore it.
    for (int i = 0; i < kCCUniform_MAX; i++) {
        m_uUniforms[i] = -1;
    }
}

CCGLProgram::~CCGLProgram()
{
    CCAssert(m_uVertShader == 0, "Vertex Shaders should have been already deleted");
    CCAssert(m_uFragShader == 0, "Fragment Shaders should have been already deleted");
    if (m_uProgram) {
        // Goes through the state cache so that it forgets this program. GL may give the same
        // number to a later program, and ccGLUseProgram would then skip making that one current.
        ccGLDeleteProgram(m_uProgram);
    }
}

bool CCGLProgram::initWithVertexShaderByteArray(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    m_bPlacesByMVPOnly = false;
    m_uProgram = glCreateProgram();
    m_uVertShader = m_uFragShader = 0;
    bool ok = m_uProgram != 0;
    if (!ok) {
        CCLog("ERROR: cannot create a GL program");
    }

    // A NULL source is skipped and is no failure. Once ok is false the fragment source is not
    // compiled, so one log names the first error.
    if (ok && vShaderByteArray && !compileShader(&m_uVertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
        CCLog("ERROR: Failed to compile vertex shader");
        ok = false;
    }
    if (ok && fShaderByteArray && !compileShader(&m_uFragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
        CCLog("ERROR: Failed to compile fragment shader");
        ok = false;
    }
    if (!ok) {
        // Nothing to link: drop the shaders so the program may be released.
        if (m_uVertShader) glDeleteShader(m_uVertShader);
        if (m_uFragShader) glDeleteShader(m_uFragShader);
        m_uVertShader = m_uFragShader = 0;
    }
    if (m_uVertShader) {
        glAttachShader(m_uProgram, m_uVertShader);
    }
    if (m_uFragShader) {
        glAttachShader(m_uProgram, m_uFragShader);
    }
    // The new program starts with its own uniform values, so bytes remembered from before would
    // hold back sends it needs.
    m_uniformCache.clear();
    return ok;
}

bool CCGLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    if (!source) {
        return false;
    }
    *shader = glCreateShader(type);
    if (!*shader) {
        return false;
    }
    // With NULL for the lengths GL reads up to the terminating null, so the source must have one.
    glShaderSource(*shader, 1, &source, NULL);
    glCompileShader(*shader);
    GLint status = GL_FALSE;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        CCLog("ERROR: %s shader: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
              shaderLog(*shader).c_str());
        // The log is read before this, while the shader still exists. Zeroing the handle keeps
        // init from deleting it a second time.
        glDeleteShader(*shader);
        *shader = 0;
        return false;
    }
    return true;
}

void CCGLProgram::addAttribute(const char* attributeName, GLuint index)
{
    glBindAttribLocation(m_uProgram, index, attributeName);
}

bool CCGLProgram::link()
{
    // Starting from GL_FALSE sends a missing program down the same failure path as a failed link.
    GLint status = GL_FALSE;
    if (m_uProgram) {
        glLinkProgram(m_uProgram);
        glGetProgramiv(m_uProgram, GL_LINK_STATUS, &status);
    }
    // GL only marks an attached shader for deletion and frees it when the program goes, so a
    // linked program keeps working. This runs on failure too, which leaves both handles 0 for the
    // destructor.
    if (m_uVertShader) {
        glDeleteShader(m_uVertShader);
    }
    if (m_uFragShader) {
        glDeleteShader(m_uFragShader);
    }
    m_uVertShader = m_uFragShader = 0;
    if (status != GL_TRUE) {
        CCLog("ERROR: Failed to link program %u: %s", m_uProgram,
              m_uProgram ? programLog(m_uProgram).c_str() : "no program");
        return false;
    }
    return true;
}

void CCGLProgram::use()
{
    ccGLUseProgram(m_uProgram);
}

void CCGLProgram::updateUniforms()
{
    m_uUniforms[kCCUniformMVPMatrix] = glGetUniformLocation(m_uProgram, kCCUniformMVPMatrix_s);
    m_uUniforms[kCCUniformSampler] = glGetUniformLocation(m_uProgram, kCCUniformSampler_s);
    // The sampler is set in the program in use, so this one has to be current first. It stays
    // current when the method returns.
    use();
    setUniformLocationWith1i(m_uUniforms[kCCUniformSampler], 0);
}

// True means the new bytes are already recorded, so the caller must send them right away.
bool CCGLProgram::updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes)
{
    return m_uniformCache.update(location, data, bytes);
}

void CCGLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1))) {
        glUniform1i(location, i1);
    }
}

void CCGLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1))) {
        glUniform1f(location, f1);
    }
}

void CCGLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    // The cache compares the whole array: two vec4 values make 4 * 4 * 2 = 32 bytes.
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * numberOfArrays)) {
        glUniform4fv(location, (GLsizei)numberOfArrays, floats);
    }
}

void CCGLProgram::setUniformLocationwithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                  unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * numberOfMatrices)) {
        glUniformMatrix4fv(location, (GLsizei)numberOfMatrices, GL_FALSE, matrixArray);
    }
}

void CCGLProgram::modelViewProjection(kmMat4* pOut)
{
    // Straight from the tops of the stacks, without copying them out.
    const km_mat4_stack* projection = kmGLGetMatrixStack(KM_GL_PROJECTION);
    const km_mat4_stack* modelView = kmGLGetMatrixStack(KM_GL_MODELVIEW);
    if (projection && modelView) {
        // Projection stands on the left, so a vertex goes through the model-view matrix first.
        kmMat4Multiply(pOut, projection->top, modelView->top);
    } else {
        kmMat4 p, mv;
        kmGLGetMatrix(KM_GL_PROJECTION, &p);
        kmGLGetMatrix(KM_GL_MODELVIEW, &mv);
        kmMat4Multiply(pOut, &p, &mv);
    }
}

void CCGLProgram::setUniformForModelViewProjectionMatrix()
{
    kmMat4 mvp;
    modelViewProjection(&mvp);
    setUniformLocationwithMatrix4fv(m_uUniforms[kCCUniformMVPMatrix], mvp.mat, 1);
}

// Shares the location, and so the cache entry, with the real matrix: repeated calls send the
// identity once, and a change between the two is sent.
void CCGLProgram::setUniformForPlacedCorners()
{
    static const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setUniformLocationwithMatrix4fv(m_uUniforms[kCCUniformMVPMatrix], identity, 1);
}

NS_CC_END
