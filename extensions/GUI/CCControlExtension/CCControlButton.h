#ifndef ENGINE2D_EXT_CONTROL_BUTTON_H
#define ENGINE2D_EXT_CONTROL_BUTTON_H

// The push button: a title label over a nine-slice background, each with a
// value per control state (title, title colour, label, background); a state
// without its own value shows the normal state's. The background sizes
// itself around the title with margins, or to a preferred size; the button
// zooms while pressed and turns the touches it claims into control events.
// Layout and state changes happen before an event is sent, so handlers see
// the new state.

#include "CCControl.h"
#include "CCScale9Sprite.h"
#include "CCString.h"

NS_CC_EXT_BEGIN

// Tag of the zoom action run while pressed.
enum { kZoomActionTag = (int)0xCCCB0001 };

class CC_DLL CCControlButton : public CCControl
{
public:
    CCControlButton();
    virtual ~CCControlButton();

    // An empty "Helvetica" 12 label over an empty nine-slice sprite.
    static CCControlButton* create();
    static CCControlButton* create(std::string title, const char* fontName, float fontSize);
    // An empty "Arial" 30 label over the sprite.
    static CCControlButton* create(CCScale9Sprite* sprite);
    static CCControlButton* create(CCNode* label, CCScale9Sprite* backgroundSprite);

    virtual bool init() override;
    // The label must show text and colour (CCLabelProtocol, CCRGBAProtocol);
    // a null label or background fails.
    virtual bool initWithLabelAndBackgroundSprite(CCNode* label, CCScale9Sprite* backgroundSprite);
    virtual bool initWithTitleAndFontNameAndFontSize(std::string title, const char* fontName, float fontSize);
    virtual bool initWithBackgroundSprite(CCScale9Sprite* sprite);

    virtual void needsLayout() override;
    virtual void setEnabled(bool enabled) override;
    virtual void setSelected(bool enabled) override;
    // Zooms to 1.1 while highlighted, enabled and not selected, else to 1.0.
    virtual void setHighlighted(bool enabled) override;
    virtual GLubyte getOpacity(void) override;
    virtual void setOpacity(GLubyte var) override;

    virtual bool ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent) override;
    virtual void ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent) override;

    virtual CCString* getCurrentTitle() { return m_currentTitle; }
    virtual const ccColor3B& getCurrentTitleColor() { return m_currentTitleColor; }
    virtual CCNode* getTitleLabel() { return m_titleLabel; }
    virtual void setTitleLabel(CCNode* var);
    virtual CCScale9Sprite* getBackgroundSprite() { return m_backgroundSprite; }
    virtual void setBackgroundSprite(CCScale9Sprite* var);
    virtual CCSize getPreferredSize() { return m_preferredSize; }
    // 0 x 0: the background follows the title.
    virtual void setPreferredSize(CCSize var);
    virtual bool getZoomOnTouchDown() { return m_zoomOnTouchDown; }
    virtual void setZoomOnTouchDown(bool var) { m_zoomOnTouchDown = var; }
    virtual const CCPoint& getLabelAnchorPoint() { return m_labelAnchorPoint; }
    virtual void setLabelAnchorPoint(CCPoint var);
    virtual CCDictionary* getTitleDispatchTable() { return m_titleDispatchTable; }
    virtual void setTitleDispatchTable(CCDictionary* var);
    virtual CCDictionary* getTitleColorDispatchTable() { return m_titleColorDispatchTable; }
    virtual void setTitleColorDispatchTable(CCDictionary* var);
    virtual CCDictionary* getTitleLabelDispatchTable() { return m_titleLabelDispatchTable; }
    virtual void setTitleLabelDispatchTable(CCDictionary* var);
    virtual CCDictionary* getBackgroundSpriteDispatchTable() { return m_backgroundSpriteDispatchTable; }
    virtual void setBackgroundSpriteDispatchTable(CCDictionary* var);
    virtual int getVerticalMargin() { return m_marginV; }
    virtual int getHorizontalOrigin() { return m_marginH; }
    virtual void setMargins(int marginH, int marginV);

    // A state's title, else the normal state's, else NULL.
    virtual CCString* getTitleForState(CCControlState state);
    virtual void setTitleForState(CCString* title, CCControlState state);
    // A state's title colour, else the normal state's, else white.
    virtual const ccColor3B getTitleColorForState(CCControlState state);
    virtual void setTitleColorForState(ccColor3B color, CCControlState state);
    virtual CCNode* getTitleLabelForState(CCControlState state);
    // Replaces the state's label (the old one leaves the button); the new one
    // is added hidden. NULL only removes the state's label.
    virtual void setTitleLabelForState(CCNode* label, CCControlState state);
    virtual void setTitleTTFForState(const char* fntFile, CCControlState state);
    virtual const char* getTitleTTFForState(CCControlState state);
    virtual void setTitleTTFSizeForState(float size, CCControlState state);
    virtual float getTitleTTFSizeForState(CCControlState state);
    virtual void setTitleBMFontForState(const char* fntFile, CCControlState state);
    virtual const char* getTitleBMFontForState(CCControlState state);
    virtual CCScale9Sprite* getBackgroundSpriteForState(CCControlState state);
    virtual void setBackgroundSpriteForState(CCScale9Sprite* sprite, CCControlState state);
    virtual void setBackgroundSpriteFrameForState(CCSpriteFrame* spriteFrame, CCControlState state);

    bool isPushed() { return m_isPushed; }

protected:
    CCString* m_currentTitle;
    ccColor3B m_currentTitleColor;
    bool m_doesAdjustBackgroundImage;
    CCNode* m_titleLabel;
    CCScale9Sprite* m_backgroundSprite;
    CCSize m_preferredSize;
    bool m_zoomOnTouchDown;
    CCPoint m_labelAnchorPoint;
    bool m_isPushed;
    bool m_parentInited;
    CCDictionary* m_titleDispatchTable;
    CCDictionary* m_titleColorDispatchTable;
    CCDictionary* m_titleLabelDispatchTable;
    CCDictionary* m_backgroundSpriteDispatchTable;
    int m_marginV;
    int m_marginH;

private:
    // Puts a part into its state's table and onto the button, hidden.
    // False, with a log line and the state's part as it was, when the tree
    // refuses the part (it would pass the depth limit or hold this button).
    bool replaceStatePart(CCDictionary* table, CCNode* part, CCControlState state, int zOrder);
};

NS_CC_EXT_END

#endif
