/*
 * Draws an image at any size by cutting it into nine sprites that share one batch node: the
 * corners keep their size, the edges stretch one way and the centre both ways. Every init that has
 * an image ends in updateWithBatchNode, which drops the old pieces, works out the centre rect and
 * cuts the texture around it. Changes of insets or frame run that same rebuild, while a change of
 * size only sets a dirty flag that visit turns into a new layout before drawing. Opacity and
 * colour are stored here as well as on the pieces, so that a rebuild can put them back.
 */
#include "CCScale9Sprite.h"

#include "CCNodeDepth.h"
#include "CCStructuralHold.h"

#include <algorithm>

#include "CCCommon.h"
#include "CCObjectHold.h"
#include "CCPointExtension.h"
#include "CCRGBAChildren.h"
#include "CCSpriteFrameCache.h"
#include "CCTexture2D.h"

NS_CC_EXT_BEGIN

namespace {

// z order of each piece in the batch node, by tag.
const int kPieceZ[9] = {0, 1, 1, 1, 1, 2, 2, 2, 2};

// CCRectZero stands for "not given": as an image rect it means the whole texture, as cap insets it
// means an even split into thirds.
bool isZero(const CCRect& r)
{
    return r.equals(CCRectZero);
}

} // namespace

CCScale9Sprite::CCScale9Sprite()
    : m_insetLeft(0)
    , m_insetTop(0)
    , m_insetRight(0)
    , m_insetBottom(0)
    // The pieces start opaque and white; the stored values match them so that
    // carrying the stored values over to rebuilt pieces changes nothing.
    , m_cOpacity(255)
    , m_tColor(ccWHITE)
    , m_bSpritesGenerated(false)
    , m_bSpriteFrameRotated(false)
    , m_positionsAreDirty(false)
    , m_scale9Image(NULL)
    , m_topLeft(NULL)
    , m_top(NULL)
    , m_topRight(NULL)
    , m_left(NULL)
    , m_centre(NULL)
    , m_right(NULL)
    , m_bottomLeft(NULL)
    , m_bottom(NULL)
    , m_bottomRight(NULL)
    , m_bIsOpacityModifyRGB(false)
{
}

CCScale9Sprite::~CCScale9Sprite()
{
    releasePieces();
    ccReleaseHeld(this, m_scale9Image);
}

// Each piece has two references, the hold taken in makePiece and the batch node's own as parent.
// This ends only the first, so a rebuild also has to empty the batch node to get rid of the old
// pieces.
void CCScale9Sprite::releasePieces()
{
    ccReleaseHeld(this, m_topLeft);
    ccReleaseHeld(this, m_top);
    ccReleaseHeld(this, m_topRight);
    ccReleaseHeld(this, m_left);
    ccReleaseHeld(this, m_centre);
    ccReleaseHeld(this, m_right);
    ccReleaseHeld(this, m_bottomLeft);
    ccReleaseHeld(this, m_bottom);
    ccReleaseHeld(this, m_bottomRight);
}

// NULL for an unknown tag, and for a valid one as long as no pieces have been built.
CCSprite* CCScale9Sprite::getPiece(int tag) const
{
    switch (tag) {
    case kPieceCentre: return m_centre;
    case kPieceTop: return m_top;
    case kPieceLeft: return m_left;
    case kPieceRight: return m_right;
    case kPieceBottom: return m_bottom;
    case kPieceTopRight: return m_topRight;
    case kPieceTopLeft: return m_topLeft;
    case kPieceBottomRight: return m_bottomRight;
    case kPieceBottomLeft: return m_bottomLeft;
    default: return NULL;
    }
}

// ---- creation

bool CCScale9Sprite::init()
{
    return initWithBatchNode(NULL, CCRectZero, CCRectZero);
}

// Without a batch node this still succeeds and gives an empty sprite, which is what init relies
// on. With one, the result is that of the rebuild.
bool CCScale9Sprite::initWithBatchNode(CCSpriteBatchNode* batchnode, CCRect rect, CCRect capInsets)
{
    return initWithBatchNode(batchnode, rect, false, capInsets);
}

bool CCScale9Sprite::initWithBatchNode(CCSpriteBatchNode* batchnode, CCRect rect, bool rotated, CCRect capInsets)
{
    // The old pieces and batch node may hold this sprite's last reference.
    CCObjectHold hold(this);
    bool built = true;
    if (batchnode) {
        built = updateWithBatchNode(batchnode, rect, rotated, capInsets);
        setAnchorPoint(ccp(0.5f, 0.5f));
    }
    m_positionsAreDirty = true;
    return built;
}

