#ifndef ENGINE2D_SPRITE_H
#define ENGINE2D_SPRITE_H

// The textured rectangle of the scene graph: a node that shows a rectangle
// of a texture, possibly rotated in the texture (sheets pack some pictures
// turned by 90 degrees), trimmed (the shown rectangle sits at an offset
// inside a larger untrimmed size), flipped, tinted and faded.
//
// A sprite draws itself with one triangle strip, or, while it is a
// descendant of a CCSpriteBatchNode, writes its quad into the batch node's
// atlas (when dirty) and never draws itself.

#include "CCNode.h"
#include "CCProtocols.h"
#include "CCTouchDelegateProtocol.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCSpriteBatchNode;
class CCSpriteFrame;
class CCTexture2D;
class CCTextureAtlas;

// Atlas index of a sprite that is not in a batch node.
#define CCSpriteIndexNotInitialized 0xffffffff

class CC_DLL alignas(64) CCSprite : public CCNode, public CCTextureProtocol, public CCRGBAProtocol, public CCTouchDelegate
{
public:
    CCSprite(void);
    virtual ~CCSprite(void);

    // ---- creation: autoreleased, or NULL when the init fails
    static CCSprite* create();
    static CCSprite* create(const char* pszFileName);
    static CCSprite* create(const char* pszFileName, const CCRect& rect);
    static CCSprite* createWithTexture(CCTexture2D* pTexture);
    static CCSprite* createWithTexture(CCTexture2D* pTexture, const CCRect& rect);
    static CCSprite* createWithSpriteFrame(CCSpriteFrame* pSpriteFrame);
    static CCSprite* createWithSpriteFrameName(const char* pszSpriteFrameName);

    // ---- inits
    virtual bool init(void);
    // The whole texture; fails on a null texture.
    virtual bool initWithTexture(CCTexture2D* pTexture);
    virtual bool initWithTexture(CCTexture2D* pTexture, const CCRect& rect);
    // The designated init; a null texture makes a sprite without texture.
    virtual bool initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated);
    virtual bool initWithSpriteFrame(CCSpriteFrame* pSpriteFrame);
    virtual bool initWithSpriteFrameName(const char* pszSpriteFrameName);
    virtual bool initWithFile(const char* pszFilename);
    virtual bool initWithFile(const char* pszFilename, const CCRect& rect);

    // ---- node overrides
    virtual void setVertexZ(float fVertexZ);
    virtual void setRotation(float fRotation);
    virtual void setScaleX(float fScaleX);
    virtual void setScaleY(float fScaleY);
    virtual void setScale(float fScale);
    virtual void setPosition(const CCPoint& pos);
    virtual void setSkewX(float sx);
    virtual void setSkewY(float sy);
    virtual void setVisible(bool bVisible);
    virtual void setAnchorPoint(const CCPoint& anchor);
    // The children sit relative to the content's corner: a batched sprite
    // whose size changes places its subtree again.
    virtual void setContentSize(const CCSize& size);
    // Asserts that the sprite is not batched.
    virtual void ignoreAnchorPointForPosition(bool value);
    // Register with and leave the touch dispatcher while touch is enabled.
    virtual void onEnter(void);
    virtual void onExit(void);
    // Also lets go of the fade channel's node.
    virtual void cleanup(void);
    virtual void addChild(CCNode* pChild);
    virtual void addChild(CCNode* pChild, int zOrder);
    virtual void addChild(CCNode* pChild, int zOrder, int tag);
    // In a batch, a child's whole subtree must be sprites on the batch's texture.
    virtual const char* childRefusal(CCNode* pChild);
    virtual void removeChild(CCNode* pChild, bool bCleanup);
    virtual void removeAllChildrenWithCleanup(bool bCleanup);
    virtual void reorderChild(CCNode* pChild, int zOrder);
    virtual void sortAllChildren();
    virtual void draw(void);
    // Batched only: rewrites the quad in the atlas when dirty, then passes the
    // call to the children.
    virtual void updateTransform(void);

    // ---- CCRGBAProtocol
    virtual GLubyte getOpacity(void) { return m_nOpacity; }
    virtual void setOpacity(GLubyte opacity);
    virtual const ccColor3B& getColor(void);
    virtual void setColor(const ccColor3B& color3);
    virtual void setOpacityModifyRGB(bool bValue);
    virtual bool isOpacityModifyRGB(void);

    // ---- CCTextureProtocol
    virtual void setTexture(CCTexture2D* texture);
    virtual CCTexture2D* getTexture(void);
    virtual void setBlendFunc(ccBlendFunc blendFunc) { m_sBlendFunc = blendFunc; }
    virtual ccBlendFunc getBlendFunc(void) { return m_sBlendFunc; }

    // ---- texture rectangle and frames
    virtual void setTextureRect(const CCRect& rect);
    virtual void setTextureRect(const CCRect& rect, bool rotated, const CCSize& untrimmedSize);
    virtual void setVertexRect(const CCRect& rect);
    virtual void setDisplayFrame(CCSpriteFrame* pNewFrame);
    virtual bool isFrameDisplayed(CCSpriteFrame* pFrame);
    // A new autoreleased frame describing what the sprite shows now.
    virtual CCSpriteFrame* displayFrame(void);
    // Frame frameIndex of the named animation of the animation cache.
    virtual void setDisplayFrameWithAnimationName(const char* animationName, int frameIndex);

    void setFlipX(bool bFlipX);
    bool isFlipX(void) { return m_bFlipX; }
    void setFlipY(bool bFlipY);
    bool isFlipY(void) { return m_bFlipY; }

    // Writes the displayed colour and opacity into the quad (and the atlas).
    void updateColor(void);
    // Not batched only: the blend function for the texture's alpha.
    void updateBlendFunc(void);

    // ---- batch mode
    virtual CCSpriteBatchNode* getBatchNode(void) { return m_pobBatchNode; }
    virtual void setBatchNode(CCSpriteBatchNode* pobSpriteBatchNode);
    CCTextureAtlas* getTextureAtlas(void) { return m_pobTextureAtlas; }
    void setTextureAtlas(CCTextureAtlas* pobTextureAtlas)
    {
        m_pobTextureAtlas = pobTextureAtlas;
        m_uAtlasQuadCount = 0;
    }
    // The batch closes the holes of removed sprites before an index is read
    // or set, so every batched sprite's index names its quad in order.
    unsigned int getAtlasIndex(void);
    void setAtlasIndex(unsigned int uAtlasIndex);
    // Asks the processor for the cache lines that updateTransform reads (a
    // hint; nothing changes): for a batch node's walk over its sprites.
    void prefetchPlacement(void) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(this);
        __builtin_prefetch(&m_sTransform.ty);
        __builtin_prefetch(&m_obAnchorPointInPoints.y);
        __builtin_prefetch(&m_obRect.size.width);
        __builtin_prefetch(&m_transformToBatch.ty);
