#ifndef ENGINE2D_TEXTURE_ATLAS_H
#define ENGINE2D_TEXTURE_ATLAS_H

// A growable array of textured quads over one texture, mirrored in GL
// buffers and drawn with one indexed draw call: the batching primitive of
// sprite batch nodes, atlas nodes, tile layers and particle batches. The
// atlas keeps the order its callers give; quads in use are always at the
// front (total <= capacity).
//
// Indices are 16-bit, six per quad, so one draw names at most
// kCCQuadsPerDraw quads; an atlas with more is drawn in runs of that many
// (see CCQuadBuffers.h), still in order. An atlas holds at most
// kCCTextureAtlasMaxQuads quads, as many as the largest tile layer has
// cells; larger capacities are refused with a log line.
//
// The GL copy of the quads is brought up to date by the draws. The atlas
// keeps one interval of quads that may differ from their GL copy (every
// change widens it); a draw uploads what of the interval it draws and takes
// only that off, so the quads any later draw shows are always the ones the
// atlas holds, whatever ranges were drawn before.

#include <algorithm>

#include "CCObject.h"
#include "CCSettler.h"
#include "CCQuadBuffers.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;

enum : unsigned int {
    // 2048 x 2048: 6 x this many indices and 96 x this many bytes of quads
    // stay far inside the sizes the arithmetic here can count.
    kCCTextureAtlasMaxQuads = 2048u * 2048u,
};

class CC_DLL CCTextureAtlas : public CCObject
{
public:
    CCTextureAtlas();
    virtual ~CCTextureAtlas();

    const char* description();

    static CCTextureAtlas* create(const char* file, unsigned int capacity);
    static CCTextureAtlas* createWithTexture(CCTexture2D* texture, unsigned int capacity);
    // The texture through the texture cache; false when it does not load.
    bool initWithFile(const char* file, unsigned int capacity);
    bool initWithTexture(CCTexture2D* texture, unsigned int capacity);