bool CCScale9Sprite::initWithFile(const char* file, CCRect rect, CCRect capInsets)
{
    if (!file) {
        CCLog("CCScale9Sprite: no image file given");
        return false;
    }
    // The capacity of 9 is one quad for each piece, so the batch's atlas need not grow while the
    // pieces are added.
    CCSpriteBatchNode* batch = CCSpriteBatchNode::create(file, 9);
    if (!batch) {
        CCLog("CCScale9Sprite: cannot load the image \"%s\"", file);
        return false;
    }
    return initWithBatchNode(batch, rect, capInsets);
}

bool CCScale9Sprite::initWithFile(const char* file, CCRect rect)
{
    return initWithFile(file, rect, CCRectZero);
}

// The arguments are swapped because a CCRect after the file name already means the image rect in
// the overload above; the order alone tells the two apart.
bool CCScale9Sprite::initWithFile(CCRect capInsets, const char* file)
{
    return initWithFile(file, CCRectZero, capInsets);
}

bool CCScale9Sprite::initWithFile(const char* file)
{
    return initWithFile(file, CCRectZero);
}

bool CCScale9Sprite::initWithSpriteFrame(CCSpriteFrame* spriteFrame, CCRect capInsets)
{
    CCTexture2D* texture = spriteFrame ? spriteFrame->getTexture() : NULL;
    if (!texture) {
        CCLog("CCScale9Sprite: the sprite frame has no texture");
        return false;
    }
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(texture, 9);
    if (!batch) {
        return false;
    }
    // The frame's rect and rotation go along together, since the rebuild cuts a rotated frame
    // along swapped texture axes.
    return initWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), capInsets);
}

bool CCScale9Sprite::initWithSpriteFrame(CCSpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, CCRectZero);
}

bool CCScale9Sprite::initWithSpriteFrameName(const char* spriteFrameName, CCRect capInsets)
{
    CCSpriteFrame* frame =
        spriteFrameName ? CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(spriteFrameName) : NULL;
    if (!frame) {
        CCLog("CCScale9Sprite: no sprite frame named \"%s\"", spriteFrameName ? spriteFrameName : "");
        return false;
    }
    return initWithSpriteFrame(frame, capInsets);
}

bool CCScale9Sprite::initWithSpriteFrameName(const char* spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, CCRectZero);
}

namespace {

// Shared by the factories below that can fail: init runs before autorelease, so a sprite that
// fails can be deleted at once without the pool releasing it a second time.
template <typename F> CCScale9Sprite* makeSprite(F init)
{
    CCScale9Sprite* pRet = new CCScale9Sprite();
    if (init(pRet)) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

} // namespace

CCScale9Sprite* CCScale9Sprite::create()
{
    CCScale9Sprite* pRet = new CCScale9Sprite();
    pRet->autorelease();
    return pRet;
}

CCScale9Sprite* CCScale9Sprite::create(const char* file, CCRect rect, CCRect capInsets)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

CCScale9Sprite* CCScale9Sprite::create(const char* file, CCRect rect)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithFile(file, rect); });
}

CCScale9Sprite* CCScale9Sprite::create(CCRect capInsets, const char* file)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

CCScale9Sprite* CCScale9Sprite::create(const char* file)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithFile(file); });
}

CCScale9Sprite* CCScale9Sprite::createWithSpriteFrame(CCSpriteFrame* spriteFrame, CCRect capInsets)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame, capInsets); });
}

CCScale9Sprite* CCScale9Sprite::createWithSpriteFrame(CCSpriteFrame* spriteFrame)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

CCScale9Sprite* CCScale9Sprite::createWithSpriteFrameName(const char* spriteFrameName, CCRect capInsets)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName, capInsets); });
}

CCScale9Sprite* CCScale9Sprite::createWithSpriteFrameName(const char* spriteFrameName)
{
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName); });
}

