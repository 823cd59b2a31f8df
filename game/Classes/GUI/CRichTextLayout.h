#ifndef GAME_GUI_CRICHTEXTLAYOUT_H
#define GAME_GUI_CRICHTEXTLAYOUT_H

// The markup reader and row layout of the rich-text view (CRichDisplayer).
//
// Markup: top-level elements "text" (font, size, color, link), "image"
// (name, a frame of the sheet set by setPList), "animation" (name),
// "space" (width, height) and "br", each one cell. Cells are placed left to
// right into rows as wide as the view; texts are split where the row ends
// (a link moves whole to the next row unless it is wider than a row), and at
// most maxRows rows are kept, the oldest dropped. Rows stack downward from
// the top of the content, the newest at the bottom; each node is placed by
// its lower-left corner.
//
// The view supplies the nodes and takes them in through the hooks below, so
// the layout itself is plain arithmetic over nodes that tests can drive with
// any node and a fixed-advance measurer.

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "CCGeometry.h"
#include "RichCell.h"

class TiXmlElement;
namespace engine2d {
class CCNode;
}

struct RichRow
{
    float height = 0;
    std::vector<engine2d::CCNode*> nodes; // each holds one reference for the row
};

class CRichTextLayout
{
public:
    // Measures a zero-terminated UTF-16 text: the longest prefix (in UTF-16
    // units, into count) whose width is at most maxWidth pixels (0: no limit)
    // and its size. CCImage::calculateStringSize is the one used unless a
    // test installs another.
    typedef engine2d::CCSize (*Measurer)(const unsigned short* text, const char* fontName, float fontSize,
                                         int maxWidth, int* count);
    static void setMeasurer(Measurer measurer); // NULL: the platform's
    static Measurer measurer();

    // Font sizes above this are cut to it: markup may carry other players'
    // chat, and a huge size would make a huge label texture.
    static const float kMaxFontSize;
    static const int kDefaultMaxRows = 30;

    CRichTextLayout();
    virtual ~CRichTextLayout();

    // Empty rows, origin and pen at the top left of a view of that size.
    void reset(const engine2d::CCSize& viewSize);

    void setPList(const char* name) { m_strPList = name ? name : ""; }
    const std::string& getPList() const { return m_strPList; }

    // Appends the cells of the markup. Null, empty or malformed markup adds
    // nothing.
    void addXMLString(const char* markup);
    // Removes every row; origin and pen back at the top. The content size
    // keeps its last value.
    void clear();

    int getRows() const { return (int)m_rows.size(); }
    // Sum of the first n rows' heights (all rows when there are fewer).
    float getRowTotalHeight(int n) const;

    const std::deque<RichRow>& rows() const { return m_rows; }
    size_t cellCount() const { return m_cells.size(); }
    const engine2d::CCSize& getContentSize() const { return m_obContentSize; }
    const engine2d::CCSize& getViewSize() const { return m_obViewSize; }
    float getPenX() const { return m_fPenX; }
    float getPenY() const { return m_fPenY; }
    float getOriginY() const { return m_fOriginY; }
    int getMaxRows() const { return m_nMaxRows; }

    void setLinkHandler(int handler) { m_nLinkHandler = handler; }
    int getLinkHandler() const { return m_nLinkHandler; }

    // The steps of addXMLString, in the order it uses them.
    void addRowCell(RichCell* cell);
    float updateLastRowHeight();
    void updateRows();
    void removeRows(int n);

protected:
    // A new autoreleased node showing text (UTF-8) in the cell's font, size
    // and colour; for a link cell it also reports taps with the current link
    // handler. NULL drops the piece.
    virtual engine2d::CCNode* createTextNode(const std::string& text, RichCellText* cell) = 0;
    // The node leaves its row: a link label forgets the shared link handler
    // here so that its destruction does not release it.
    virtual void detachTextNode(engine2d::CCNode* node, RichCellText* cell);
    // Adds the node to the view's content with anchor (0, 0).
    virtual void addNodeToView(engine2d::CCNode* node) = 0;
    virtual void contentSizeChanged(const engine2d::CCSize& size);
    // The cell of an "image" element: a sprite of the named frame of the
    // sheet, or NULL.
    virtual RichCellImage* createImageCell(const char* frameName);
    // The cell of an "animation" element, or NULL to skip it.
    virtual RichCellAnimation* createAnimationCell(const char* name);
    // Starts the animation of a placed cell.
    virtual void runAnimation(RichCellAnimation* cell);

private:
    RichCell* createCell(const TiXmlElement* element);
    void addTextCell(RichCellText* cell);
    void addRichTextRow(RichRow& row, const unsigned short* text, int count, RichCellText* cell,
                        float width);
    void placeNode(RichRow& row, engine2d::CCNode* node, RichCell* cell, float x);
    void releaseNode(engine2d::CCNode* node);

    std::set<RichCell*> m_cells;
    std::deque<RichRow> m_rows;
    std::string m_strPList;
    float m_fPenX;
    float m_fPenY;
    float m_fOriginX;
    float m_fOriginY;
    int m_nMaxRows;
    int m_nLinkHandler;
    engine2d::CCSize m_obViewSize;
    engine2d::CCSize m_obContentSize;
};

#endif
