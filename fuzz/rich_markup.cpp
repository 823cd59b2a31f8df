// Rich-text markup of any bytes (chat lines come from other players) laid out
// into views of a width chosen by the input, over plain nodes and a measurer
// whose advances depend on the characters. Checks: the layout always ends,
// keeps at most its maximum of rows, and every placed node leads to a live
// cell; AddressSanitizer catches any access outside the cells and nodes.
// fuzz-sources: game/Classes/GUI/CRichTextLayout.cpp
// fuzz-links: engine2d PkgConfig::TINYXML

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CCAutoreleasePool.h"
#include "CCNode.h"
#include "CRichTextLayout.h"

using namespace engine2d;

namespace {

#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); abort(); } } while (0)

// Advance 1 to 13 pixels by character; the font "none" is unknown.
CCSize measure(const unsigned short* text, const char* font, float size, int maxWidth, int* count)
{
    *count = 0;
    if (std::string(font) == "none") {
        return CCSizeZero;
    }
    int n = 0, width = 0;
    while (text[n]) {
        const int next = width + 1 + text[n] % 13;
        if (maxWidth != 0 && next > maxWidth) {
            break;
        }
        width = next;
        n++;
    }
    *count = n;
    return n ? CCSize((float)width, size > 0 ? size : 1.0f) : CCSizeZero;
}

class PlainLayout : public CRichTextLayout
{
public:
    explicit PlainLayout(float width)
    {
        container->retain();
        reset(CCSize(width, 100));
    }
    ~PlainLayout() override
    {
        clear();
        container->release();
    }
    CCNode* createTextNode(const std::string& text, RichCellText*) override
    {
        CCNode* n = CCNode::create();
        n->setContentSize(CCSize((float)text.size(), 1));
        return n;
    }
    void addNodeToView(CCNode* node) override { container->addChild(node); }
    RichCellImage* createImageCell(const char*) override { return NULL; }

    CCNode* container = CCNode::create();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    CRichTextLayout::setMeasurer(measure);
    {
        PlainLayout layout((float)(data[0] % 200));
        std::string markup(reinterpret_cast<const char*>(data + 1), size - 1);
        // Two calls: the second goes on in the rows of the first.
        const size_t half = markup.size() / 2;
        layout.addXMLString(markup.substr(0, half).c_str());
        layout.addXMLString(markup.substr(half).c_str());
        CHECK(layout.getRows() <= layout.getMaxRows());
        for (const RichRow& row : layout.rows()) {
            for (CCNode* node : row.nodes) {
                const RichCell* cell = static_cast<const RichCell*>(node->getUserData());
                CHECK(cell != NULL && cell->placedNodes > 0);
            }
        }
        CHECK(layout.container->getChildrenCount() <= 1000000u);
    }
    CCPoolManager::sharedPoolManager()->pop();
    return 0;
}
