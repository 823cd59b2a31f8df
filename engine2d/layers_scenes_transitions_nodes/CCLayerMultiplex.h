#ifndef ENGINE2D_LAYER_MULTIPLEX_H
#define ENGINE2D_LAYER_MULTIPLEX_H

// A layer that holds a list of layers and shows exactly one of them as its
// child. The list keeps the hidden layers alive; switchToAndReleaseMe gives
// up the list's hold on the layer it leaves, whose slot then stays empty
// (the other layers keep their indices).

#include <cstdarg>
#include <vector>

#include "CCLayer.h"

NS_CC_BEGIN

class CC_DLL CCLayerMultiplex : public CCLayer
{
public:
    CCLayerMultiplex();
    virtual ~CCLayerMultiplex();

    // The list ends with a null layer.
    static CCLayerMultiplex* create(CCLayer* layer, ...);
    static CCLayerMultiplex* createWithLayer(CCLayer* layer);

    // Shows the first layer. The layer's own init is not run.
    bool initWithLayers(CCLayer* layer, va_list params);

    // Appends (retained); a null layer is refused with a log line.
    void addLayer(CCLayer* layer);
    // Asserts n below the number of slots. Switching to an emptied slot, or
    // to a layer that another node holds as a child, is refused with a log
    // line and changes nothing.
    void switchTo(unsigned int n);
    void switchToAndReleaseMe(unsigned int n);

    // Slots, emptied ones included.
    unsigned int getLayerCount() const { return (unsigned int)m_layers.size(); }
    // NULL for an emptied slot or an index past the end.
    CCLayer* getLayerAt(unsigned int n) const { return n < m_layers.size() ? m_layers[n] : NULL; }
    unsigned int getEnabledLayer() const { return m_nEnabledLayer; }

protected:
    bool canSwitchTo(unsigned int n);
    void showLayer(unsigned int n);
    void switchLayers(unsigned int n, bool releaseCurrent);

    unsigned int m_nEnabledLayer;
    bool m_bLayersCreated;
    // Retained layers; NULL marks a slot emptied by switchToAndReleaseMe.
    std::vector<CCLayer*> m_layers;
    // Counts the switches, so that one can tell whether its handlers ran
    // another.
    unsigned int m_uSwitchSerial;
};

NS_CC_END

#endif
