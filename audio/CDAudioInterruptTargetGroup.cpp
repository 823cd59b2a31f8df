/*
 * Passes mute and enable changes on to retained audio objects, holding each one both as an object,
 * for its reference count, and as a protocol pointer, for the calls.
 */
#include "CDAudioInterruptTargetGroup.h"

NS_AUDIO_BEGIN

CDAudioInterruptTargetGroup::CDAudioInterruptTargetGroup()
{
    m_children.reserve(32);
}

CDAudioInterruptTargetGroup::~CDAudioInterruptTargetGroup()
{
    for (const Target& t : m_children) {
        t.object->release();
    }
}

void CDAudioInterruptTargetGroup::addAudioInterruptTarget(engine2d::CCObject* target)
{
    // The cast decides membership: an object without the protocol, or a null target, gives nullptr
    // and is neither retained nor stored.
    CDAudioInterruptProtocol* protocol = dynamic_cast<CDAudioInterruptProtocol*>(target);
    if (!protocol) {
        return;
    }
    protocol->setMute(m_mute);
    protocol->setEnabled(m_enabled);
    target->retain();
    m_children.push_back(Target{target, protocol});
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(engine2d::CCObject* target)
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        // One match is removed per call, so an object added twice needs two removals.
        if (m_children[i].object == target) {
            m_children.erase(m_children.begin() + i);
            target->release();
            return;
        }
    }
}

void CDAudioInterruptTargetGroup::setMute(bool muteValue)
{
    if (muteValue == m_mute) {
        return;
    }
    m_mute = muteValue;
    // The loop runs on a copy, so adding or removing members during the calls cannot invalidate
    // its iterators.
    std::vector<Target> snapshot = m_children;
    for (const Target& t : snapshot) {
        t.protocol->setMute(muteValue);
    }
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabledValue)
{
    if (enabledValue == m_enabled) {
        return;
    }
    m_enabled = enabledValue;
    std::vector<Target> snapshot = m_children;
    for (const Target& t : snapshot) {
        t.protocol->setEnabled(enabledValue);
    }
}

NS_AUDIO_END
