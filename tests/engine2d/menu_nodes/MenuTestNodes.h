#ifndef TARVEX_TEST_MENU_TEST_NODES_H
#define TARVEX_TEST_MENU_TEST_NODES_H

// Small nodes for the menu tests: a label (text and colour protocols) whose
// size follows its text, and a target that records the items it is called
// with.

#include <functional>
#include <string>
#include <vector>

#include "CCMenuItem.h"
#include "ColorNode.h"

class TextNode : public ColorNode, public engine2d::CCLabelProtocol
{
public:
    static TextNode* create(const char* text)
    {
        TextNode* n = new TextNode();
        n->setString(text);
        n->autorelease();
        return n;
    }
    // 10 points per byte, 20 high.
    void setString(const char* text) override
    {
        m_text = text ? text : "";
        setContentSize(engine2d::CCSize(10.0f * m_text.size(), 20));
    }
    const char* getString() override { return m_text.c_str(); }

private:
    std::string m_text;
};

class TapTarget : public engine2d::CCObject
{
public:
    void tapped(engine2d::CCObject* sender)
    {
        taps.push_back(sender);
        if (onTap) {
            onTap(sender);
        }
    }
    std::vector<engine2d::CCObject*> taps;
    std::function<void(engine2d::CCObject*)> onTap;
};

#endif
