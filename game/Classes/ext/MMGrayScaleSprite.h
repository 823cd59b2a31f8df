#ifndef GAME_EXT_MMGRAYSCALESPRITE_H
#define GAME_EXT_MMGRAYSCALESPRITE_H

// A sprite that shows its picture in shades of grey (disabled or locked
// items). Each grey sprite builds its own shader program when it is
// initialised and draws itself with one call; it is never batched.
//
// The grey is the NTSC luma of the texture colour. The texture's alpha is
// kept, so transparent parts of an icon stay transparent; the sprite's colour
// and opacity do not reach the output.

#include "CCSprite.h"

class MMGrayScaleSprite : public engine2d::CCSprite
{
public:
    MMGrayScaleSprite();
    virtual ~MMGrayScaleSprite();

    // Autoreleased, or NULL when the image cannot be loaded.
    static MMGrayScaleSprite* create(const char* pszFileName);
    // The frame's texture and rectangle (its rotation and offset are not
    // applied); NULL for a null frame.
    static MMGrayScaleSprite* createWithSpriteFrame(engine2d::CCSpriteFrame* pSpriteFrame);

    using engine2d::CCSprite::initWithTexture;
    // The sprite's own init, then the grey program as the node's program.
    virtual bool initWithTexture(engine2d::CCTexture2D* pTexture, const engine2d::CCRect& rect);
    virtual void draw(void);

    // The fragment stage of the grey program.
    static const char* fragmentShader();
};

#endif
