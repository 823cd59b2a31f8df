#ifndef TARVEX_AUDIO_CD_AUDIO_INTERRUPT_TARGET_GROUP_H
#define TARVEX_AUDIO_CD_AUDIO_INTERRUPT_TARGET_GROUP_H

// Passes mute and enable changes on to a set of audio objects.

#include <vector>

#include "CCObject.h"
#include "CDAudioInterruptProtocol.h"
#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDAudioInterruptTargetGroup : public engine2d::CCObject, public CDAudioInterruptProtocol
{
public:
    CDAudioInterruptTargetGroup();
    virtual ~CDAudioInterruptTargetGroup();

    // The target (retained) takes the group's state first. Objects that are
    // no audio interrupt targets are ignored.
    void addAudioInterruptTarget(engine2d::CCObject* target);
    void removeAudioInterruptTarget(engine2d::CCObject* target);
    size_t targetCount() const { return m_children.size(); }

    bool mute() override { return m_mute; }
    void setMute(bool muteValue) override;
    bool enabled() override { return m_enabled; }
    void setEnabled(bool enabledValue) override;

private:
    struct Target
    {
        engine2d::CCObject* object;
        CDAudioInterruptProtocol* protocol;
    };
    bool m_mute = false;
    bool m_enabled = true;
    std::vector<Target> m_children;
};

NS_AUDIO_END

#endif
