/*
 * Turns markup into rows of nodes, laid out from the top down and held to a row limit. Top-level
 * elements become measured cells, which are placed at a pen that moves right along a row and down
 * between rows; text is cut into pieces where a row is full. After each batch the oldest rows past
 * the limit go, and the y of the remaining nodes is worked out again from the row heights. A cell
 * is shared by the nodes placed from it and goes with the last of them. reset() must run first, as
 * it gives the width at which rows break.
 */
#include "CRichTextLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "CCAction.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCImage.h"
#include "CCNode.h"
#include "CCSprite.h"
#include "CCSpriteFrameCache.h"

USING_NS_CC;

// ---- cells

RichCellImage::~RichCellImage()
{
    // The cell's own reference, apart from the one the row takes in placeNode().
    CC_SAFE_RELEASE(node);
}

RichCellAnimation::~RichCellAnimation()
{
    CC_SAFE_RELEASE(action);
}

// Reads "r,g,b" in decimal; parts that are missing stay 0, and NULL gives black. Values wrap at
// 256: "300,10" gives 44, 10, 0.
ccColor3B xmlColor2ccColor(const char* text)
{
    ccColor3B color = {0, 0, 0};
    if (text == NULL) {
        return color;
    }
    // A working copy of at most 51 characters; longer attributes are cut.
    char copy[52];
    // strncpy writes no closing zero when the text fills its count, so the last byte is set by
    // hand.
    strncpy(copy, text, sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = '\0';

    GLubyte* parts[3] = {&color.r, &color.g, &color.b};
    const char* p = copy;
    for (int i = 0; i < 3; i++) {
        // The leading decimal number of the part (0 when there is none), low
        // eight bits.
        long value = strtol(p, NULL, 10);
        *parts[i] = (GLubyte)((unsigned long)value & 0xFF);
        const char* comma = strchr(p, ',');
        if (comma == NULL) {
            break;
        }
        p = comma + 1;
    }
    return color;
}

// ---- the measurer

namespace {

// One measurer for all layouts; NULL stands for the default one.
CRichTextLayout::Measurer s_measurer = NULL;

int utf16Length(const unsigned short* text)
{
    int n = 0;
    while (text[n]) {
        n++;
    }
    return n;
}

// The start of a text for a log line: at most 40 bytes, cut before a
// character that would not fit whole.
std::string textForLog(const std::string& text)
{
    const size_t kMost = 40;
    if (text.size() <= kMost) {
        return text;
    }
    size_t end = kMost;
    // text[end] is the first byte left out. If it continues a character, the cut moves back to
    // that character's lead byte: a three-byte character starting at 39 moves the cut from 40 to
    // 39.
    while (end > 0 && ((unsigned char)text[end] & 0xC0) == 0x80) {
        end--;
    }
    return text.substr(0, end) + "...";
}

// The measurer works in pixels and the layout in points. The result is divided by, so a factor of
// 0 or NaN becomes 1.
float contentScale()
{
    float s = CCDirector::sharedDirector()->getContentScaleFactor();
    return s > 0 ? s : 1.0f;
}

} // namespace

const float CRichTextLayout::kMaxFontSize = 256.0f;

void CRichTextLayout::setMeasurer(Measurer measurer)
{
    s_measurer = measurer;
}

CRichTextLayout::Measurer CRichTextLayout::measurer()
{
    return s_measurer ? s_measurer : &CCImage::calculateStringSize;
}

// ---- the layout

CRichTextLayout::CRichTextLayout()
: m_fPenX(0)
, m_fPenY(0)
, m_fOriginX(0)
, m_fOriginY(0)
, m_nMaxRows(kDefaultMaxRows)
, m_nLinkHandler(0)
{
}

CRichTextLayout::~CRichTextLayout()
{
    // The view clears its rows (its nodes) before it goes; what is left are
    // cells no row leads to.
    for (std::deque<RichRow>::iterator it = m_rows.begin(); it != m_rows.end(); ++it) {
        // The user data is cleared before the cells are deleted below, so a node that lives on
        // does not point at a freed cell. The hooks are not used here, since the derived class is
        // already gone.
        for (size_t i = 0; i < it->nodes.size(); i++) {
            it->nodes[i]->setUserData(NULL);
            it->nodes[i]->release();
        }
    }
    m_rows.clear();
    for (std::set<RichCell*>::iterator it = m_cells.begin(); it != m_cells.end(); ++it) {
        delete *it;
    }
    m_cells.clear();
}

// Puts the pen at the top left, with y counted upwards: a view 200 high starts at y 200. Rows
// already held are not moved.
void CRichTextLayout::reset(const CCSize& viewSize)
{
    m_obViewSize = viewSize;
    m_obContentSize = viewSize;
    m_fOriginX = 0;
    m_fOriginY = viewSize.height;
    m_fPenX = m_fOriginX;
    m_fPenY = m_fOriginY;
}

void CRichTextLayout::addXMLString(const char* markup)
{
    if (markup == NULL || markup[0] == '\0') {
        return;
    }
    TiXmlDocument doc;
    doc.Parse(markup);
    if (doc.Error()) {
        CCLog("CRichDisplayer: markup ignored: %s", doc.ErrorDesc());
        return;
    }
    // Only top-level elements are read; bare text between them is skipped. The elements belong to
    // doc, so a cell must copy the strings it keeps.
    for (const TiXmlElement* e = doc.FirstChildElement(); e != NULL; e = e->NextSiblingElement()) {
        RichCell* cell = createCell(e);
        if (cell == NULL) {
            continue;
        }
        addRowCell(cell);
        if (cell->placedNodes > 0) {
            m_cells.insert(cell);
        } else {
            // Spaces, breaks and texts of which nothing could be shown: no
            // node leads to them, so keeping them would only grow the set.
            delete cell;
        }
    }
    if (m_fPenX > m_fOriginX) {
        updateLastRowHeight();
    }
    updateRows();
}

// The caller owns the cell. NULL means an unknown element or one that cannot be shown, and the
// rest of the markup still goes on.
RichCell* CRichTextLayout::createCell(const TiXmlElement* e)
{
    const std::string name = e->ValueStr();
    if (name == "text") {
        const char* text = e->GetText();
        if (text == NULL) {
            return NULL;
        }
        const char* link = e->Attribute("link");
        RichCellText* cell = link ? new RichCellLink() : new RichCellText();
        if (link) {
            static_cast<RichCellLink*>(cell)->link = link;
        }
        const char* font = e->Attribute("font");
        const char* size = e->Attribute("size");
        cell->fontName = font ? font : "";
        float fontSize = size ? (float)atof(size) : 0.0f;
        if (!(fontSize >= 0)) {
            fontSize = 0; // negative or NaN
        } else if (fontSize > kMaxFontSize) {
            CCLog("CRichDisplayer: font size %g cut to %g", fontSize, kMaxFontSize);
            fontSize = kMaxFontSize;
        }
        cell->fontSize = fontSize;
        cell->color = xmlColor2ccColor(e->Attribute("color"));
        cell->text = text;
        // A UTF-8 byte never needs more than one UTF-16 unit, so the byte count plus a closing
        // zero is enough: 5 bytes get 6 units.
        cell->utf16.assign(cell->text.size() + 1, 0);
        CCImage::utf8ToUtf16(text, cell->utf16.data(), (int)cell->utf16.size());
        int count = 0;
        // Measured whole, without a width limit, for the height each row of this text takes.
        // addTextCell() measures the pieces again for their widths.
        CCSize size2 = measurer()(cell->utf16.data(), cell->fontName.c_str(), cell->fontSize, 0, &count);
        if (count <= 0) {
            // Without a width limit a usable font measures the whole text:
            // the font itself is what is missing.
            const std::string shown = textForLog(cell->text);
            if (cell->fontName.empty()) {
                CCLog("CRichDisplayer: <text> without a font dropped (\"%s\"): name one, as in "
                      "<text font=\"Helvetica\" size=\"20\">", shown.c_str());
            } else {
                CCLog("CRichDisplayer: <text> dropped (\"%s\"): no font \"%s\" is installed", shown.c_str(),
                      cell->fontName.c_str());
            }
            delete cell;
            return NULL;
        }
        const float s = contentScale();
        cell->width = size2.width / s;
        cell->height = size2.height / s;
        return cell;
    }
    if (name == "image") {
        const char* frame = e->Attribute("name");
        return createImageCell(frame ? frame : "");
    }
    if (name == "animation") {
        const char* anim = e->Attribute("name");
        return createAnimationCell(anim ? anim : "");
    }
    if (name == "space") {
        RichCell* cell = new RichCell(kRichCellSpace);
        int w = 0, h = 0;
        // A missing or non-numeric attribute leaves its variable at 0.
        e->QueryIntAttribute("width", &w);
        e->QueryIntAttribute("height", &h);
        cell->width = (float)w;
        cell->height = (float)h;
        return cell;
    }
    if (name == "br") {
        RichCell* cell = new RichCell(kRichCellBreak);
        // A break starts a row only by being too wide for the current one in addRowCell(). Its
        // height of 0 lets the next cell set the row's height, so two breaks together add no blank
        // space.
        cell->width = kRichBreakWidth;
        cell->height = 0;
        return cell;
    }
    return NULL;
}

void CRichTextLayout::addRowCell(RichCell* cell)
{
    if (cell->kind == kRichCellText || cell->kind == kRichCellLink) {
        addTextCell(static_cast<RichCellText*>(cell));
        return;
    }
    // Cut to whole points as in addTextCell(), so that text and other cells break at the same
    // width.
    const float W = (float)(int)m_obViewSize.width;
    CCNode* node = NULL;
    if (cell->kind == kRichCellImage || cell->kind == kRichCellAnimation) {
        node = static_cast<RichCellImage*>(cell)->node;
    }
    // In a view 300 wide with the pen at 280, a cell 20 wide still fits and one 30 wide opens a
    // new row.
    if (m_fPenX + cell->width > m_fOriginX + W) {
        // The finished row must get its y before the pen moves down and before the new row is
        // pushed, because updateLastRowHeight() works on the last row at the current pen.
        const float last = updateLastRowHeight();
        m_fPenY -= (float)(int)last;
        m_fPenX = m_fOriginX;
        RichRow row;
        row.height = cell->height;
        // A space may carry a negative height; a row it opens below others counts as 0 so that it
        // does not pull later rows up.
        if (row.height < 0 && !m_rows.empty()) {
            row.height = 0;
        }
        if (node) {
            placeNode(row, node, cell, m_fOriginX);
        }
        if (cell->kind != kRichCellBreak) {
            m_fPenX += cell->width;
        }
        m_rows.push_back(row);
    } else if (m_rows.empty()) {
        RichRow row;
        row.height = cell->height;
        if (node) {
            placeNode(row, node, cell, m_fPenX);
        }
        m_fPenX += cell->width;
        m_rows.push_back(row);
    } else {
        RichRow& row = m_rows.back();
        row.height = std::max(row.height, cell->height);
        if (node) {
            placeNode(row, node, cell, m_fPenX);
        }
        m_fPenX += cell->width;
    }
    if (cell->kind == kRichCellAnimation) {
        runAnimation(static_cast<RichCellAnimation*>(cell));
    }
}

// Places the text piece by piece, each as long as the measurer allows. In a view 200 wide at scale
// 2 with the pen at 150, the room is 50 points, or 100 pixels. If 4 of 10 characters fit at 48
// points, the pen goes to 198; when nothing fits the 2 points left, the other 6 go to the next
// row.
void CRichTextLayout::addTextCell(RichCellText* cell)
{
    const int W = (int)m_obViewSize.width;
    const float S = contentScale();
    const bool isLink = cell->kind == kRichCellLink;
    const unsigned short* cursor = cell->utf16.data();
    // Set when the next piece must open a row. The row itself is made only once a piece is known
    // to fit, so a dropped text leaves no empty row.
    bool newRow = false;
    while (*cursor) {
        int room = (int)(W - (m_fPenX - m_fOriginX));
        if (room <= 0) {
            m_fPenX = m_fOriginX;
            newRow = true;
            room = W;
        }
        const int left = utf16Length(cursor);
        int n = 0;
        CCSize size = measurer()(cursor, cell->fontName.c_str(), cell->fontSize, (int)(room * S), &n);
        // A count beyond the text left would carry the cursor past the closing zero.
        n = std::min(n, left);
        const float width = size.width / S;
        if (n <= 0) {
            if (room >= W) {
                // Not one character fits a whole row: the rest of the text
                // can never be placed.
                CCLog("CRichDisplayer: text dropped (\"%s\"): its next character is wider than the view's %d "
                      "points in font \"%s\" size %g", textForLog(cell->text).c_str(), W, cell->fontName.c_str(),
                      (double)cell->fontSize);
                break;
            }
            // The next pass has the full width, so it either places something or stops at the
            // check above; the loop cannot repeat this step forever.
            m_fPenX = m_fOriginX;
            newRow = true;
            continue;
        }
        if (n < left && isLink && !newRow) {
            // A link that does not fit the rest of the row moves whole to
            // the next one; it is split only when wider than a row.
            m_fPenX = m_fOriginX;
            // Also keeps the test above from holding again on the next pass, where a link wider
            // than a row is then split.
            newRow = true;
            continue;
        }
        if (!newRow && !m_rows.empty()) {
            RichRow& row = m_rows.back();
            row.height = (float)(int)std::max(row.height, cell->height);
            addRichTextRow(row, cursor, n, cell, width);
        } else {
            const float last = updateLastRowHeight();
            m_fPenY -= (float)(int)last;
            m_fPenX = m_fOriginX;
            RichRow row;
            row.height = (float)(int)cell->height;
            addRichTextRow(row, cursor, n, cell, width);
            m_rows.push_back(row);
            newRow = false;
        }
        cursor += n;
    }
}

void CRichTextLayout::addRichTextRow(RichRow& row, const unsigned short* text, int count, RichCellText* cell,
                                     float width)
{
    std::vector<unsigned short> piece(text, text + count);
    piece.push_back(0);
    // A UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair four for its two units:
    // 10 units need at most 31 bytes with the zero.
    std::vector<char> utf8((size_t)count * 3 + 1);
    CCImage::utf16ToUtf8(piece.data(), utf8.data(), (int)utf8.size());
    CCNode* node = createTextNode(std::string(utf8.data()), cell);
    const float x = m_fPenX;
    // Whole points only: a width of 48.7 moves the pen by 48. It moves even when no node could be
    // made.
    m_fPenX += (float)(int)width;
    if (node) {
        placeNode(row, node, cell, x);
    }
}

// Ties node, row and cell together; releaseNode() undoes each tie. Only x is set here, because the
// row's height, and with it y, may still change as taller cells join.
void CRichTextLayout::placeNode(RichRow& row, CCNode* node, RichCell* cell, float x)
{
    node->retain(); // the row's reference
    node->setUserData(cell);
    cell->placedNodes++;
    addNodeToView(node);
    node->setPosition(CCPoint(x, node->getPosition().y));
    row.nodes.push_back(node);
}

// Sets the last row's nodes on its bottom edge, measured from the pen, and returns the row's
// height, or 0 without rows. These y values hold until updateRows() sets them anew.
float CRichTextLayout::updateLastRowHeight()
{
    if (m_rows.empty()) {
        return 0;
    }
    RichRow& row = m_rows.back();
    for (size_t i = 0; i < row.nodes.size(); i++) {
        CCNode* node = row.nodes[i];
        node->setPosition(CCPoint(node->getPosition().x, m_fPenY - row.height));
    }
    return row.height;
}

// Trims first, so that removed rows do not count in the total. With a view 100 high and rows of
// 60, 30 and 40, the content becomes 130 high and the rows sit at y 70, 40 and 0.
void CRichTextLayout::updateRows()
{
    if ((int)m_rows.size() > m_nMaxRows) {
        removeRows((int)m_rows.size() - m_nMaxRows);
    }
    float total = 0;
    for (size_t i = 0; i < m_rows.size(); i++) {
        total += m_rows[i].height;
    }
    if (total > m_obViewSize.height) {
        m_obContentSize = CCSize(m_obViewSize.width, total);
        m_fOriginY = total;
        contentSizeChanged(m_obContentSize);
    }
    float y = m_fOriginY;
    for (size_t i = 0; i < m_rows.size(); i++) {
        y -= m_rows[i].height;
        for (size_t k = 0; k < m_rows[i].nodes.size(); k++) {
            CCNode* node = m_rows[i].nodes[k];
            node->setPosition(CCPoint(node->getPosition().x, y));
        }
    }
}

// Takes rows from the front, where the oldest are.
void CRichTextLayout::removeRows(int n)
{
    if (n < 1) {
        return;
    }
    n = std::min(n, (int)m_rows.size());
    for (int r = 0; r < n; r++) {
        // Taken off the list first: a node's cleanup may reach back here.
        RichRow row = m_rows.front();
        m_rows.pop_front();
        for (size_t i = 0; i < row.nodes.size(); i++) {
            releaseNode(row.nodes[i]);
        }
    }
}

void CRichTextLayout::releaseNode(CCNode* node)
{
    RichCell* cell = static_cast<RichCell*>(node->getUserData());
    if (cell != NULL) {
        if (cell->kind == kRichCellText || cell->kind == kRichCellLink) {
            // The hook still needs the cell, so it runs before the cell can be deleted.
            detachTextNode(node, static_cast<RichCellText*>(cell));
        }
        node->setUserData(NULL);
        // A text spread over three rows counts 3, so its cell outlives the first two rows and is
        // deleted with the third.
        if (--cell->placedNodes <= 0) {
            m_cells.erase(cell);
            delete cell;
        }
    }
    node->removeFromParentAndCleanup(true);
    // The row's reference goes last: it keeps the node alive after an image cell has dropped its
    // own.
    node->release();
}

// Sums from the top: rows of 20, 30 and 40 give 50 for n = 2. An n past the end gives the total,
// and 0 or less gives 0.
float CRichTextLayout::getRowTotalHeight(int n) const
{
    float total = 0;
    for (int i = 0; i < n && i < (int)m_rows.size(); i++) {
        total += m_rows[i].height;
    }
    return total;
}

// Empties the rows and takes the pen back to the top left; the row limit, sheet name and link
// handler stay.
void CRichTextLayout::clear()
{
    removeRows((int)m_rows.size());
    m_fOriginX = 0;
    m_fOriginY = m_obViewSize.height;
    m_fPenX = m_fOriginX;
    m_fPenY = m_fOriginY;
    updateRows();
}

// ---- default hooks

void CRichTextLayout::detachTextNode(CCNode* node, RichCellText* cell)
{
    CC_UNUSED_PARAM(node);
    CC_UNUSED_PARAM(cell);
}

void CRichTextLayout::contentSizeChanged(const CCSize& size)
{
    CC_UNUSED_PARAM(size);
}

RichCellImage* CRichTextLayout::createImageCell(const char* frameName)
{
    CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
    // The sheet is loaded only for this lookup, so the sprite must be made between the two cache
    // calls. The sheet name has to be set before markup with images is added.
    cache->addSpriteFramesWithFile(m_strPList.c_str());
    CCSprite* sprite = CCSprite::createWithSpriteFrameName(frameName);
    cache->removeSpriteFramesFromFile(m_strPList.c_str());
    if (sprite == NULL) {
        CCLog("CRichDisplayer: <image name=\"%s\"> dropped: the sheet \"%s\" has no frame of that name",
              textForLog(frameName).c_str(), m_strPList.c_str());
        return NULL;
    }
    RichCellImage* cell = new RichCellImage();
    cell->node = sprite;
    sprite->retain();
    cell->name = frameName;
    cell->width = sprite->getContentSize().width;
    cell->height = sprite->getContentSize().height;
    return cell;
}

// NULL makes addXMLString() skip the element. An override must retain both the node and the action
// for the cell, whose destruction releases them.
RichCellAnimation* CRichTextLayout::createAnimationCell(const char* name)
{
    CC_UNUSED_PARAM(name);
    return NULL;
}

void CRichTextLayout::runAnimation(RichCellAnimation* cell)
{
    CC_UNUSED_PARAM(cell);
}
