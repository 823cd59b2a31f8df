/*
 * Draws a sprite in grey by giving it a shader program of its own and submitting its quad
 * directly. Both factories allocate a sprite, initialise it and return it autoreleased. The grey
 * program is attached in initWithTexture(), after the base class has set up the sprite. draw()
 * reads the program back from the node, so the same code serves whether the grey or the ordinary
 * one is in place.
 */
#include "MMGrayScaleSprite.h"

#include <cstddef>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCSpriteFrame.h"
#include "CCTexture2D.h"
#include "ccGLStateCache.h"
#include "ccShaders.h"

USING_NS_CC;

namespace {

// The three weights add up to 1, so white stays white and black stays black; pure red (1, 0, 0)
// becomes 0.299 in all three channels.
const char* kGrayFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D u_texture;
varying vec2 v_texCoord;
varying vec4 v_fragmentColor;
void main()
{
    vec4 c = texture2D(u_texture, v_texCoord);
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
)";

} // namespace

MMGrayScaleSprite::MMGrayScaleSprite()
{
}

MMGrayScaleSprite::~MMGrayScaleSprite()
{
}

const char* MMGrayScaleSprite::fragmentShader()
{
    return kGrayFragment;
}

MMGrayScaleSprite* MMGrayScaleSprite::create(const char* pszFileName)
{
    MMGrayScaleSprite* sprite = new MMGrayScaleSprite();
    if (sprite->initWithFile(pszFileName)) {
        sprite->autorelease();
        return sprite;
    }
    // The failed sprite was not autoreleased, so the reference from new is given up here.
    sprite->release();
    return NULL;
}

MMGrayScaleSprite* MMGrayScaleSprite::createWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    if (pSpriteFrame == NULL) {
        CCLog("MMGrayScaleSprite: no sprite frame");
        return NULL;
    }
    MMGrayScaleSprite* sprite = new MMGrayScaleSprite();
    if (sprite->initWithTexture(pSpriteFrame->getTexture(), pSpriteFrame->getRect())) {
        sprite->autorelease();
        return sprite;
    }
    sprite->release();
    return NULL;
}

bool MMGrayScaleSprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    if (!CCSprite::initWithTexture(pTexture, rect)) {
        return false;
    }
    CCGLProgram* program = new CCGLProgram();
    if (program->initWithVertexShaderByteArray(ccPositionTextureColor_vert, kGrayFragment)) {
        // Attribute locations take effect when a program is linked, so they must be bound before
        // link(); uniform locations can be looked up only afterwards.
        program->addAttribute(kCCAttributeNamePosition, kCCVertexAttrib_Position);
        program->addAttribute(kCCAttributeNameColor, kCCVertexAttrib_Color);
        program->addAttribute(kCCAttributeNameTexCoord, kCCVertexAttrib_TexCoords);
        if (program->link()) {
            program->updateUniforms();
            setShaderProgram(program);
        }
    }
    // A program that failed to build is logged by CCGLProgram; the sprite
    // then keeps the ordinary program and draws in colour.
    program->release();
    return true;
}

void MMGrayScaleSprite::draw(void)
{
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
    ccGLBlendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
    CCGLProgram* program = getShaderProgram();
    program->use();
    program->setUniformForModelViewProjectionMatrix();
    ccGLBindTexture2D(m_pobTexture ? m_pobTexture->getName() : 0);

    const GLsizei stride = sizeof(m_sQuad.bl);
    // The pointers below are addresses in client memory, not buffer offsets, so no array buffer
    // may be bound at this point.
    const char* base = (const char*)&m_sQuad;
    glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(ccV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(ccV3F_C4B_T2F, texCoords));
    // The colour bytes are normalised: 255 reaches the vertex shader as 1.0.
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(ccV3F_C4B_T2F, colors));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_uNumberOfDraws++;
}