#endif
    }
    // The quad this batched sprite has in its batch's atlas once placed as
    // a child of the batch node (corners by its own transform; at 0 when
    // hidden), made without writing it there: for a batch node that keeps
    // quads of its own making (a tile layer's cells).
    void placedQuad(ccV3F_C4B_T2F_Quad* quad);
    // The field as it stands, holes or not: for the batch node's own work.
    unsigned int atlasIndexAsItStands() const { return m_uAtlasIndex; }
    virtual bool isDirty(void) { return m_bDirty; }
    // A dirty batched sprite also tells its batch node, which walks its
    // sprites at the next draw only when one of them asked for it. Cleared,
    // the mark of a batched sprite that waits for its place places it now
    // (its quad where a fresh batch would put it; its children keep their
    // marks).
    virtual void setDirty(bool bDirty);
    virtual void setDirtyRecursively(bool bValue);
    virtual void setReorderChildDirtyRecursively(void);
    bool isReorderChildDirty(void) const { return m_bReorderChildDirty; }

    const ccV3F_C4B_T2F_Quad& getQuad(void)
    {
        ownCorners();
        return m_sQuad;
    }
    const CCRect& getTextureRect(void) { return m_obRect; }
    bool isTextureRectRotated(void) { return m_bRectRotated; }
    const CCPoint& getOffsetPosition(void) { return m_obOffsetPosition; }

    // ---- script click handler (the handler id is owned by the sprite)
    //
    // While touch is enabled and the sprite runs, it is a targeted touch
    // delegate at its touch priority that claims touches inside itself
    // without swallowing them. A touch that begins inside the visible sprite
    // (with every ancestor visible and a handler set) and ends inside it,
    // having moved less than the tolerance along each axis, is a click: the
    // handler is called with no arguments.
    //
    // Releases the previous handler first.
    void registerScriptClickHandler(int nHandler);
    void unregisterScriptClickHandler(void);
    // The handler's result; 0 without a handler.
    int executeScriptClickHandler(void);
    int getScriptClickHandler(void) { return m_nScriptClickHandler; }
    bool isTouchEnabled(void) { return m_bTouchEnabled; }
    void setTouchEnabled(bool bValue);
    // The click tolerance, in points.
    float getTouchSA(void) { return m_fTouchSA; }
    void setTouchSA(float fTouchSA) { m_fTouchSA = fTouchSA; }
    int getTouchPriority(void) { return m_nTouchPriority; }
    // Re-registers at once when touch is enabled.
    void setTouchPriority(int nPriority);
    // Whether the touch lies in the content rectangle, in node space.
    bool touchInRect(CCTouch* pTouch);

    // ---- CCTouchDelegate (targeted)
    virtual bool ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent);
    virtual void ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent);
    virtual void ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent);
    virtual void ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent);

    // ---- fade channel: a trail of after-images
    //
    // Every interval seconds (while the sprite runs) a copy of what the
    // sprite shows is dropped: at this sprite's position in its parent, or,
    // with a fade node, at the parent's position in the fade node. Each copy
    // fades out over the duration and then removes itself. Opening it again
    // replaces the interval and the stored values. The fade node is held
    // (retained) while the channel is open.
    void openFadeChannel(float interval, float duration, CCNode* node);
    void closeFadeChannel(void);
    // The scheduled step (dt is not used).
    void createFadeSprite(float dt);
    // The end of an after-image's fade: it leaves its parent.
    void deleteFadeSprite(CCNode* node);
    CCNode* getFadeNode(void) { return m_pFadeNode; }

