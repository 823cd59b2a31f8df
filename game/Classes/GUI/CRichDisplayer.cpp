#include "CRichDisplayer.h"

extern "C" {
#include "lua.h"
}
#include "LuaBindingSupport.h"
#include "tolua++.h"

#include "CCActionInterval.h"
#include "CCAnimation.h"
#include "CCAnimationFrame.h"
#include "CCArray.h"
#include "CCCommon.h"
#include "CCObjectHold.h"
#include "CCLuaEngine.h"
#include "CCScriptSupport.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"
#include "CRichLabel.h"

USING_NS_CC;
USING_NS_CC_EXT;

namespace {

// The layout's hooks on the displayer: labels, the scroll container, the
// content size and the script's animations.
class DisplayerLayout : public CRichTextLayout
{
public:
    explicit DisplayerLayout(CRichDisplayer* view) : m_pView(view) {}

protected:
    CCNode* createTextNode(const std::string& text, RichCellText* cell) override
    {
        CRichLabel* label = CRichLabel::create(text.c_str(), cell->fontName.c_str(), cell->fontSize, CCSizeZero,
                                               kCCTextAlignmentLeft, kCCVerticalTextAlignmentBottom);
        if (label == NULL) {
            return NULL;
        }
        label->setColor(cell->color);
        label->setAnchorPoint(CCPointZero);
        if (cell->kind == kRichCellLink) {
            label->setTouchEnabled(true);
            label->registerScriptClickHandler(getLinkHandler());
        }
        return label;
    }

    void detachTextNode(CCNode* node, RichCellText* cell) override
    {
        if (cell->kind == kRichCellLink) {
            static_cast<CRichLabel*>(node)->forgetScriptClickHandler();
        }
    }

    void addNodeToView(CCNode* node) override { m_pView->addChild(node); }

    void contentSizeChanged(const CCSize& size) override { m_pView->setContentSize(size); }

    RichCellAnimation* createAnimationCell(const char* name) override;

    void runAnimation(RichCellAnimation* cell) override
    {
        CCActionInterval* action = static_cast<CCActionInterval*>(cell->action);
        cell->node->runAction(CCRepeatForever::create(action));
    }

private:
    CRichDisplayer* m_pView;
};

namespace {

// The pushes and the type check below allocate, and so may step the
// collector, whose finalizers may raise: they run inside the host's
// protected call (pushers, whose frames hold no C++ objects).

// Pushes the scripts' animation maker and the name (data), or nothing when
// the scripts define no maker.
void pushAnimationMaker(lua_State* L, void* data)
{
    lua_pushstring(L, "ResourceManager_createEffectAnimation");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, 0);
        return;
    }
    lua_pushstring(L, static_cast<const char*>(data));
}

// The animate action the value at 1 is a live handle of, into data.
void findAnimate(lua_State* L, void* data)
{
    tolua_Error err;
    CCAnimate** animate = static_cast<CCAnimate**>(data);
    *animate = NULL;
    if (engine2d::bind::isUserType(L, 1, "CCAnimate", 0, &err)) {
        *animate = static_cast<CCAnimate*>(engine2d::bind::toUserType(L, 1, 0));
    }
}

} // namespace

RichCellAnimation* DisplayerLayout::createAnimationCell(const char* name)
{
    CCLuaEngine* engine = dynamic_cast<CCLuaEngine*>(CCScriptEngineManager::sharedManager()->getScriptEngine());
    if (engine == NULL) {
        return NULL;
    }
    lua_State* L = engine->getLuaState();
    const int top = lua_gettop(L);
    if (engine->pushProtectedToTheEnd(pushAnimationMaker, const_cast<char*>(name)) != 2) {
        lua_settop(L, top);
        return NULL;
    }
    // The script may remove and release the displayer, whose layout is in
    // the middle of this call: it lives until the autorelease pool drains.
    m_pView->retain();
    m_pView->autorelease();
    if (engine->protectedCall(1, 1) != 0) {
        // The host has logged the error with its traceback.
        CCLog("CRichDisplayer: no animation \"%s\": ResourceManager_createEffectAnimation failed", name);
        lua_settop(L, top);
        return NULL;
    }
    // Only an animate action (a live handle of one) will do: anything else
    // the script returns is refused.
    const int result = lua_gettop(L);
    CCAnimate* animate = NULL;
    for (int attempt = 0; attempt < 100; ++attempt) {
        lua_pushvalue(L, result);
        if (engine->pushProtected(findAnimate, &animate, 1) != CCLuaEngine::kPushRetryable) {
            break;
        }
    }
    lua_settop(L, top);
    if (animate == NULL) {
        CCLog("CRichDisplayer: animation \"%s\" is not an animate action", name);
        return NULL;
    }
    CCAnimation* animation = animate->getAnimation();
    CCArray* frames = animation ? animation->getFrames() : NULL;
    if (frames == NULL || frames->count() < 2) {
        return NULL;
    }
    CCAnimationFrame* first = static_cast<CCAnimationFrame*>(frames->objectAtIndex(0));
    CCSpriteFrame* frame = first->getSpriteFrame();
    CCSprite* sprite = CCSprite::create();
    if (sprite == NULL) {
        return NULL;
    }
    RichCellAnimation* cell = new RichCellAnimation();
    cell->name = name;
    if (frame != NULL) {
        cell->width = frame->getRect().size.width;
        cell->height = frame->getRect().size.height;
    }
    cell->action = animate;
    animate->retain();
    sprite->setAnchorPoint(CCPointZero);
    cell->node = sprite;
    sprite->retain();
    return cell;
}

} // namespace

CRichDisplayer::CRichDisplayer()
: m_layout(new DisplayerLayout(this))
{
}

CRichDisplayer::~CRichDisplayer()
{
    m_layout->clear();
    unregisterScriptLinkClickHandler();
    delete m_layout;
}

CRichDisplayer* CRichDisplayer::create(CCSize viewSize)
{
    CRichDisplayer* view = new CRichDisplayer();
    if (!view->initWithViewSize(viewSize, NULL)) {
        delete view;
        return NULL;
    }
    view->autorelease();
    view->init();
    return view;
}

bool CRichDisplayer::init()
{
    setDirection(kCCScrollViewDirectionVertical);
    setBounceable(false);
    const CCSize size = getViewSize();
    setContentSize(size);
    m_layout->reset(size);
    return true;
}

// Rows past the limit, and all of them on clear, leave the layout: a row's
// node may hold this displayer's last reference (a script's user object on
// it), and the layout goes on with its rows afterwards.
void CRichDisplayer::addXMLString(const char* markup)
{
    CCObjectHold hold(this);
    m_layout->addXMLString(markup);
}

void CRichDisplayer::clear()
{
    CCObjectHold hold(this);
    m_layout->clear();
}

int CRichDisplayer::getRows()
{
    return m_layout->getRows();
}

float CRichDisplayer::getRowTotalHeight(int n)
{
    return m_layout->getRowTotalHeight(n);
}

void CRichDisplayer::registerScriptLinkClickHandler(int nHandler)
{
    unregisterScriptLinkClickHandler();
    m_layout->setLinkHandler(nHandler);
}

void CRichDisplayer::unregisterScriptLinkClickHandler()
{
    const int handler = m_layout->getLinkHandler();
    if (handler) {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine) {
            engine->removeScriptHandler(handler);
        }
        m_layout->setLinkHandler(0);
    }
}
