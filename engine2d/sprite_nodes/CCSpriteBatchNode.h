#ifndef ENGINE2D_SPRITE_BATCH_NODE_H
#define ENGINE2D_SPRITE_BATCH_NODE_H

// Draws any number of sprites that share one texture with one draw call.
// Every sprite added to it, and every sprite below those, is a descendant
// whose quad sits in the atlas at the sprite's atlas index. Descendants are
// kept in atlas-index order (descendant i has atlas index i), and the quads
// in drawing order: depth first, at every sprite the children of negative z
// before it and the others after it, siblings by z and order of arrival.
// Children are drawn through the atlas and never visited.
//
// The atlas holds at most kCCTextureAtlasMaxQuads quads: a sprite whose
// subtree would pass that is refused with a log line. Past kCCQuadsPerDraw
// quads the atlas is drawn in several runs, in the same order.

#include "CCNode.h"
#include "CCProtocols.h"
#include "CCTextureAtlas.h"

NS_CC_BEGIN

class CCSprite;
class CCTexture2D;

#define kDefaultSpriteBatchCapacity 29

class CC_DLL CCSpriteBatchNode : public CCNode, public CCTextureProtocol
{
public:
    CCSpriteBatchNode();
    virtual ~CCSpriteBatchNode();

    // A capacity of 0 gives the default capacity.
    static CCSpriteBatchNode* createWithTexture(CCTexture2D* tex, unsigned int capacity);
    static CCSpriteBatchNode* createWithTexture(CCTexture2D* tex);
    // The texture through the texture cache; NULL when it cannot be loaded.
    static CCSpriteBatchNode* create(const char* fileImage, unsigned int capacity);
    static CCSpriteBatchNode* create(const char* fileImage);

    // False for a null texture or an atlas that cannot be made.
    bool initWithTexture(CCTexture2D* tex, unsigned int capacity);
    bool initWithFile(const char* fileImage, unsigned int capacity);

    CCTextureAtlas* getTextureAtlas(void)
    {
        closeAtlasHoles();
        return m_pobTextureAtlas;
    }
    void setTextureAtlas(CCTextureAtlas* textureAtlas);
    CCArray* getDescendants(void)
    {
        closeAtlasHoles();
        return m_pobDescendants;
    }
    // A sprite removed from a plain batch leaves a hole: its quad stays in
    // the atlas and its place among the descendants is NULL, and the later
    // sprites keep their indices (each still names its own quad), so that
    // removing many costs one pass. This closes every hole at once (quads
    // and descendants moved down, indices lowered by the holes before
    // them). The atlas and the list of descendants call it before any read
    // or change, as do the batch's and its sprites' methods that read an
    // index; nothing reads either with a hole in it.
    bool hasAtlasHoles() const { return m_uAtlasHoles > 0; }
    void closeAtlasHoles()
    {
        if (m_uAtlasHoles > 0) {
            closeHoles();
        }
    }

    // Grows the capacity by a third; when memory runs out it throws
    // std::bad_alloc, the atlas as it was.
    void increaseAtlasCapacity();
    // Room for that many more sprites: the atlas's quads and the
    // descendants' slots (std::bad_alloc when memory runs out, nothing
    // changed but the room).
    void makeRoomFor(unsigned int sprites);
    void removeChildAtIndex(unsigned int index, bool doCleanup);
    void insertChild(CCSprite* child, unsigned int index);
    // False (nothing changed) when the sprite's subtree does not fit under
    // the quad limit.
    bool appendChild(CCSprite* sprite);
    void removeSpriteFromAtlas(CCSprite* sprite);
    unsigned int rebuildIndexInOrder(CCSprite* parent, unsigned int index);
    unsigned int highestAtlasIndexInChild(CCSprite* sprite);
    unsigned int lowestAtlasIndexInChild(CCSprite* sprite);
    unsigned int atlasIndexForChild(CCSprite* sprite, int z);
    // true asks for the sort and renumbering at the next visit; false keeps
    // a sort already asked for.
    void reorderBatch(bool reorder);
    // Some sprite of the batch is dirty: the next draw walks the sprites to
    // rewrite the quads of the dirty ones. Without it the draw walks nothing
    // and, with the atlas unchanged, uploads nothing.
    void markSpritesDirty() { m_bSpritesDirty = true; }
    bool hasDirtySprites() const { return m_bSpritesDirty; }

    // ---- CCTextureProtocol
    virtual CCTexture2D* getTexture(void);
    virtual void setTexture(CCTexture2D* texture);
    virtual void setBlendFunc(ccBlendFunc blendFunc);
    virtual ccBlendFunc getBlendFunc(void);

    virtual void visit(void);
    virtual void addChild(CCNode* child);
    virtual void addChild(CCNode* child, int zOrder);
    virtual void addChild(CCNode* child, int zOrder, int tag);
    // Every node of the child's subtree must be a sprite on this texture.
    virtual const char* childRefusal(CCNode* child);
    virtual void reorderChild(CCNode* child, int zOrder);
    virtual void removeChild(CCNode* child, bool cleanup);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void sortAllChildren();
    virtual void draw(void);

    // ---- quad-level operations for subclasses that manage their own quads
    // The sprite's quad goes in at index; the sprite is neither a child nor
    // a descendant.
    CCSpriteBatchNode* addQuadFromSprite(CCSprite* sprite, unsigned int index);
    // The sprite's quad is already in the atlas at z.
    CCSpriteBatchNode* addSpriteWithoutQuad(CCSprite* child, unsigned int z, int aTag);

protected:
    void updateAtlasIndex(CCSprite* sprite, int* curIndex);
    void swap(int oldIndex, int newIndex);
    void updateBlendFunc();
    // Adds the sprite and its subtree at the end, without the limit check.
    void appendSprite(CCSprite* sprite);
    // Whether the quads of the sprite's subtree fit under the limit.
    bool hasRoomFor(CCSprite* sprite);

    CCTextureAtlas* m_pobTextureAtlas;
    ccBlendFunc m_blendFunc;
    CCArray* m_pobDescendants;
    bool m_bSpritesDirty;

    // A subclass that keeps changes of its atlas to make in one pass (a
    // tile layer's edits) leaves the atlas unsettled: settleAtlas runs,
    // once, before anything reads or changes the atlas or the list of
    // descendants (as closeAtlasHoles does for the holes of a plain batch).
    void leaveAtlasUnsettled();
    // The holes closed (a plain batch's); subclasses that leave the atlas
    // unsettled make their changes.
    virtual void settleAtlas();

private:
    // Takes the settlers off, then settles.
    void closeHoles();
    // Takes the sprite's quad and place out at once, the later ones moved.
    void removeSpriteFromClosedAtlas(CCSprite* sprite);
    class HoleCloser : public CCSettler
    {
    public:
        explicit HoleCloser(CCSpriteBatchNode* batch) : m_pBatch(batch) {}
        virtual void settle() { m_pBatch->closeAtlasHoles(); }

    private:
        CCSpriteBatchNode* m_pBatch;
    };
    HoleCloser m_holeCloser;
    // Holes left by removed sprites, and the lowest one's index. While there
    // are any, the atlas holds exactly one quad per place of the descendants.
    unsigned int m_uAtlasHoles;
    unsigned int m_uFirstHole;
};

// NULL when every node of the subtree below and including `node` is a
// sprite on `texture` (what a batch draws), else the assertion text that
// adding it to a batch would stop on.
const char* ccBatchSubtreeRefusal(CCNode* node, CCTexture2D* texture);

NS_CC_END

#endif