CCScale9Sprite* CCScale9Sprite::resizableSpriteWithCapInsets(CCRect capInsets)
{
    if (!m_scale9Image || !m_scale9Image->getTexture()) {
        return NULL;
    }
    // The copy needs a batch node of its own, because a node has only one parent and the present
    // one is a child of this sprite. The texture itself is shared.
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(m_scale9Image->getTexture(), 9);
    if (!batch) {
        return NULL;
    }
    // Rect and rotation are handed on as stored, so the copy cuts the same part of the texture and
    // differs only in its insets. Size, opacity and colour are not carried over.
    CCRect rect = m_spriteRect;
    bool rotated = m_bSpriteFrameRotated;
    return makeSprite([&](CCScale9Sprite* s) { return s->initWithBatchNode(batch, rect, rotated, capInsets); });
}

// ---- the rebuild

CCSprite* CCScale9Sprite::makePiece(float x, float y, float w, float h, bool rotated, int z, int tag)
{
    // Insets reaching outside the image give negative extents: such a piece
    // shows nothing rather than a mirrored strip of the texture.
    CCRect r(x, y, std::max(0.0f, w), std::max(0.0f, h));
    CCSprite* piece = new CCSprite();
    piece->initWithTexture(m_scale9Image->getTexture(), r, rotated);
    // The parent's reference comes on top of the one from new, so the member pointer stays valid
    // even if the piece is taken out of the batch node.
    m_scale9Image->addChild(piece, z, tag);
    // The reference of new is this sprite's hold.
    ccTakeHold(this, piece);
    return piece;
}

