#ifndef GAME_GUI_CRICHDISPLAYER_H
#define GAME_GUI_CRICHDISPLAYER_H

// The game's rich-text view: a vertically scrolling view (no bounce) that
// shows rows built from markup (chat logs, quest texts). See
// CRichTextLayout for the markup and the layout rules; text pieces are
// CRichLabel nodes, links report taps to one script handler shared by all of
// them, and "animation" elements get their animate action from the script
// function "ResourceManager_createEffectAnimation".

#include "CCScrollView.h"
#include "CRichTextLayout.h"

class CRichDisplayer : public engine2d::extension::CCScrollView
{
public:
    CRichDisplayer();
    virtual ~CRichDisplayer();

    // Autoreleased, or NULL.
    static CRichDisplayer* create(engine2d::CCSize viewSize);
    // Vertical, no bounce, content of the view's size, pen at the top left.
    virtual bool init();

    void setPList(const char* name) { m_layout->setPList(name); }
    void addXMLString(const char* markup);
    void clear();
    int getRows();
    float getRowTotalHeight(int n);

    // Releases the previous handler. Rows placed afterwards give the id to
    // their links; links already shown keep the id they had.
    void registerScriptLinkClickHandler(int nHandler);
    void unregisterScriptLinkClickHandler();
    int getScriptLinkClickHandler() const { return m_layout->getLinkHandler(); }

    CRichTextLayout* layout() { return m_layout; }

private:
    CRichTextLayout* m_layout; // owned
};

#endif
