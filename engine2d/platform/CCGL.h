/*
 * Puts a test for waiting sprite quads in front of the GL calls listed here by giving each a macro
 * of the same name, so call sites are written as plain GL. A call expands to ccFlushGatheredQuads,
 * which looks at one global count and, if it is not zero, has ccDrawGatheredQuads draw; the real
 * GL function runs after that. The GL headers have to come in before the macros are defined, or
 * the macros would rewrite their declarations. A GL function without a macro here goes straight to
 * GL, ahead of quads still waiting.
 */
#ifndef ENGINE2D_PLATFORM_GL_H
#define ENGINE2D_PLATFORM_GL_H

// OpenGL ES 2.0 and the extensions the engine uses (vertex-array objects).

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

// Plain sprites that follow each other with the same texture, program and
// blending are drawn together: each one's quad, placed on the processor,
// waits in a buffer (textures/CCGatheredQuads.h) until something else
// reaches GL. Every call below that changes GL state, draws, reads pixels
// or changes an image or buffer first draws the waiting quads, so they land
// before it with the state they were gathered under. Queries and the making
// of names go straight to GL. A file that calls GL includes this header
// (directly or through the engine's), never the GL headers alone.
namespace engine2d {
// Has to be nonzero whenever quads wait: at zero the flush does nothing and the next GL call would
// overtake them.
extern unsigned int g_uGatheredQuads;
// GL calls it makes through the macros below come back to ccFlushGatheredQuads, so the count has
// to be zero before the first of them, or the drawing would enter itself again.
void ccDrawGatheredQuads(void);
inline void ccFlushGatheredQuads(void)
{
    if (g_uGatheredQuads) {
        ccDrawGatheredQuads();
    }
}
} // namespace engine2d

// The comma operator finishes the flush before the call and its arguments are evaluated, and the
// whole is one expression with the call's own type, so it also fits under an if without braces.
// For example, glUniform1i(3, 0) becomes (::engine2d::ccFlushGatheredQuads(), glUniform1i(3, 0)).
// The leading :: finds the function from inside any namespace.
#define ENGINE2D_GL_AFTER_GATHERED(call) (::engine2d::ccFlushGatheredQuads(), call)

