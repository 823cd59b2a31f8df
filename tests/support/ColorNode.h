/*
 * Keeps the current colour and opacity for the getters and a history of what the setters received.
 * The histories grow in call order, so a test can check each step of an action as well as its
 * final value.
 */
#ifndef TARVEX_TEST_COLOR_NODE_H
#define TARVEX_TEST_COLOR_NODE_H

#include <vector>

#include "CCNode.h"
#include "CCProtocols.h"

// A node with colour and opacity (CCRGBAProtocol) that records every opacity
// and colour it is given, for the appearance actions.
class ColorNode : public engine2d::CCNode, public engine2d::CCRGBAProtocol
{
public:
    // The starting white and 255 are set directly and do not appear in the histories.
    ColorNode() : m_color(engine2d::ccc3(255, 255, 255)), m_opacity(255), m_modify(false) {}

    void setColor(const engine2d::ccColor3B& color) override
    {
        m_color = color;
        colors.push_back(color);
    }
    const engine2d::ccColor3B& getColor(void) override { return m_color; }
    GLubyte getOpacity(void) override { return m_opacity; }
    void setOpacity(GLubyte opacity) override
    {
        m_opacity = opacity;
        opacities.push_back(opacity);
    }
    // Only stored: the flag never alters the recorded colours.
    void setOpacityModifyRGB(bool bValue) override { m_modify = bValue; }
    bool isOpacityModifyRGB(void) override { return m_modify; }

    std::vector<engine2d::ccColor3B> colors;
    std::vector<int> opacities;

private:
    engine2d::ccColor3B m_color;
    GLubyte m_opacity;
    bool m_modify;
};

#endif
