#ifndef GAME_GUI_RICHCELL_H
#define GAME_GUI_RICHCELL_H

// The cells of the rich-text view: one per top-level markup element. A cell
// is shown by the nodes placed for it (a text may be split over several
// labels); every such node carries the cell as its user data.

#include <string>
#include <vector>

#include "ccTypes.h"

namespace engine2d {
class CCAction;
class CCNode;
}

enum RichCellKind
{
    kRichCellText = 0,
    kRichCellLink = 1,
    kRichCellImage = 2,
    kRichCellAnimation = 3,
    kRichCellSpace = 4,
    kRichCellBreak = 5,
};

// Width of a break: wider than any row, so it always ends the row.
static const float kRichBreakWidth = 99999.0f;

struct RichCell
{
    explicit RichCell(RichCellKind k) : kind(k) {}
    virtual ~RichCell() {}

    RichCellKind kind;
    float width = 0;
    float height = 0;
    // Nodes in rows that lead back to this cell; the cell is freed when the
    // last of them leaves (a split text outlives the removal of its first row).
    int placedNodes = 0;
};

struct RichCellText : RichCell
{
    explicit RichCellText(RichCellKind k = kRichCellText) : RichCell(k) {}

    std::string fontName;
    float fontSize = 0;
    engine2d::ccColor3B color = {0, 0, 0};
    std::string text;                  // UTF-8
    std::vector<unsigned short> utf16; // zero-terminated
};

struct RichCellLink : RichCellText
{
    RichCellLink() : RichCellText(kRichCellLink) {}

    std::string link;
};

// An image or an animation: a sprite the cell holds one reference to.
struct RichCellImage : RichCell
{
    explicit RichCellImage(RichCellKind k = kRichCellImage) : RichCell(k) {}
    ~RichCellImage() override;

    engine2d::CCNode* node = nullptr; // retained
    std::string name;                 // frame or animation name
};

struct RichCellAnimation : RichCellImage
{
    RichCellAnimation() : RichCellImage(kRichCellAnimation) {}
    ~RichCellAnimation() override;

    engine2d::CCAction* action = nullptr; // retained; run repeated forever
};

// "r,g,b" as decimal bytes (low eight bits of each number); missing or
// unreadable parts are 0. Only the first 51 characters are read.
engine2d::ccColor3B xmlColor2ccColor(const char* text);

#endif