protected:
    virtual void setTextureCoords(CCRect rect);
    // The dirty mark of a batched sprite after a transform setter. The test
    // is inline: a moved sprite that is already marked, or not batched,
    // costs no call.
    void markTransformDirty(void)
    {
        if (m_pobBatchNode && !m_bRecursiveDirty) {
            markTransformDirtyInBatch();
        }
    }
    void markTransformDirtyInBatch(void);
    // Corner positions from the offset position and rect size (z 0).
    void updateQuadVertices(void);
    // A batched sprite that moves writes the corners of its quad only into
    // the atlas, where they are drawn from, while the rest of the atlas's
    // quad is as the sprite last wrote it there (m_uAtlasQuadCount).
    // m_sQuad's corners are then made from what they were computed from
    // when something reads them (getQuad, the whole quad written to the
    // atlas) or before any of that changes. A sprite that draws itself
    // always has its corners in m_sQuad.
    void copyCornersFromTransform(void);
    // m_sQuad's corners as last placed, made if they are not yet.
    void ownCorners(void)
    {
        if (m_bCornersInAtlasOnly) {
            copyCornersFromTransform();
        }
    }
    // The corners from m_transformToBatch, the offset, the rect and the
    // depth into q.
    void placeCorners(ccV3F_C4B_T2F_Quad& q) const;
    // m_sQuad's colours or texture coordinates changed: the next write into
    // the atlas writes the whole quad.
    void quadLookChanged(void) { m_uAtlasQuadCount = 0; }
    // The whole quad into the batch's atlas (settled) at the index, the
    // count taken.
    void writeWholeQuadToAtlas(CCTextureAtlas* atlas);
    // updateTransform's work on a dirty sprite in any case: holes to close
    // first, hidden, a child of another sprite.
    void placeInBatch(void);
    // The parent sprites of the batch still waiting for their places (from
    // `parent` up) placed, the highest first.
    void placeDirtyParents(CCSprite* parent);
    void updateChildTransforms(void);

    // What a frame reads and writes for a batched sprite it moves comes
    // first, after the node's own (see CCNode), in one run: the rect's size
    // (the last member of the rect), the offset position, the batch, the
    // dirty marks, the index, the atlas's change count and the transform.
    // The sprite starts on a cache line and this run on the tenth: a moved
    // sprite's setter writes in the first of its two lines, its placement
    // reads and writes those two and the node's first three. The quad is
    // not among them (copyCornersFromTransform), nor is the atlas, which the
    // placement takes from the batch node, one line for all its sprites.
    CCRect m_obRect;
    CCPoint m_obOffsetPosition;
    CCSpriteBatchNode* m_pobBatchNode;    // not retained
    bool m_bDirty;
    bool m_bRecursiveDirty;
    bool m_bHasChildren;
    bool m_bShouldBeHidden;
    unsigned int m_uAtlasIndex;
    // The atlas's change count when this sprite last wrote its whole quad
    // there at m_uAtlasIndex; 0 when the next write must be whole.
    unsigned int m_uAtlasQuadCount;
    // m_sQuad's corners are not written yet (copyCornersFromTransform).
    bool m_bCornersInAtlasOnly;
    CCAffineTransform m_transformToBatch;
    // A self-drawn sprite hands this quad to GL as a client-side vertex
    // array: what follows it stays plain data (the driver has been seen to
    // write past the quad's end while it draws from it).
    ccV3F_C4B_T2F_Quad m_sQuad;
    // Read when the sprite draws itself.
    CCTexture2D* m_pobTexture;            // retained
    ccBlendFunc m_sBlendFunc;
    // The rest.
    GLubyte m_nOpacity;
    ccColor3B m_sColor;                   // displayed colour
    ccColor3B m_sColorUnmodified;         // base colour
    bool m_bOpacityModifyRGB;
    bool m_bRectRotated;
    bool m_bFlipX;
    bool m_bFlipY;
    CCPoint m_obUnflippedOffsetPositionFromCenter;
    bool m_bTouchEnabled;
    int m_nScriptClickHandler;
    CCPoint m_obTouchBeginLocation;
    CCPoint m_obTouchEndLocation;
    float m_fFadeDuration;
    float m_fTouchSA;
    int m_nTouchPriority;
    CCNode* m_pFadeNode;                  // retained while the channel is open
    // The batch node's atlas while batched (placements take it from the
    // batch node); last, so that the quad and what follows it keep their
    // places.
    CCTextureAtlas* m_pobTextureAtlas;    // not retained
};

NS_CC_END

#endif
