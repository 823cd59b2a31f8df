#include "CCLayerMultiplex.h"

#include "CCCommon.h"
#include "CCNodeDepth.h"
#include "CCObjectHold.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

CCLayerMultiplex::CCLayerMultiplex()
    : m_nEnabledLayer(0)
    , m_bLayersCreated(false)
    , m_uSwitchSerial(0)
{
}

CCLayerMultiplex::~CCLayerMultiplex()
{
    for (size_t i = 0; i < m_layers.size(); ++i) {
        ccReleaseHeld(this, m_layers[i]);
    }
}

CCLayerMultiplex* CCLayerMultiplex::create(CCLayer* layer, ...)
{
    va_list args;
    va_start(args, layer);
    CCLayerMultiplex* pMultiplexLayer = new CCLayerMultiplex();
    if (pMultiplexLayer->initWithLayers(layer, args)) {
        pMultiplexLayer->autorelease();
        va_end(args);
        return pMultiplexLayer;
    }
    va_end(args);
    CC_SAFE_DELETE(pMultiplexLayer);
    return NULL;
}

CCLayerMultiplex* CCLayerMultiplex::createWithLayer(CCLayer* layer)
{
    return CCLayerMultiplex::create(layer, NULL);
}

bool CCLayerMultiplex::initWithLayers(CCLayer* layer, va_list params)
{
    m_bLayersCreated = true;
    m_layers.reserve(5);
    addLayer(layer);
    CCLayer* l = va_arg(params, CCLayer*);
    while (l) {
        addLayer(l);
        l = va_arg(params, CCLayer*);
    }
    m_nEnabledLayer = 0;
    if (!m_layers.empty()) {
        this->addChild(m_layers[0]);
    }
    return true;
}

void CCLayerMultiplex::addLayer(CCLayer* layer)
{
    CCAssert(m_bLayersCreated, "m_pLayers != __null");
    if (!layer) {
        CCLog("CCLayerMultiplex::addLayer: a null layer is ignored");
        return;
    }
    layer->retain();
    ccTakeHold(this, layer);
    m_layers.push_back(layer);
}

bool CCLayerMultiplex::canSwitchTo(unsigned int n)
{
    CCAssert(n < m_layers.size(), "Invalid index in MultiplexLayer switchTo message");
    CCLayer* target = m_layers[n];
    if (!target) {
        CCLog("CCLayerMultiplex::switchTo: layer %u was released", n);
        return false;
    }
    if (target->getParent() && target->getParent() != this) {
        CCLog("CCLayerMultiplex::switchTo: layer %u is a child of another node", n);
        return false;
    }
    // A layer that grew while it was not shown may no longer fit the tree:
    // the shown layer stays.
    if (!target->getParent()) {
        if (const char* why = ccDepthRefusalBelow(this, target->getSubtreeHeight())) {
            CCLog("CCLayerMultiplex::switchTo: layer %u: %s", n, why);
            return false;
        }
    }
    return true;
}

// The leaving layer's exit handlers may switch this multiplex again, empty
// its slots or add layers. Every switch counts itself: a switch whose
// handlers ran another one leaves that one's choice standing, and only makes
// sure that the layer chosen last is shown once its own removal is over.
void CCLayerMultiplex::switchLayers(unsigned int n, bool releaseCurrent)
{
    if (!canSwitchTo(n)) {
        return;
    }
    // The handlers may as well release this multiplex or the leaving layer.
    CCObjectHold hold(this);
    const unsigned int leaving = m_nEnabledLayer;
    CCLayer* current = leaving < m_layers.size() ? m_layers[leaving] : NULL;
    CCObjectHold holdCurrent(current);
    const unsigned int serial = ++m_uSwitchSerial;
    if (current && current->getParent() == this) {
        this->removeChild(current, true);
    }
    unsigned int target = serial == m_uSwitchSerial ? n : m_nEnabledLayer;
    // They may as well have made the new layer taller, or moved this
    // multiplex deeper: a layer too deep for the tree now is not shown, and the
    // leaving one stays (it is not released either).
    if (target == n && target != leaving) {
        CCLayer* layer = n < m_layers.size() ? m_layers[n] : NULL;
        if (layer && !layer->getParent()) {
            if (const char* why = ccDepthRefusalBelow(this, layer->getSubtreeHeight())) {
                CCLog("CCLayerMultiplex::switchTo: layer %u: %s", n, why);
                target = leaving;
            }
        }
    }
    // The slot is emptied only when another layer takes its place, and only
    // once: a switch run by the handlers may have released it already.
    if (releaseCurrent && current && target != leaving && leaving < m_layers.size() &&
        m_layers[leaving] == current) {
        m_layers[leaving] = NULL;
        ccDropHold(this, current);
        current->release();
    }
    showLayer(target);
}

void CCLayerMultiplex::showLayer(unsigned int n)
{
    m_nEnabledLayer = n;
    CCLayer* layer = n < m_layers.size() ? m_layers[n] : NULL;
    // The layer may be shown already (a switch run by a handler showed it),
    // or its slot emptied by one.
    if (layer && !layer->getParent()) {
        this->addChild(layer);
    }
}

void CCLayerMultiplex::switchTo(unsigned int n)
{
    switchLayers(n, false);
}

void CCLayerMultiplex::switchToAndReleaseMe(unsigned int n)
{
    switchLayers(n, true);
}

NS_CC_END
