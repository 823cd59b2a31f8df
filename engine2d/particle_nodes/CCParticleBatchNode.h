#ifndef ENGINE2D_PARTICLE_BATCH_NODE_H
#define ENGINE2D_PARTICLE_BATCH_NODE_H

// Draws the particles of several quad systems that share one texture and one
// blend function with one draw call. Every child is a particle system whose
// quads form a contiguous slice of the batch's atlas, at the system's atlas
// index. Packed, child i's slice starts at the sum of the total particles of
// children 0..i-1, children being kept in ascending z order, insertion order
// among equals. A system added before others or removed from among them
// leaves the slices unpacked (its slice goes at the end, or leaves a hole):
// the next draw, or the next reader of the atlas or of an atlas index, packs
// them once, so that filling or emptying a batch in any z order costs time
// linear in the quads, not a move of the later slices per system. Children are never
// visited; the batch draws the slices of its visible children (a hidden
// system is not drawn, as it is not when it draws itself).
//
// The atlas holds at most kCCTextureAtlasMaxQuads quads: a child whose slice
// would pass that is refused with a log line. Past kCCQuadsPerDraw quads the
// atlas is drawn in several runs, in the same order.

#include <vector>

#include "CCNode.h"
#include "CCProtocols.h"

NS_CC_BEGIN

class CCParticleSystem;
class CCTexture2D;
class CCTextureAtlas;

#define kCCParticleDefaultCapacity 500

class CC_DLL CCParticleBatchNode : public CCNode, public CCTextureProtocol
{
public:
    CCParticleBatchNode();
    virtual ~CCParticleBatchNode();

    static CCParticleBatchNode* createWithTexture(CCTexture2D* tex,
                                                  unsigned int capacity = kCCParticleDefaultCapacity);
    // The texture through the texture cache; NULL when it cannot be loaded.
    static CCParticleBatchNode* create(const char* fileImage, unsigned int capacity = kCCParticleDefaultCapacity);

    // False when the atlas cannot be made (capacity past the quad limit).
    bool initWithTexture(CCTexture2D* tex, unsigned int capacity);
    bool initWithFile(const char* fileImage, unsigned int capacity);

    virtual void addChild(CCNode* child);
    virtual void addChild(CCNode* child, int zOrder);
    // Asserts a particle system without a parent, with the batch's texture
    // and (once the batch has children) its blend function. The first child
    // gives the batch its blend function.
    virtual void addChild(CCNode* child, int zOrder, int tag);
    virtual const char* childRefusal(CCNode* child);
    // Makes room for the system's slice at index; false (nothing changed)
    // when the atlas cannot grow.
    bool insertChild(CCParticleSystem* system, unsigned int index);
    // The child draws on its own again afterwards. Null does nothing.
    virtual void removeChild(CCNode* child, bool cleanup);
    // The child takes its place among the others by its new z when the
    // order is next read (getChildren, a draw, an addition): after every
    // child of a lower or equal z.
    virtual void reorderChild(CCNode* child, int zOrder);
    // In order: the moves made since the last read are settled first.
    virtual CCArray* getChildren(void);
    void removeChildAtIndex(unsigned int index, bool doCleanup);
    virtual void removeAllChildrenWithCleanup(bool doCleanup);
    // Puts every corner of atlas quad index at the origin; indexes past the
    // atlas capacity are ignored.
    void disableParticle(unsigned int particleIndex);
    // A child lowered its total from oldTotal: its slice keeps its first
    // quads (all disabled, for its update to rewrite), the rest leave the
    // atlas and the later slices move down.
    void childSliceShrunk(CCParticleSystem* child, unsigned int oldTotal);

    virtual void draw(void);
    virtual void visit(void);

    // ---- CCTextureProtocol
    virtual CCTexture2D* getTexture(void);
    virtual void setTexture(CCTexture2D* texture);
    virtual void setBlendFunc(ccBlendFunc blendFunc);
    virtual ccBlendFunc getBlendFunc(void);

    // Not retained or released here. The slices are packed first.
    virtual CCTextureAtlas* getTextureAtlas()
    {
        packSlices();
        return m_pTextureAtlas;
    }
    // The atlas as it stands, slices packed or not (each child's slice is at
    // its atlas index either way): for writing a child's own slice.
    CCTextureAtlas* atlasAsItStands() { return m_pTextureAtlas; }
    // Moves the slices into children order, from the start of the atlas,
    // the rest of the atlas empty; nothing when they are in order.
    void packSlices();
    // Replaces the atlas pointer (neither retained nor released); the mark
    // of a node drawing from it moves along.
    virtual void setTextureAtlas(CCTextureAtlas* atlas);

private:
    void drawVisibleSlices();
    void updateAllAtlasIndexes();
    bool increaseAtlasCapacityTo(unsigned int quantity);
    unsigned int searchNewPositionInChildrenForZ(int z);
    unsigned int addChildHelper(CCParticleSystem* child, int z, int aTag);

    // Room at the end of the atlas for a slice of tp quads at its end (the
    // atlas grows by a third at least); false when it cannot grow.
    bool roomAtEnd(unsigned int tp);

    CCTextureAtlas* m_pTextureAtlas;
    ccBlendFunc m_tBlendFunc;
    // The slices are not in children order, or leave holes.
    bool m_bSlicesUnpacked;
    // The systems given a new z since the children were last put in order,
    // once per move (each retained, so that one removed meanwhile is still
    // there to read); settleOrder sorts them in. Their room, and that of
    // the sort, is made as they move.
    std::vector<CCParticleSystem*> m_moved;
    std::vector<CCParticleSystem*> m_sortRoom;
    // The children array's settler while moves are noted: an array a script
    // took before the moves (getChildren) reads them in place, as every
    // method of the array settles it first. It closes the holes of removed
    // children too.
    struct OrderSettler final : public CCSettler
    {
        CCParticleBatchNode* batch;
        virtual void settle() { batch->settleOrder(); }
    };
    OrderSettler m_orderSettler;
    // Puts the moved children in their places: after every child of a
    // lower or equal z that did not move, the moved ones of one z in the
    // order they moved (as moving each at once would). Never allocates.
    void settleOrder();
};

NS_CC_END

#endif