// The preprocessor does not expand a name again inside its own expansion, so the inner
// glActiveTexture is the real function. Only a name followed by a parenthesis is a macro call: a
// pointer taken as &glActiveTexture calls GL without the flush.
#define glActiveTexture(...) ENGINE2D_GL_AFTER_GATHERED(glActiveTexture(__VA_ARGS__))
#define glBindBuffer(...) ENGINE2D_GL_AFTER_GATHERED(glBindBuffer(__VA_ARGS__))
// Drawn after the switch, the waiting quads would land in the new render target.
#define glBindFramebuffer(...) ENGINE2D_GL_AFTER_GATHERED(glBindFramebuffer(__VA_ARGS__))
#define glBindRenderbuffer(...) ENGINE2D_GL_AFTER_GATHERED(glBindRenderbuffer(__VA_ARGS__))
#define glBindTexture(...) ENGINE2D_GL_AFTER_GATHERED(glBindTexture(__VA_ARGS__))
#define glBlendColor(...) ENGINE2D_GL_AFTER_GATHERED(glBlendColor(__VA_ARGS__))
#define glBlendEquation(...) ENGINE2D_GL_AFTER_GATHERED(glBlendEquation(__VA_ARGS__))
#define glBlendEquationSeparate(...) ENGINE2D_GL_AFTER_GATHERED(glBlendEquationSeparate(__VA_ARGS__))
#define glBlendFunc(...) ENGINE2D_GL_AFTER_GATHERED(glBlendFunc(__VA_ARGS__))
#define glBlendFuncSeparate(...) ENGINE2D_GL_AFTER_GATHERED(glBlendFuncSeparate(__VA_ARGS__))
#define glBufferData(...) ENGINE2D_GL_AFTER_GATHERED(glBufferData(__VA_ARGS__))
#define glBufferSubData(...) ENGINE2D_GL_AFTER_GATHERED(glBufferSubData(__VA_ARGS__))
// Quads that waited past the clear would show on top of it instead of being wiped. glClearColor
// needs no macro, as its value takes effect only in a glClear.
#define glClear(...) ENGINE2D_GL_AFTER_GATHERED(glClear(__VA_ARGS__))
#define glColorMask(...) ENGINE2D_GL_AFTER_GATHERED(glColorMask(__VA_ARGS__))
#define glCompressedTexImage2D(...) ENGINE2D_GL_AFTER_GATHERED(glCompressedTexImage2D(__VA_ARGS__))
#define glCompressedTexSubImage2D(...) ENGINE2D_GL_AFTER_GATHERED(glCompressedTexSubImage2D(__VA_ARGS__))
#define glCopyTexImage2D(...) ENGINE2D_GL_AFTER_GATHERED(glCopyTexImage2D(__VA_ARGS__))
#define glCopyTexSubImage2D(...) ENGINE2D_GL_AFTER_GATHERED(glCopyTexSubImage2D(__VA_ARGS__))
#define glCullFace(...) ENGINE2D_GL_AFTER_GATHERED(glCullFace(__VA_ARGS__))
#define glDeleteBuffers(...) ENGINE2D_GL_AFTER_GATHERED(glDeleteBuffers(__VA_ARGS__))
#define glDeleteFramebuffers(...) ENGINE2D_GL_AFTER_GATHERED(glDeleteFramebuffers(__VA_ARGS__))
#define glDeleteProgram(...) ENGINE2D_GL_AFTER_GATHERED(glDeleteProgram(__VA_ARGS__))
#define glDeleteRenderbuffers(...) ENGINE2D_GL_AFTER_GATHERED(glDeleteRenderbuffers(__VA_ARGS__))
// Deleting the bound texture sets the binding back to 0, so quads still waiting for it would lose
// their image.
#define glDeleteTextures(...) ENGINE2D_GL_AFTER_GATHERED(glDeleteTextures(__VA_ARGS__))
#define glDepthFunc(...) ENGINE2D_GL_AFTER_GATHERED(glDepthFunc(__VA_ARGS__))
#define glDepthMask(...) ENGINE2D_GL_AFTER_GATHERED(glDepthMask(__VA_ARGS__))
#define glDepthRangef(...) ENGINE2D_GL_AFTER_GATHERED(glDepthRangef(__VA_ARGS__))
#define glDisable(...) ENGINE2D_GL_AFTER_GATHERED(glDisable(__VA_ARGS__))
#define glDisableVertexAttribArray(...) ENGINE2D_GL_AFTER_GATHERED(glDisableVertexAttribArray(__VA_ARGS__))
#define glDrawArrays(...) ENGINE2D_GL_AFTER_GATHERED(glDrawArrays(__VA_ARGS__))
#define glDrawElements(...) ENGINE2D_GL_AFTER_GATHERED(glDrawElements(__VA_ARGS__))
#define glEnable(...) ENGINE2D_GL_AFTER_GATHERED(glEnable(__VA_ARGS__))
#define glEnableVertexAttribArray(...) ENGINE2D_GL_AFTER_GATHERED(glEnableVertexAttribArray(__VA_ARGS__))
// glFinish and glFlush act only on commands GL has been given, and waiting quads are not among
// them until they are drawn.
#define glFinish(...) ENGINE2D_GL_AFTER_GATHERED(glFinish(__VA_ARGS__))
#define glFlush(...) ENGINE2D_GL_AFTER_GATHERED(glFlush(__VA_ARGS__))
#define glFramebufferRenderbuffer(...) ENGINE2D_GL_AFTER_GATHERED(glFramebufferRenderbuffer(__VA_ARGS__))
#define glFramebufferTexture2D(...) ENGINE2D_GL_AFTER_GATHERED(glFramebufferTexture2D(__VA_ARGS__))
#define glFrontFace(...) ENGINE2D_GL_AFTER_GATHERED(glFrontFace(__VA_ARGS__))
#define glGenerateMipmap(...) ENGINE2D_GL_AFTER_GATHERED(glGenerateMipmap(__VA_ARGS__))
#define glLineWidth(...) ENGINE2D_GL_AFTER_GATHERED(glLineWidth(__VA_ARGS__))
// Relinking sets the program's uniforms back to 0, which quads waiting for that program would then
// be drawn with.
#define glLinkProgram(...) ENGINE2D_GL_AFTER_GATHERED(glLinkProgram(__VA_ARGS__))
#define glPixelStorei(...) ENGINE2D_GL_AFTER_GATHERED(glPixelStorei(__VA_ARGS__))
#define glPolygonOffset(...) ENGINE2D_GL_AFTER_GATHERED(glPolygonOffset(__VA_ARGS__))
#define glReadPixels(...) ENGINE2D_GL_AFTER_GATHERED(glReadPixels(__VA_ARGS__))
#define glRenderbufferStorage(...) ENGINE2D_GL_AFTER_GATHERED(glRenderbufferStorage(__VA_ARGS__))
#define glSampleCoverage(...) ENGINE2D_GL_AFTER_GATHERED(glSampleCoverage(__VA_ARGS__))
#define glScissor(...) ENGINE2D_GL_AFTER_GATHERED(glScissor(__VA_ARGS__))
#define glStencilFunc(...) ENGINE2D_GL_AFTER_GATHERED(glStencilFunc(__VA_ARGS__))
#define glStencilFuncSeparate(...) ENGINE2D_GL_AFTER_GATHERED(glStencilFuncSeparate(__VA_ARGS__))
#define glStencilMask(...) ENGINE2D_GL_AFTER_GATHERED(glStencilMask(__VA_ARGS__))
#define glStencilMaskSeparate(...) ENGINE2D_GL_AFTER_GATHERED(glStencilMaskSeparate(__VA_ARGS__))
#define glStencilOp(...) ENGINE2D_GL_AFTER_GATHERED(glStencilOp(__VA_ARGS__))
#define glStencilOpSeparate(...) ENGINE2D_GL_AFTER_GATHERED(glStencilOpSeparate(__VA_ARGS__))
#define glTexImage2D(...) ENGINE2D_GL_AFTER_GATHERED(glTexImage2D(__VA_ARGS__))
#define glTexParameterf(...) ENGINE2D_GL_AFTER_GATHERED(glTexParameterf(__VA_ARGS__))
#define glTexParameterfv(...) ENGINE2D_GL_AFTER_GATHERED(glTexParameterfv(__VA_ARGS__))
#define glTexParameteri(...) ENGINE2D_GL_AFTER_GATHERED(glTexParameteri(__VA_ARGS__))
#define glTexParameteriv(...) ENGINE2D_GL_AFTER_GATHERED(glTexParameteriv(__VA_ARGS__))
// The texture name stays the same here, so comparing names between sprites would not show that the
// image changed under the waiting quads.
#define glTexSubImage2D(...) ENGINE2D_GL_AFTER_GATHERED(glTexSubImage2D(__VA_ARGS__))
// Uniforms belong to the program, so a new value would reach the waiting quads although texture,
// program and blending all stay the same.
#define glUniform1f(...) ENGINE2D_GL_AFTER_GATHERED(glUniform1f(__VA_ARGS__))
#define glUniform1fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform1fv(__VA_ARGS__))
#define glUniform1i(...) ENGINE2D_GL_AFTER_GATHERED(glUniform1i(__VA_ARGS__))
#define glUniform1iv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform1iv(__VA_ARGS__))
#define glUniform2f(...) ENGINE2D_GL_AFTER_GATHERED(glUniform2f(__VA_ARGS__))
#define glUniform2fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform2fv(__VA_ARGS__))
#define glUniform2i(...) ENGINE2D_GL_AFTER_GATHERED(glUniform2i(__VA_ARGS__))
#define glUniform2iv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform2iv(__VA_ARGS__))
#define glUniform3f(...) ENGINE2D_GL_AFTER_GATHERED(glUniform3f(__VA_ARGS__))
#define glUniform3fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform3fv(__VA_ARGS__))
#define glUniform3i(...) ENGINE2D_GL_AFTER_GATHERED(glUniform3i(__VA_ARGS__))
#define glUniform3iv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform3iv(__VA_ARGS__))
#define glUniform4f(...) ENGINE2D_GL_AFTER_GATHERED(glUniform4f(__VA_ARGS__))
#define glUniform4fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform4fv(__VA_ARGS__))
#define glUniform4i(...) ENGINE2D_GL_AFTER_GATHERED(glUniform4i(__VA_ARGS__))
#define glUniform4iv(...) ENGINE2D_GL_AFTER_GATHERED(glUniform4iv(__VA_ARGS__))
#define glUniformMatrix2fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniformMatrix2fv(__VA_ARGS__))
#define glUniformMatrix3fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniformMatrix3fv(__VA_ARGS__))
#define glUniformMatrix4fv(...) ENGINE2D_GL_AFTER_GATHERED(glUniformMatrix4fv(__VA_ARGS__))
#define glUseProgram(...) ENGINE2D_GL_AFTER_GATHERED(glUseProgram(__VA_ARGS__))
#define glVertexAttrib1f(...) ENGINE2D_GL_AFTER_GATHERED(glVertexAttrib1f(__VA_ARGS__))
#define glVertexAttrib2f(...) ENGINE2D_GL_AFTER_GATHERED(glVertexAttrib2f(__VA_ARGS__))
#define glVertexAttrib3f(...) ENGINE2D_GL_AFTER_GATHERED(glVertexAttrib3f(__VA_ARGS__))
#define glVertexAttrib4f(...) ENGINE2D_GL_AFTER_GATHERED(glVertexAttrib4f(__VA_ARGS__))
#define glVertexAttrib4fv(...) ENGINE2D_GL_AFTER_GATHERED(glVertexAttrib4fv(__VA_ARGS__))
#define glVertexAttribPointer(...) ENGINE2D_GL_AFTER_GATHERED(glVertexAttribPointer(__VA_ARGS__))
// GL maps quads to pixels when it draws them, so quads left waiting over a change of viewport
// would move or scale.
#define glViewport(...) ENGINE2D_GL_AFTER_GATHERED(glViewport(__VA_ARGS__))

#endif