bool CCScale9Sprite::updateWithBatchNode(CCSpriteBatchNode* batchnode, CCRect rect, bool rotated, CCRect capInsets)
{
    if (!batchnode || !batchnode->getTexture()) {
        CCLog("CCScale9Sprite: no batch node to build the pieces from");
        return false;
    }
    // The batch node and its pieces go two levels below this sprite: at the
    // depth limit nothing is rebuilt, and the sprite keeps what it shows.
    if (const char* why = ccDepthRefusalBelow(this, 1)) {
        CCLog("CCScale9Sprite: %s; the pieces are not rebuilt", why);
        return false;
    }
    // The old children and the old batch node may hold this sprite's last
    // reference (a script's user object on one of them).
    CCObjectHold hold(this);
    // Read before the old children leave, since their exit handlers can run other code; the values
    // go onto the new pieces at the end.
    GLubyte opacity = m_cOpacity;
    ccColor3B color = m_tColor;

    // The batch node may be held only by this sprite (as its child).
    batchnode->retain();
    removeAllChildrenWithCleanup(true);
    releasePieces();
    ccSetHeld(this, m_scale9Image, batchnode);
    batchnode->release();
    // setCapInsets passes in the batch node already in use, which still contains the previous nine
    // pieces. Without this they would be drawn along with the new ones.
    m_scale9Image->removeAllChildrenWithCleanup(true);

    // m_capInsets keeps what the caller asked for, while m_capInsetsInternal further down holds
    // the centre rect really used, which differs when the request was zero.
    m_capInsets = capInsets;
    if (isZero(rect)) {
        CCSize textureSize = m_scale9Image->getTexture()->getContentSize();
        rect = CCRectMake(0, 0, textureSize.width, textureSize.height);
    }
    m_spriteRect = rect;
    m_bSpriteFrameRotated = rotated;
    // The preferred size starts again from the image size on every rebuild, and so does the
    // content size below. A caller that wants to keep its size must save and restore it, as
    // setCapInsets does.
    m_originalSize = rect.size;
    m_preferredSize = m_originalSize;

    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // Cap insets are the centre rect in texture coordinates, not distances from the edges. With
    // the image at x = 10, a centre starting at x = 40 leaves a left column 30 wide.
    m_capInsetsInternal = capInsets;
    if (isZero(capInsets)) {
        // A rect a script made negative through its fields has no middle
        // third: its centre is empty.
        const float tw = std::max(0.0f, w / 3), th = std::max(0.0f, h / 3);
        // For a 90 x 60 image at (10, 20) the centre is (40, 40, 30, 20). When rotated, the
        // image's height runs along the texture's x, so the offsets swap and the centre is (30,
        // 50, 30, 20); its size is still given unrotated.
        m_capInsetsInternal = rotated ? CCRectMake(x + h / 3, y + w / 3, tw, th)
                                      : CCRectMake(x + w / 3, y + h / 3, tw, th);
    }
    const float cx = m_capInsetsInternal.origin.x, cy = m_capInsetsInternal.origin.y;
    const float cw = m_capInsetsInternal.size.width, ch = m_capInsetsInternal.size.height;

    // Texture y grows downwards, so the top row starts at y and the bottom row at cy + ch. With
    // the image (10, 20, 90, 60) and the centre (40, 40, 30, 20), the top is (40, 20, 30, 20), the
    // bottom (40, 60, 30, 20) and the right (70, 40, 30, 20).
    if (!rotated) {
        m_centre = makePiece(cx, cy, cw, ch, false, kPieceZ[kPieceCentre], kPieceCentre);
        m_top = makePiece(cx, y, cw, cy - y, false, kPieceZ[kPieceTop], kPieceTop);
        m_bottom = makePiece(cx, cy + ch, cw, h - (cy - y) - ch, false, kPieceZ[kPieceBottom],
                             kPieceBottom);
        m_left = makePiece(x, cy, cx - x, ch, false, kPieceZ[kPieceLeft], kPieceLeft);
        m_right = makePiece(cx + cw, cy, w - (cx - x) - cw, ch, false, kPieceZ[kPieceRight],
                            kPieceRight);
        m_topLeft = makePiece(x, y, cx - x, cy - y, false, kPieceZ[kPieceTopLeft], kPieceTopLeft);
        m_topRight = makePiece(cx + cw, y, w - (cx - x) - cw, cy - y, false, kPieceZ[kPieceTopRight],
                               kPieceTopRight);
        m_bottomLeft = makePiece(x, cy + ch, cx - x, h - (cy - y) - ch, false,
                                 kPieceZ[kPieceBottomLeft], kPieceBottomLeft);
        m_bottomRight = makePiece(cx + cw, cy + ch, w - (cx - x) - cw, h - (cy - y) - ch, false,
                                  kPieceZ[kPieceBottomRight], kPieceBottomRight);
    } else {
        // In a rotated frame the image's left to right runs along texture y and its bottom to top
        // along texture x. So cx - x is the height of the bottom row and cy - y the width of the
        // left column. With the image (10, 20, 90, 60) and the centre (30, 50, 30, 20), the bottom
        // is (10, 50, 30, 20), the top (50, 50, 30, 20), the left (30, 20, 30, 20) and the right
        // (30, 80, 30, 20).
        m_centre = makePiece(cx, cy, cw, ch, true, kPieceZ[kPieceCentre], kPieceCentre);
        m_bottom = makePiece(x, cy, cw, cx - x, true, kPieceZ[kPieceBottom], kPieceBottom);
        m_top = makePiece(cx + ch, cy, cw, h - ch - (cx - x), true, kPieceZ[kPieceTop], kPieceTop);
        m_right = makePiece(cx, cy + cw, w - (cy - y) - cw, ch, true, kPieceZ[kPieceRight],
                            kPieceRight);
        m_left = makePiece(cx, y, cy - y, ch, true, kPieceZ[kPieceLeft], kPieceLeft);
        m_topRight = makePiece(cx + ch, cy + cw, w - (cy - y) - cw, h - ch - (cx - x), true,
                               kPieceZ[kPieceTopRight], kPieceTopRight);
        m_topLeft = makePiece(cx + ch, y, cy - y, h - ch - (cx - x), true, kPieceZ[kPieceTopLeft],
                              kPieceTopLeft);
        m_bottomRight = makePiece(x, cy + cw, w - (cy - y) - cw, cx - x, true,
                                  kPieceZ[kPieceBottomRight], kPieceBottomRight);
        m_bottomLeft = makePiece(x, y, cy - y, cx - x, true, kPieceZ[kPieceBottomLeft],
                                 kPieceBottomLeft);
    }

    // This also marks the layout dirty, which the new pieces need: they have no positions until
    // the next visit.
    setContentSize(rect.size);
    // An exit handler of the old pieces may have given the batch node
    // another parent meanwhile: it stays there.
    if (m_scale9Image->getParent()) {
        CCLog("CCScale9Sprite: the batch node was given another parent meanwhile");
        return false;
    }
    // Those handlers may also have moved this sprite deeper: a batch node
    // the tree refuses now is not kept, nor are the pieces made in it (the
    // sprite shows nothing).
    if (const char* why = placeRefusal(m_scale9Image)) {
        CCLog("CCScale9Sprite: %s; the pieces are dropped", why);
        releasePieces();
        m_scale9Image->removeAllChildrenWithCleanup(true);
        ccReleaseHeld(this, m_scale9Image);
        return false;
    }
    addChild(m_scale9Image);

    // New pieces start opaque and white, so a rebuild has to give them the values saved above.
    // This must follow the making of the pieces, because the setters reach them through the batch
    // node's children.
    if (m_bSpritesGenerated) {
        setOpacity(opacity);
        setColor(color);
    }
    m_bSpritesGenerated = true;
    return true;
}

