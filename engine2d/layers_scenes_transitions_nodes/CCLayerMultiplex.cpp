#include "CCLayerMultiplex.h"

#include "CCCommon.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

CCLayerMultiplex::CCLayerMultiplex()
    : m_nEnabledLayer(0)
    , m_bLayersCreated(false)
{
}

CCLayerMultiplex::~CCLayerMultiplex()
{
    for (size_t i = 0; i < m_layers.size(); ++i) {
        CC_SAFE_RELEASE(m_layers[i]);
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
    return true;
}

void CCLayerMultiplex::showLayer(unsigned int n)
{
    m_nEnabledLayer = n;
    // The target may be the layer just removed (switching to the current one).
    if (!m_layers[n]->getParent()) {
        this->addChild(m_layers[n]);
    }
}

void CCLayerMultiplex::switchTo(unsigned int n)
{
    if (!canSwitchTo(n)) {
        return;
    }
    // The leaving layer's exit handlers may release this multiplex.
    CCObjectHold hold(this);
    CCLayer* current = m_nEnabledLayer < m_layers.size() ? m_layers[m_nEnabledLayer] : NULL;
    if (current && current->getParent() == this) {
        this->removeChild(current, true);
    }
    showLayer(n);
}

void CCLayerMultiplex::switchToAndReleaseMe(unsigned int n)
{
    if (!canSwitchTo(n)) {
        return;
    }
    CCObjectHold hold(this); // see switchTo
    CCLayer* current = m_nEnabledLayer < m_layers.size() ? m_layers[m_nEnabledLayer] : NULL;
    if (current) {
        if (current->getParent() == this) {
            this->removeChild(current, true);
        }
        // Switching to the layer being released would show a freed layer:
        // the slot is emptied only when another layer takes its place.
        if (m_nEnabledLayer != n) {
            m_layers[m_nEnabledLayer] = NULL;
            current->release();
        }
    }
    showLayer(n);
}

NS_CC_END
