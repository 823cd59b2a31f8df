#ifndef TARVEX_AUDIO_CD_AUDIO_INTERRUPT_PROTOCOL_H
#define TARVEX_AUDIO_CD_AUDIO_INTERRUPT_PROTOCOL_H

#include "CDConfig.h"

NS_AUDIO_BEGIN

// Audio objects that can be muted and disabled as a whole (the manager, the
// sound engine, sound sources, long sources, interrupt target groups).
class CDAudioInterruptProtocol
{
public:
    virtual ~CDAudioInterruptProtocol() {}
    virtual bool mute() = 0;
    virtual void setMute(bool muteValue) = 0;
    virtual bool enabled() = 0;
    virtual void setEnabled(bool enabledValue) = 0;
};

NS_AUDIO_END

#endif