void CCScale9Sprite::setSpriteFrame(CCSpriteFrame* spriteFrame)
{
    CCTexture2D* texture = spriteFrame ? spriteFrame->getTexture() : NULL;
    if (!texture) {
        CCLog("CCScale9Sprite: the sprite frame has no texture");
        return;
    }
    // Refused as the rebuild would be, before the insets are reset.
    if (const char* why = ccDepthRefusalBelow(this, 1)) {
        CCLog("CCScale9Sprite: %s; the sprite frame is not taken", why);
        return;
    }
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(texture, 9);
    if (!batch) {
        return;
    }
    // The old pieces and batch node may hold this sprite's last reference.
    CCObjectHold hold(this);
    // Zero insets bring back the split into thirds, as insets meant for the old image need not fit
    // the new one. Unlike setCapInsets, this leaves the sprite at the size of the new frame.
    updateWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), CCRectZero);
    // The fields are cleared directly, because each inset setter would rebuild all nine pieces
    // again.
    m_insetLeft = 0;
    m_insetTop = 0;
    m_insetRight = 0;
    m_insetBottom = 0;
}

void CCScale9Sprite::setCapInsets(CCRect capInsets)
{
    if (!m_scale9Image) {
        // With no image there is nothing to cut, so the request is only stored.
        m_capInsets = capInsets;
        return;
    }
    // The rebuild sets the content size to that of the image; saving it here and restoring it
    // below keeps a stretched sprite at its size.
    CCSize contentSize = m_obContentSize;
    // The old pieces may hold this sprite's last reference.
    CCObjectHold hold(this);
    updateWithBatchNode(m_scale9Image, m_spriteRect, m_bSpriteFrameRotated, capInsets);
    setContentSize(contentSize);
}

void CCScale9Sprite::updateCapInset()
{
    CCRect insets;
    // Four zeros do not mean an image without borders: they select the default thirds.
    if (m_insetLeft == 0 && m_insetTop == 0 && m_insetRight == 0 && m_insetBottom == 0) {
        insets = CCRectZero;
    } else {
        const CCRect& r = m_spriteRect;
        // Insets wider than the image leave an empty centre.
        const float w = std::max(0.0f, r.size.width - m_insetLeft - m_insetRight);
        const float h = std::max(0.0f, r.size.height - m_insetTop - m_insetBottom);
        // Turns distances from the edges into the centre rect that the rebuild expects. For the
        // image (10, 20, 90, 60) with left 15, top 5, right 25 and bottom 10, the centre is 50 x
        // 45, at (25, 25) or, when rotated, at (20, 35), because there x counts from the bottom
        // edge and y from the left.
        insets = m_bSpriteFrameRotated ? CCRectMake(r.origin.x + m_insetBottom, r.origin.y + m_insetLeft, w, h)
                                       : CCRectMake(r.origin.x + m_insetLeft, r.origin.y + m_insetTop, w, h);
    }
    setCapInsets(insets);
}

// Each of the four inset setters rebuilds the pieces at once, so setting all four costs four
// rebuilds; setCapInsets does it in one.
void CCScale9Sprite::setInsetLeft(float v)
{
    m_insetLeft = v;
    updateCapInset();
}

void CCScale9Sprite::setInsetTop(float v)
{
    m_insetTop = v;
    updateCapInset();
}

void CCScale9Sprite::setInsetRight(float v)
{
    m_insetRight = v;
    updateCapInset();
}

void CCScale9Sprite::setInsetBottom(float v)
{
    m_insetBottom = v;
    updateCapInset();
}

// ---- size and layout

void CCScale9Sprite::setContentSize(const CCSize& size)
{
    CCNode::setContentSize(size);
    // Only marked here, so several size changes between two frames cost a single layout.
    m_positionsAreDirty = true;
}

void CCScale9Sprite::setPreferredSize(CCSize size)
{
    setContentSize(size);
    m_preferredSize = size;
}

void CCScale9Sprite::visit()
{
    // The layout has to come before CCNode::visit, which draws the children with the positions and
    // scales they have at that moment.
    if (m_positionsAreDirty) {
        updatePositions();
        m_positionsAreDirty = false;
    }
    CCNode::visit();
}