    // Asserts index < capacity; the total becomes at least index + 1.
    void updateQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index);

    // ---- quads with one owner each (a batched sprite and its index)
    //
    // Every change of the quads moves the change count on (getChangeCount),
    // except the writes of an owner into its own quad below: an owner that
    // wrote its whole quad when the count was n may, while the count stays
    // n, rewrite some fields of its quad in place and rely on the others
    // being as it wrote them. Owners' indices are distinct. Counts are drawn
    // from one sequence for all atlases, so a count taken from one atlas
    // never matches another; 0 is never a count. A count nobody took is not
    // replaced by a change (no owner can hold it): atlases without owners,
    // whose quads change every frame (particles), do not use up the
    // sequence, which moves on at most once per count taken.
    unsigned int getChangeCount() const
    {
        m_bChangeCountTaken = true;
        return m_uChangeCount;
    }
    // Whether the quad at index is as its owner left it at count n. A
    // script's handle to the quads reaches the first one and writes it
    // without telling the atlas: that one is not relied upon while a handle
    // may live.
    bool isOwnQuadKept(unsigned int n, unsigned int index) const
    {
        return n == m_uChangeCount && (index != 0 || !m_pQuadsHolder);
    }
    // updateQuad by the quad's owner once the atlas is settled (see settle);
    // not counted as a change. Inline: the path of every moved batched
    // sprite.
    void updateQuadSettled(const ccV3F_C4B_T2F_Quad* quad, unsigned int index) { *ownQuadToChange(index) = *quad; }
    // The quad at index for its owner to rewrite in place, marked changed
    // with the same checks and total as updateQuadSettled (not counted).
    ccV3F_C4B_T2F_Quad* ownQuadToChange(unsigned int index)
    {
        CCAssert(index < m_uCapacity, "index >= 0 && index < m_uCapacity");
        if (index + 1 > m_uTotalQuads) {
            m_uTotalQuads = index + 1;
        }
        // A minimum and a maximum.
        m_uDirtyFrom = std::min(m_uDirtyFrom, index);
        m_uDirtyTo = std::max(m_uDirtyTo, index + 1);
        return &m_pQuads[index];
    }
    // Asserts index < capacity and index <= total; later quads move up.
    void insertQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index);
    // Moves one quad; both indexes below the total.
    void insertQuadFromIndex(unsigned int fromIndex, unsigned int newIndex);
    void removeQuadAtIndex(unsigned int index);
    void removeQuadsAtIndex(unsigned int index, unsigned int amount);
    void removeAllQuads();
    // False when the capacity passes kCCTextureAtlasMaxQuads; when memory
    // runs out it throws std::bad_alloc. The atlas stays as it was in both.
    bool resizeCapacity(unsigned int n);
    void increaseTotalQuadsWith(unsigned int amount);
    // Moves a run of amount quads from oldIndex so that it starts at newIndex.
    void moveQuadsFromIndex(unsigned int oldIndex, unsigned int amount, unsigned int newIndex);
    // Moves every quad from index to the end so that they start at newIndex;
    // the caller fixes the total and the gap.
    void moveQuadsFromIndex(unsigned int index, unsigned int newIndex);
    void fillWithEmptyQuadsFromIndex(unsigned int index, unsigned int amount);

    // One draw per block of kCCQuadsPerDraw quads the range touches.
    void drawNumberOfQuads(unsigned int n);
    void drawNumberOfQuads(unsigned int n, unsigned int start);
    void drawQuads();

    // Observer of "event_come_to_foreground": makes the GL objects anew.
    void listenBackToForeground(CCObject* obj);

    virtual unsigned int getTotalQuads()
    {
        settle();
        return m_uTotalQuads;
    }
    virtual unsigned int getCapacity() { return m_uCapacity; }
    // The count before the owner's edits kept aside are made (no settling).
    unsigned int totalQuadsAsItStands() const { return m_uTotalQuads; }
    virtual CCTexture2D* getTexture() { return m_pTexture; }
    virtual void setTexture(CCTexture2D* texture);
    // Marks every quad changed: callers write into the array directly.
    virtual ccV3F_C4B_T2F_Quad* getQuads();
    // The same array, marking only quads index .. index + amount - 1 (within
    // the capacity) changed: for callers that write just those.
    ccV3F_C4B_T2F_Quad* getQuadsToChange(unsigned int index, unsigned int amount);
    // Replaces the array pointer only (the atlas then owns it, C allocator).
    virtual void setQuads(ccV3F_C4B_T2F_Quad* quads);
    // An object that lives while the array of quads stays where it is now:
    // the atlas lets go of it when the array moves (a new capacity, a new
    // array) and when the atlas goes. Whatever keeps the array's address
    // (a script's handle to the quads) learns from its end that the address
    // is no longer good.
    CCObject* getQuadsHolder();

    // Whether a quad in use (below the total) changed since it was last
    // uploaded.
    bool isDirty() const
    {
        settle();
        return m_uDirtyFrom < std::min(m_uDirtyTo, m_uTotalQuads);
    }
    // The quads that may differ from their GL copy: from .. to - 1 (from >=
    // to when none does).
    unsigned int getDirtyFrom() const
    {
        settle();
        return m_uDirtyFrom;
    }
    unsigned int getDirtyTo() const
    {
        settle();
        return m_uDirtyTo;
    }
    GLushort* getIndices() { return m_pIndices; }

    // An atlas that a node draws from and keeps indices into (a sprite or
    // particle batch node's, an atlas node's): its count and capacity of
    // quads change through that node only (the script interface refuses
    // other changes), since the node's indices would no longer match them.
    // Each node that takes the atlas to draw from marks it and takes the
    // mark off when it lets the atlas go (another atlas, its end): an atlas
    // no node draws from any more is its maker's to change again.
    void takeNodeKeep() { ++m_uNodeKeeps; }
    void dropNodeKeep()
    {
        if (m_uNodeKeeps > 0) {
            --m_uNodeKeeps;
        }
    }
    bool isKeptByNode() const { return m_uNodeKeeps > 0; }

    // Writes the quad at an index below the count as it stands, without
    // settling first: for the owner of the quad there while its node left
    // the atlas unsettled, whose quads keep their places until it settles
    // (which moves each quad and its index together). Not counted as a
    // change. False, nothing written, past the count.
    bool updateQuadWhereItStands(ccV3F_C4B_T2F_Quad* quad, unsigned int index);

    // The node that draws from the atlas may leave it unsettled for a while
    // (holes to close in one pass): every method that reads or changes the
    // quads or their count settles it first.
    void setSettler(CCSettler* settler) { m_pSettler = settler; }
    void settle() const
    {
        if (m_pSettler) {
            m_pSettler->settle();
        }
    }

protected:
    void setupIndices();
    void mapBuffers();
    void setupVBOandVAO();
    void deleteGLObjects();
    // Quads from .. to - 1 changed (clipped to the capacity); counted.
    void markChanged(unsigned int from, unsigned int to);
    // Quads from .. to - 1 may differ from their GL copy (clipped to the
    // capacity); not counted.
    void markUnuploaded(unsigned int from, unsigned int to);
    // The change count moves on (see getChangeCount).
    void countChange();
    void markAllChanged() { markChanged(0, m_uCapacity); }
    // No quad differs: the empty interval is kept as (~0, 0), so that a
    // change widens it with a minimum and a maximum alone.
    void markAllUploaded()
    {
        m_uDirtyFrom = ~0u;
        m_uDirtyTo = 0;
    }

    GLushort* m_pIndices;
    GLuint m_uVAOname;
    GLuint m_pBuffersVBO[2]; // 0: vertex, 1: indices
    unsigned int m_uDirtyFrom;
    unsigned int m_uDirtyTo;
    unsigned int m_uChangeCount;
    mutable bool m_bChangeCountTaken;
    unsigned int m_uNodeKeeps;
    unsigned int m_uTotalQuads;
    unsigned int m_uCapacity;
    CCTexture2D* m_pTexture;
    ccV3F_C4B_T2F_Quad* m_pQuads;

private:
    // The array of quads moves or goes.
    void letGoOfQuads();
    CCObject* m_pQuadsHolder;
    CCSettler* m_pSettler;
};

NS_CC_END

#endif
