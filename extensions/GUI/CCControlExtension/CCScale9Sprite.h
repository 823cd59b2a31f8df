#ifndef ENGINE2D_EXT_SCALE9_SPRITE_H
#define ENGINE2D_EXT_SCALE9_SPRITE_H

// The nine-slice sprite: an image region cut into a 3 x 3 grid by its cap
// insets (the centre piece's texture rectangle). Resizing keeps the four
// corners unscaled, stretches the border pieces along one axis and the
// centre along both. The nine pieces sit in one sprite batch node, the
// sprite's only child, so the whole image is one batched draw. Layout is
// deferred to the next visit.
//
// Rectangles are texture rectangles as sprites use them: origin at the
// texture's top-left corner, y growing downward, in points.

#include "CCNode.h"
#include "CCProtocols.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCSpriteFrame.h"

NS_CC_EXT_BEGIN

class CC_DLL CCScale9Sprite : public CCNode, public CCRGBAProtocol
{
public:
    // Tags of the pieces in the batch node.
    enum {
        kPieceCentre = 0, kPieceTop, kPieceLeft, kPieceRight, kPieceBottom,
        kPieceTopRight, kPieceTopLeft, kPieceBottomRight, kPieceBottomLeft
    };

    CCScale9Sprite();
    virtual ~CCScale9Sprite();

    virtual CCSize getOriginalSize(void) const { return m_originalSize; }
    virtual CCSize getPreferredSize(void) const { return m_preferredSize; }
    // The content size, then remembered as the preferred size.
    virtual void setPreferredSize(CCSize size);
    virtual CCRect getCapInsets(void) const { return m_capInsets; }
    // Rebuilds with the same image and new insets, keeping the content size.
    virtual void setCapInsets(CCRect capInsets);
    virtual float getInsetLeft() const { return m_insetLeft; }
    virtual void setInsetLeft(float v);
    virtual float getInsetTop() const { return m_insetTop; }
    virtual void setInsetTop(float v);
    virtual float getInsetRight() const { return m_insetRight; }
    virtual void setInsetRight(float v);
    virtual float getInsetBottom() const { return m_insetBottom; }
    virtual void setInsetBottom(float v);

    virtual GLubyte getOpacity(void) override { return m_cOpacity; }
    virtual void setOpacity(GLubyte opacity) override;
    virtual const ccColor3B& getColor(void) override { return m_tColor; }
    virtual void setColor(const ccColor3B& color) override;
    virtual void setOpacityModifyRGB(bool bValue) override;
    virtual bool isOpacityModifyRGB(void) override { return m_bIsOpacityModifyRGB; }

    virtual void setContentSize(const CCSize& size) override;
    virtual void visit() override;

    // No image: initWithBatchNode(NULL, zero, zero).
    virtual bool init() override;
    virtual bool initWithBatchNode(CCSpriteBatchNode* batchnode, CCRect rect, bool rotated, CCRect capInsets);
    virtual bool initWithBatchNode(CCSpriteBatchNode* batchnode, CCRect rect, CCRect capInsets);
    virtual bool initWithFile(const char* file, CCRect rect, CCRect capInsets);
    virtual bool initWithFile(const char* file, CCRect rect);
    virtual bool initWithFile(CCRect capInsets, const char* file);
    virtual bool initWithFile(const char* file);
    virtual bool initWithSpriteFrame(CCSpriteFrame* spriteFrame, CCRect capInsets);
    virtual bool initWithSpriteFrame(CCSpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const char* spriteFrameName, CCRect capInsets);
    virtual bool initWithSpriteFrameName(const char* spriteFrameName);

    // Constructed only (no image until an init or setSpriteFrame gives one).
    static CCScale9Sprite* create();
    static CCScale9Sprite* create(const char* file, CCRect rect, CCRect capInsets);
    static CCScale9Sprite* create(const char* file, CCRect rect);
    static CCScale9Sprite* create(CCRect capInsets, const char* file);
    static CCScale9Sprite* create(const char* file);
    static CCScale9Sprite* createWithSpriteFrame(CCSpriteFrame* spriteFrame, CCRect capInsets);
    static CCScale9Sprite* createWithSpriteFrame(CCSpriteFrame* spriteFrame);
    static CCScale9Sprite* createWithSpriteFrameName(const char* spriteFrameName, CCRect capInsets);
    static CCScale9Sprite* createWithSpriteFrameName(const char* spriteFrameName);

    // The same image region through a batch node of its own, other insets.
    CCScale9Sprite* resizableSpriteWithCapInsets(CCRect capInsets);

    // Rebuilds the nine pieces; false (nothing changed) without a batch node.
    virtual bool updateWithBatchNode(CCSpriteBatchNode* batchnode, CCRect rect, bool rotated, CCRect capInsets);
    // Rebuilds from the frame with zero insets; the content size becomes the
    // frame's size and the four insets 0.
    virtual void setSpriteFrame(CCSpriteFrame* spriteFrame);

    // Lays the pieces out for the content size now (visit does it when due).
    void updatePositions();
    void updateCapInset();

    // For tests and tools.
    CCSpriteBatchNode* getBatchNode() const { return m_scale9Image; }
    CCSprite* getPiece(int tag) const;
    CCRect getImageRect() const { return m_spriteRect; }
    bool isImageRotated() const { return m_bSpriteFrameRotated; }
    CCRect getEffectiveCapInsets() const { return m_capInsetsInternal; }
    bool arePositionsDirty() const { return m_positionsAreDirty; }

protected:
    CCSize m_originalSize;
    CCSize m_preferredSize;
    CCRect m_capInsets;
    float m_insetLeft;
    float m_insetTop;
    float m_insetRight;
    float m_insetBottom;
    GLubyte m_cOpacity;
    ccColor3B m_tColor;
    bool m_bSpritesGenerated;
    CCRect m_spriteRect;
    bool m_bSpriteFrameRotated;
    CCRect m_capInsetsInternal;
    bool m_positionsAreDirty;
    CCSpriteBatchNode* m_scale9Image;
    CCSprite* m_topLeft;
    CCSprite* m_top;
    CCSprite* m_topRight;
    CCSprite* m_left;
    CCSprite* m_centre;
    CCSprite* m_right;
    CCSprite* m_bottomLeft;
    CCSprite* m_bottom;
    CCSprite* m_bottomRight;
    bool m_bIsOpacityModifyRGB;

private:
    void releasePieces();
    CCSprite* makePiece(float x, float y, float w, float h, bool rotated, int z, int tag);
};

NS_CC_EXT_END

#endif