void CCScale9Sprite::updatePositions()
{
    // Testing the centre is enough, because the nine pieces are made together and released
    // together.
    if (!m_centre) {
        return;
    }
    const CCSize size = m_obContentSize;
    const CCSize tl = m_topLeft->getContentSize();
    const CCSize tr = m_topRight->getContentSize();
    const CCSize br = m_bottomRight->getContentSize();
    const CCSize bl = m_bottomLeft->getContentSize();
    const CCSize centre = m_centre->getContentSize();

    // The corners keep their size and the centre takes what is left. A 90 x 60 image with 30 x 20
    // corners shown at 200 x 100 leaves 140 x 60, so its 30 x 20 centre is scaled by about 4.67
    // and 3.
    const float sizableWidth = size.width - tl.width - tr.width;
    const float sizableHeight = size.height - tl.height - br.height;
    // A centre without width or height cannot stretch: it stays collapsed.
    const float horizontalScale = centre.width != 0 ? sizableWidth / centre.width : 0.0f;
    const float verticalScale = centre.height != 0 ? sizableHeight / centre.height : 0.0f;
    m_centre->setScaleX(horizontalScale);
    m_centre->setScaleY(verticalScale);

    // Equal to the sizable width, except when the centre is empty: then it is 0 and the right
    // column moves up against the left one. The height works the same way.
    const float rescaledWidth = centre.width * horizontalScale;
    const float rescaledHeight = centre.height * verticalScale;
    const float leftWidth = bl.width;
    const float bottomHeight = bl.height;

    CCSprite* order[9] = {m_bottomLeft, m_bottomRight, m_topLeft, m_topRight, m_left,
                          m_right, m_top, m_bottom, m_centre};
    for (CCSprite* s : order) {
        // Positions below are lower left corners, and scaling works from the anchor, so a
        // stretched piece grows only to the right and upwards and meets its neighbour exactly.
        s->setAnchorPoint(ccp(0, 0));
    }
    m_bottomLeft->setPosition(ccp(0, 0));
    m_bottomRight->setPosition(ccp(leftWidth + rescaledWidth, 0));
    m_topLeft->setPosition(ccp(0, bottomHeight + rescaledHeight));
    // In the 200 x 100 example this is (170, 80), so the 30 x 20 corner ends exactly at the
    // sprite's upper right corner.
    m_topRight->setPosition(ccp(leftWidth + rescaledWidth, bottomHeight + rescaledHeight));
    m_left->setPosition(ccp(0, bottomHeight));
    // Side edges stretch only in height, and top and bottom edges only in width, which keeps the
    // border's thickness unchanged.
    m_left->setScaleY(verticalScale);
    m_right->setPosition(ccp(leftWidth + rescaledWidth, bottomHeight));
    m_right->setScaleY(verticalScale);
    m_bottom->setPosition(ccp(leftWidth, 0));
    m_bottom->setScaleX(horizontalScale);
    m_top->setPosition(ccp(leftWidth, bottomHeight + rescaledHeight));
    m_top->setScaleX(horizontalScale);
    m_centre->setPosition(ccp(leftWidth, bottomHeight));
}

// ---- colour

namespace {

// The nine pieces are the children of the batch node.
CCArray* pieces(CCSpriteBatchNode* batch)
{
    return batch ? batch->getChildren() : NULL;
}

} // namespace

void CCScale9Sprite::setOpacity(GLubyte opacity)
{
    // Stored even when there are no pieces yet, and read again by the rebuild.
    m_cOpacity = opacity;
    ccForEachRGBA(pieces(m_scale9Image), [opacity](CCRGBAProtocol* p) { p->setOpacity(opacity); });
}

void CCScale9Sprite::setColor(const ccColor3B& color)
{
    m_tColor = color;
    // The copy gives every piece the same colour, even if the caller's reference points to a value
    // that changes during the loop.
    ccColor3B c = color;
    ccForEachRGBA(pieces(m_scale9Image), [c](CCRGBAProtocol* p) { p->setColor(c); });
}

void CCScale9Sprite::setOpacityModifyRGB(bool bValue)
{
    m_bIsOpacityModifyRGB = bValue;
    ccForEachRGBA(pieces(m_scale9Image), [bValue](CCRGBAProtocol* p) { p->setOpacityModifyRGB(bValue); });
}

NS_CC_EXT_END
