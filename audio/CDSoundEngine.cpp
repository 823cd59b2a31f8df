/*
 * Plays sounds by pairing a fixed pool of OpenAL sources with a growing table of buffers. A sound
 * id indexes the buffer table; a group id names a slice of the pool, searched in rotation for a
 * source that may be used. Loading decodes a file, on the caller's thread or a loader thread, and
 * fills the slot under a mutex; playSound accepts only loaded slots. Without a device or context
 * the engine object still exists, but m_functioning stays false and calls such as playSound return
 * early.
 */
#include "CDSoundEngine.h"

#include <cstdlib>
#include <dlfcn.h>
#include <utility>

#include "CCArray.h"
#include "CCCommon.h"
#include "CCDouble.h"
#include "CCFloat.h"
#include "CCInteger.h"
#include "CDNotificationCenter.h"
#include "CDOpenALSupport.h"
#include "CDSoundSource.h"
#include "CDUtilities.h"

using engine2d::CCArray;
using engine2d::CCLog;
using engine2d::CCObject;

NS_AUDIO_BEGIN

namespace {

// The mixer rate is shared by every engine in the process. s_mixerRateSet records that a rate was
// chosen, so that openAL does not replace it with the default.
float s_mixerSampleRate = CD_SAMPLE_RATE_DEFAULT;
bool s_mixerRateSet = false;
// The extension is looked up once per process, by the first engine that opens. A rate set after
// that is stored and reported by mixerSampleRate but no longer passed on.
bool s_mixerRateLookedUp = false;

// The ALSA library's error handler type (alsa/error.h), reached through
// dlsym so that a system without ALSA needs nothing.
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int err, const char* fmt, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

void quietAlsaError(const char*, int, const char*, int, const char*, ...)
{
}

// Opens the default device. Without a sound card (a headless machine) the
// ALSA library and OpenAL Soft each print their own failure lines while the
// backends are probed; the engine's own "sound is off" line says it once and
// plainly, so their output is held back for the probe. A log level the user
// set (ALSOFT_LOGLEVEL) is kept.
ALCdevice* openDefaultDevice(std::vector<ALCint>* attributes)
{
    attributes->clear();
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
    AlsaSetErrorHandler setHandler = alsa ? (AlsaSetErrorHandler)dlsym(alsa, "snd_lib_error_set_handler") : NULL;
    if (setHandler) {
        setHandler(quietAlsaError);
    }
    // Decided before setenv, because afterwards the variable would exist in either case and a
    // level set by the user could not be told from this one.
    const bool quietOpenAL = getenv("ALSOFT_LOGLEVEL") == NULL;
    if (quietOpenAL) {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
    }
    ALCdevice* device = alcOpenDevice(NULL);
    if (quietOpenAL) {
        unsetenv("ALSOFT_LOGLEVEL");
    }
    if (setHandler) {
        // NULL puts ALSA's default handler back. This has to come before dlclose, while the
        // library that holds the function is certain to be loaded.
        setHandler(NULL);
    }
    if (alsa) {
        dlclose(alsa);   // OpenAL Soft holds its own reference while it uses it
    }
    return device;
}

CDSoundEngine::DeviceOpener s_deviceOpener = openDefaultDevice;

// The vendor extension that sets the mixer's output rate; absent on most
// platforms, in which case the rate setting is only remembered.
typedef ALvoid (*alcMixerOutputRateProc)(const ALdouble value);

} // namespace

// ---------------------------------------------------------------------------

CDBufferLoadRequest* CDBufferLoadRequest::create(int soundId, const char* filePath)
{
    // The new object's own reference goes to the autorelease pool, so a caller that keeps the
    // request must retain it.
    CDBufferLoadRequest* r = new CDBufferLoadRequest();
    r->init(soundId, filePath);
    r->autorelease();
    return r;
}

bool CDBufferLoadRequest::init(int soundId, const char* filePath)
{
    m_soundId = soundId;
    // A null path is stored as an empty string, since a std::string cannot be assigned from NULL.
    m_filePath = filePath ? filePath : "";
    return true;
}

// ---------------------------------------------------------------------------

void CDSoundEngine::setDeviceOpener(DeviceOpener opener)
{
    // NULL brings the default opener back. The choice applies to engines created afterwards, as
    // openAL calls the opener once during init.
    s_deviceOpener = opener ? opener : openDefaultDevice;
}

void CDSoundEngine::setMixerSampleRate(float rate)
{
    s_mixerRateSet = true;
    s_mixerSampleRate = rate;
}

float CDSoundEngine::mixerSampleRate()
{
    return s_mixerSampleRate;
}

CDSoundEngine* CDSoundEngine::create()
{
    CDSoundEngine* e = new CDSoundEngine();
    // init returns true even when no device could be opened, so a non-null engine does not prove
    // that sound works.
    if (!e->init()) {
        delete e;
        return NULL;
    }
    e->autorelease();
    return e;
}

CDSoundEngine::CDSoundEngine()
{
    for (int i = 0; i < CD_SOURCE_LIMIT; ++i) {
        m_sources[i].usable = false;
        m_sources[i].sourceId = 0;
        m_sources[i].attachedBufferId = 0;
    }
}

bool CDSoundEngine::init()
{
    m_asynchLoadProgress = 0.0f;
    m_bufferTotal = CD_BUFFERS_START;
    // The slots must exist before openAL runs, because setUpBuffers writes the generated buffer
    // ids into them.
    m_buffers.assign(m_bufferTotal, _bufferInfo{0, CD_BS_EMPTY, NULL, 0, 0, 0});
    openAL();
    if (m_functioning) {
        // The whole pool starts out as group 0, so sounds can be played before the caller defines
        // groups of its own.
        int all = m_sourceTotal;
        defineSourceGroups(&all, 1);
        m_preMuteGain = masterGain();
        m_mute = false;
        m_enabled = true;
        testGetGain();
    }
    return true;
}

void CDSoundEngine::openAL()
{
    m_context = NULL;
    m_functioning = false;
    if (!s_mixerRateSet) {
        setMixerSampleRate(CD_SAMPLE_RATE_DEFAULT);
    }
    if (!s_mixerRateLookedUp) {
        s_mixerRateLookedUp = true;
        alcMixerOutputRateProc proc =
            (alcMixerOutputRateProc)alcGetProcAddress(NULL, "alcMacOSXMixerOutputRate");
        if (proc) {
            proc(s_mixerSampleRate);
        }
    }
    std::vector<ALCint> attributes;
    m_device = s_deviceOpener(&attributes);
    if (!m_device) {
        CCLog("Audio: no OpenAL device; sound is off");
        return;
    }
    if (!attributes.empty() && attributes.back() != 0) {
        attributes.push_back(0);
    }
    m_context = alcCreateContext(m_device, attributes.empty() ? NULL : attributes.data());
    if (!m_context) {
        // Without a context nothing can be played: report it rather than
        // pretend to work.
        CCLog("Audio: no OpenAL context; sound is off");
        alcCloseDevice(m_device);
        m_device = NULL;
        return;
    }
    // The generating calls below act on the current context, so it has to be made current first.
    alcMakeContextCurrent(m_context);
    setUpBuffers(0, m_bufferTotal);
    generateSources();
    alGetError();
    m_functioning = true;
}

void CDSoundEngine::generateSources()
{
    // Sources are requested one at a time until OpenAL refuses or the limit is reached. The usable
    // ones therefore fill indices 0 to m_sourceTotal - 1 without gaps, which the loops over
    // m_sourceTotal elsewhere depend on.
    m_sourceTotal = 0;
    for (int i = 0; i < CD_SOURCE_LIMIT; ++i) {
        alGetError();
        alGenSources(1, &m_sources[i].sourceId);
        if (alGetError() != AL_NO_ERROR) {
            m_sources[i].usable = false;
            m_sources[i].sourceId = 0;
            break;
        }
        alSourcei(m_sources[i].sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            m_sources[i].usable = false;
            alDeleteSources(1, &m_sources[i].sourceId);
            m_sources[i].sourceId = 0;
            break;
        }
        m_sources[i].usable = true;
        m_sources[i].attachedBufferId = 0;
        ++m_sourceTotal;
    }
    for (int i = m_sourceTotal; i < CD_SOURCE_LIMIT; ++i) {
        m_sources[i].usable = false;
    }
}

void CDSoundEngine::setUpBuffers(int startIndex, int endIndex)
{
    // The end index is excluded: growing the table from 64 to 80 slots prepares 64 to 79. A slot
    // whose buffer cannot be generated keeps id 0 and the failed state, and the others carry on.
    for (int i = startIndex; i < endIndex; ++i) {
        _bufferInfo& b = m_buffers[i];
        alGetError();
        alGenBuffers(1, &b.bufferId);
        b.bufferData = NULL;
        if (alGetError() == AL_NO_ERROR) {
            b.bufferState = CD_BS_EMPTY;
        } else {
            b.bufferId = 0;
            b.bufferState = CD_BS_FAILED;
        }
    }
}

void CDSoundEngine::testGetGain()
{
    if (m_sourceTotal == 0) {
        m_getGainWorks = false;
        return;
    }
    ALuint s = m_sources[0].sourceId;
    // Writing 0 first makes sure that a 0.7 read back comes from the second write and not from an
    // earlier value. The source is left at 0.7, which does no harm to playSound because it sets
    // the gain for each sound.
    alSourcef(s, AL_GAIN, 0.0f);
    alSourcef(s, AL_GAIN, 0.7f);
    ALfloat value = 0.0f;
    alGetSourcef(s, AL_GAIN, &value);
    m_getGainWorks = value == 0.7f;
    alGetError();
}

CDSoundEngine::~CDSoundEngine()
{
    // The loader thread uses this object's buffers and mutex, so it must finish before anything is
    // torn down.
    waitForAsynchLoad();
    // Sound sources that outlive the engine must not call back into it.
    for (CDSoundSource* s : m_soundSources) {
        s->_engineGone();
    }
    m_soundSources.clear();
    if (m_context) {
        // Another engine's context stays current when this one goes.
        ALCcontext* previous = alcGetCurrentContext();
        alcMakeContextCurrent(m_context);
        stopAllSounds();
        freeSourceGroups();
        // Sources are detached and deleted before the buffers, since OpenAL refuses to delete a
        // buffer that a source still holds.
        for (int i = 0; i < m_sourceTotal; ++i) {
            alSourcei(m_sources[i].sourceId, AL_BUFFER, 0);
            alDeleteSources(1, &m_sources[i].sourceId);
        }
        for (int i = 0; i < m_bufferTotal; ++i) {
            if (m_buffers[i].bufferId) {
                alDeleteBuffers(1, &m_buffers[i].bufferId);
            }
        }
        alGetError();
        // A context must not be current while it is destroyed, so if this engine's own was
        // current, none is afterwards.
        alcMakeContextCurrent(previous == m_context ? NULL : previous);
        alcDestroyContext(m_context);
        m_context = NULL;
    }
    if (m_device) {
        // The device is closed last, because OpenAL will not close one that still has a context.
        alcCloseDevice(m_device);
        m_device = NULL;
    }
    m_functioning = false;
}

// --- source groups ---------------------------------------------------------

void CDSoundEngine::freeSourceGroups()
{
    m_sourceGroups.clear();
    m_sourceGroupTotal = 0;
}

bool CDSoundEngine::defineSourceGroups(CCArray* counts)
{
    std::vector<int> values;
    if (counts) {
        for (unsigned int i = 0; i < counts->count(); ++i) {
            CCObject* o = counts->objectAtIndex(i);
            // An entry that is not a number counts as 0 and yields an empty group, so the groups
            // after it keep their ids. Fractions are cut off: 2.9 becomes 2.
            int v = 0;
            if (engine2d::CCInteger* n = dynamic_cast<engine2d::CCInteger*>(o)) {
                v = n->getValue();
            } else if (engine2d::CCFloat* f = dynamic_cast<engine2d::CCFloat*>(o)) {
                v = (int)f->getValue();
            } else if (engine2d::CCDouble* d = dynamic_cast<engine2d::CCDouble*>(o)) {
                v = (int)d->getValue();
            }
            values.push_back(v);
        }
    }
    return defineSourceGroups(values.data(), (int)values.size());
}

bool CDSoundEngine::defineSourceGroups(const int* counts, int total)
{
    // The sizes are checked in full before anything changes, so a refused call leaves the old
    // groups and their playing sounds as they were.
    long sum = 0;
    for (int i = 0; i < total; ++i) {
        if (counts[i] < 0) {
            CCLog("Audio: source group %d has a negative size (%d); groups unchanged", i, counts[i]);
            return false;
        }
        sum += counts[i];
    }
    if (total < 0 || sum > m_sourceTotal) {
        CCLog("Audio: source groups need %ld sources, %d exist; groups unchanged", sum, m_sourceTotal);
        return false;
    }
    // Sources may land in a different group under the new layout, so what they play is stopped
    // first.
    if (!m_sourceGroups.empty()) {
        stopAllSounds();
        freeSourceGroups();
    }
    int next = 0;
    for (int g = 0; g < total; ++g) {
        _sourceGroup group;
        group.startIndex = 0;
        group.currentIndex = 0;
        group.totalSources = counts[g];
        group.enabled = false;
        group.nonInterruptible = false;
        for (int i = 0; i < counts[g]; ++i) {
            // Each status packs the source index above a lock bit: source 5 is stored as 10 while
            // free and 11 while locked. The counter runs on across groups, so sizes 3 and 2 give
            // sources 0, 1, 2 and then 3, 4. No source belongs to two groups.
            group.sourceStatuses.push_back((next++) << 1);
        }
        m_sourceGroups.push_back(std::move(group));
    }
    m_sourceGroupTotal = (unsigned int)total;
    return true;
}

bool CDSoundEngine::validSourceGroup(int sourceGroupId) const
{
    return sourceGroupId >= 0 && sourceGroupId < (int)m_sourceGroups.size();
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (validSourceGroup(sourceGroupId)) {
        m_sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
    }
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (!validSourceGroup(sourceGroupId)) {
        return;
    }
    // While this flag is set, playSound returns CD_MUTE for the group, and setting it also stops
    // what the group is playing. Clearing it lets new sounds in but restarts nothing.
    m_sourceGroups[sourceGroupId].enabled = enabled;
    if (enabled) {
        stopSourceGroup(sourceGroupId);
    }
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId)
{
    return validSourceGroup(sourceGroupId) && m_sourceGroups[sourceGroupId].enabled;
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!m_functioning || !validSourceGroup(sourceGroupId)) {
        return;
    }
    for (int status : m_sourceGroups[sourceGroupId].sourceStatuses) {
        alSourceStop(m_sources[status >> 1].sourceId);
    }
}

int CDSoundEngine::getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (!validSourceGroup(sourceGroupId)) {
        return -1;
    }
    _sourceGroup& group = m_sourceGroups[sourceGroupId];
    const int total = (int)group.sourceStatuses.size();
    if (total == 0) {
        return -1;
    }
    // The search resumes just after the source handed out last, which spreads sounds over the
    // group and makes the one started longest ago the likeliest to be cut off.
    int start = group.startIndex;
    if (start < 0 || start >= total) {
        start = 0;
    }
    int i = start;
    do {
        int status = group.sourceStatuses[i];
        int candidate = status >> 1;
        bool skip = (status & 1) != 0 || !m_sources[candidate].usable;
        if (!skip) {
            // A looping sound that plays or is paused holds its source in
            // every group: cutting it off would end it for good, while a
            // one-shot cut off early is only shortened. Other playing sources
            // are skipped only in a non-interruptible group.
            ALint state = 0, looping = AL_FALSE;
            alGetSourcei(m_sources[candidate].sourceId, AL_SOURCE_STATE, &state);
            alGetSourcei(m_sources[candidate].sourceId, AL_LOOPING, &looping);
            const bool sounding = state == AL_PLAYING || state == AL_PAUSED;
            skip = (sounding && looping == AL_TRUE) || (group.nonInterruptible && state == AL_PLAYING);
        }
        if (!skip) {
            group.currentIndex = i;
            // With three entries and a start at 1, if entry 1 is locked and entry 2 is free, entry
            // 2 is returned and the next search starts at 0.
            group.startIndex = i + 1 >= total ? 0 : i + 1;
            return candidate;
        }
        // The index wraps at the end and the loop stops on reaching its start again, so each entry
        // is looked at once before -1 reports that nothing is available.
        i = i + 1 >= total ? 0 : i + 1;
    } while (i != start);
    return -1;
}

void CDSoundEngine::_lockSource(int sourceIndex, bool lock)
{
    for (_sourceGroup& group : m_sourceGroups) {
        for (int& status : group.sourceStatuses) {
            // A source sits in at most one group, so the first match is the only one. For a source
            // outside the groups the call does nothing.
            if ((status >> 1) == sourceIndex) {
                status = lock ? (status | 1) : (status & ~1);
                return;
            }
        }
    }
}

bool CDSoundEngine::isSourceLocked(int sourceIndex) const
{
    for (const _sourceGroup& group : m_sourceGroups) {
        for (int status : group.sourceStatuses) {
            if ((status >> 1) == sourceIndex) {
                return (status & 1) != 0;
            }
        }
    }
    return false;
}

ALuint CDSoundEngine::sourceIdAtIndex(int index) const
{
    if (index < 0 || index >= m_sourceTotal) {
        return 0;
    }
    return m_sources[index].sourceId;
}

// --- playing ---------------------------------------------------------------

ALuint CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain,
                                bool loop)
{
    // CD_MUTE means that no source was even looked for, which includes a sound that is not loaded.
    // CD_NO_SOURCE below means that the group had none to give or that OpenAL refused to play.
    if (!m_enabled || !m_functioning || !validateBufferId(soundId) ||
        sourceGroupEnabled(sourceGroupId)) {
        return CD_MUTE;
    }
    int sourceIndex = getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex < 0) {
        return CD_NO_SOURCE;
    }
    ALuint source = m_sources[sourceIndex].sourceId;
    ALuint buffer = m_buffers[soundId].bufferId;
    alGetError();
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // OpenAL refuses a new buffer on a paused source as on a playing one.
    if (state == AL_PLAYING || state == AL_PAUSED) {
        alSourceStop(source);
    }
    alSourcei(source, AL_BUFFER, (ALint)buffer);
    alSourcef(source, AL_PITCH, pitch);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    // Pan is the source's x position, negative to the left for a listener in the default
    // orientation. OpenAL positions mono buffers only, so pan does not move a stereo sound.
    alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
    alGetError();
    alSourcePlay(source);
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) {
        // unloadBuffer searches for this id to find the sources it has to detach.
        m_sources[sourceIndex].attachedBufferId = buffer;
        return source;
    }
    m_lastErrorCode = error;
    if (alcGetCurrentContext() == NULL) {
        CDNotificationCenter::defaultCenter()->postNotification(kCDN_BadAlContext);
    }
    return CD_NO_SOURCE;
}

void CDSoundEngine::stopSound(ALuint sourceId)
{
    if (m_functioning) {
        alSourceStop(sourceId);
        alGetError();
    }
}

void CDSoundEngine::pauseSound(ALuint sourceId)
{
    if (m_functioning) {
        alSourcePause(sourceId);
        alGetError();
    }
}

void CDSoundEngine::resumeSound(ALuint sourceId)
{
    if (!m_functioning) {
        return;
    }
    ALint state = 0;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // Only a paused source is resumed. alSourcePlay would start a stopped or playing one again
    // from the beginning.
    if (alGetError() == AL_NO_ERROR && state == AL_PAUSED) {
        alSourcePlay(sourceId);
        alGetError();
    }
}

void CDSoundEngine::stopAllSounds()
{
    for (int i = 0; i < m_sourceTotal; ++i) {
        alSourceStop(m_sources[i].sourceId);
    }
    alGetError();
}

void CDSoundEngine::pauseAllSounds()
{
    for (int i = 0; i < m_sourceTotal; ++i) {
        pauseSound(m_sources[i].sourceId);
    }
}

void CDSoundEngine::resumeAllSounds()
{
    // Each source is judged by its state alone, so a sound paused singly before pauseAllSounds is
    // resumed here as well.
    for (int i = 0; i < m_sourceTotal; ++i) {
        resumeSound(m_sources[i].sourceId);
    }
}

// --- buffers ---------------------------------------------------------------

bool CDSoundEngine::loadBuffer(int soundId, const char* filePath)
{
    std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    if (path.empty()) {
        return false;
    }
    ALsizei size = 0;
    ALenum format = 0;
    ALsizei freq = 0;
    // Decoding happens before the mutex is taken, so a slow file does not hold up another load. A
    // failed decode passes NULL on, which marks the slot as failed.
    void* data = CDGetOpenALAudioData(path.c_str(), &size, &format, &freq);
    bool ok = loadBufferFromData(soundId, data, format, size, freq);
    // alBufferData copies the bytes, so the block can be freed whether or not the load succeeded.
    std::free(data);
    return ok;
}

bool CDSoundEngine::loadBufferFromData(int soundId, void* data, ALenum format, ALsizei size,
                                       ALsizei freq)
{
    std::lock_guard<std::mutex> lock(m_mutexBufferLoad);
    if (!m_functioning || soundId < 0) {
        return false;
    }
    if (soundId >= m_bufferTotal) {
        // The table grows in whole steps that are just large enough. With a step of 16 and 64
        // slots, id 64 adds 16 and id 80 adds (16 / 16 + 1) * 16 = 32.
        int increment = ((soundId - m_bufferTotal) / CD_BUFFERS_INCREMENT + 1) * CD_BUFFERS_INCREMENT;
        int oldTotal = m_bufferTotal;
        m_buffers.resize(oldTotal + increment, _bufferInfo{0, CD_BS_EMPTY, NULL, 0, 0, 0});
        m_bufferTotal = oldTotal + increment;
        setUpBuffers(oldTotal, m_bufferTotal);
    }
    // This reference must be taken after the resize above, which can move the slots in memory.
    _bufferInfo& slot = m_buffers[soundId];
    if (!data) {
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    // A loaded or failed slot gets a fresh buffer first. The mutex is held here and is not
    // recursive, so unloadBuffer must not lock it.
    if (slot.bufferState != CD_BS_EMPTY) {
        if (!unloadBuffer(soundId)) {
            return false;
        }
    }
    alGetError();
    alBufferData(slot.bufferId, format, data, size, freq);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        m_lastErrorCode = error;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.format = format;
    slot.sizeInBytes = size;
    slot.frequencyInHertz = freq;
    slot.bufferState = CD_BS_LOADED;
    return true;
}

bool CDSoundEngine::unloadBuffer(int soundId)
{
    if (soundId < 0 || soundId >= m_bufferTotal || !m_functioning) {
        return false;
    }
    _bufferInfo& slot = m_buffers[soundId];
    if (slot.bufferId != 0) {
        // OpenAL will not delete a buffer that is attached to a source, so each source known to
        // hold it is stopped and detached first.
        for (int i = 0; i < m_sourceTotal; ++i) {
            if (m_sources[i].attachedBufferId == slot.bufferId) {
                alGetError();
                alSourceStop(m_sources[i].sourceId);
                alSourcei(m_sources[i].sourceId, AL_BUFFER, 0);
                if (alGetError() == AL_NO_ERROR) {
                    m_sources[i].attachedBufferId = 0;
                }
            }
        }
        alGetError();
        alDeleteBuffers(1, &slot.bufferId);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            m_lastErrorCode = error;
            slot.bufferState = CD_BS_FAILED;
            return false;
        }
    }
    // A new buffer id is generated at once, so an emptied slot is ready for the next load. A slot
    // with id 0 skips the deletion and simply gets another try here.
    alGenBuffers(1, &slot.bufferId);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        m_lastErrorCode = error;
        slot.bufferId = 0;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.bufferState = CD_BS_EMPTY;
    slot.format = 0;
    slot.sizeInBytes = 0;
    slot.frequencyInHertz = 0;
    return true;
}

bool CDSoundEngine::validateBufferId(int soundId)
{
    return soundId >= 0 && soundId < m_bufferTotal && m_buffers[soundId].bufferState == CD_BS_LOADED;
}

float CDSoundEngine::bufferDurationInSeconds(int soundId)
{
    if (!validateBufferId(soundId)) {
        return -1.0f;
    }
    const _bufferInfo& b = m_buffers[soundId];
    // The factor is one divided by the bytes in a sample frame. For 16-bit stereo that is 1/4, so
    // 176400 bytes at 44100 Hz give 0.25 * 176400 / 44100 = 1 second. An unknown format gives 0,
    // while -1 means that the sound is not loaded.
    float factor = 0.0f;
    switch (b.format) {
    case AL_FORMAT_MONO8: factor = 1.0f; break;
    case AL_FORMAT_MONO16: factor = 0.5f; break;
    case AL_FORMAT_STEREO8: factor = 0.5f; break;
    case AL_FORMAT_STEREO16: factor = 0.25f; break;
    default: factor = 0.0f; break;
    }
    if (b.frequencyInHertz <= 0) {
        return 0.0f;
    }
    return factor * (float)b.sizeInBytes / (float)b.frequencyInHertz;
}

ALsizei CDSoundEngine::bufferSizeInBytes(int soundId)
{
    return validateBufferId(soundId) ? m_buffers[soundId].sizeInBytes : -1;
}

ALsizei CDSoundEngine::bufferFrequencyInHertz(int soundId)
{
    return validateBufferId(soundId) ? m_buffers[soundId].frequencyInHertz : -1;
}

ALuint CDSoundEngine::bufferIdForSound(int soundId)
{
    // The id is returned whatever the slot's state, so a nonzero result does not mean that a sound
    // is loaded.
    return soundId >= 0 && soundId < m_bufferTotal ? m_buffers[soundId].bufferId : 0;
}

int CDSoundEngine::bufferStateForSound(int soundId)
{
    return soundId >= 0 && soundId < m_bufferTotal ? m_buffers[soundId].bufferState : CD_BS_FAILED;
}

// --- gain, mute, enable ----------------------------------------------------

float CDSoundEngine::masterGain()
{
    // While muted the listener's gain is 0, so the remembered gain is reported instead.
    if (m_mute || !m_functioning) {
        return m_preMuteGain;
    }
    ALfloat gain = 1.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void CDSoundEngine::setMasterGain(float newGainValue)
{
    if (m_mute || !m_functioning) {
        m_preMuteGain = newGainValue;
        return;
    }
    alListenerf(AL_GAIN, newGainValue);
}

void CDSoundEngine::setMute(bool newMuteValue)
{
    if (newMuteValue == m_mute) {
        return;
    }
    if (newMuteValue) {
        // The gain has to be read before m_mute is set, since masterGain would otherwise return
        // the older remembered value.
        m_preMuteGain = masterGain();
        m_mute = true;
        if (m_functioning) {
            alListenerf(AL_GAIN, 0.0f);
        }
    } else {
        // The flag is cleared first, or setMasterGain would only store the gain again. Muting at
        // 0.8, setting 0.5 while muted and then unmuting leaves the listener at 0.5.
        m_mute = false;
        setMasterGain(m_preMuteGain);
    }
}

void CDSoundEngine::setEnabled(bool enabledValue)
{
    if (m_enabled == enabledValue) {
        return;
    }
    m_enabled = enabledValue;
    if (!m_enabled) {
        stopAllSounds();
    }
}

// --- sound sources ---------------------------------------------------------

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!m_functioning) {
        return NULL;
    }
    int sourceIndex = getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex < 0) {
        return NULL;
    }
    ALuint sourceId = m_sources[sourceIndex].sourceId;
    CDSoundSource* result = new CDSoundSource(sourceId, sourceIndex, this);
    ALfloat currentGain = 1.0f;
    alGetSourcef(sourceId, AL_GAIN, &currentGain);
    result->_setPreMuteGain(currentGain);
    // The lock keeps getSourceIndexForSourceGroup from handing this source to another sound while
    // the object owns it.
    _lockSource(sourceIndex, true);
    if (!_soundSourceAttachToBuffer(result, soundId)) {
        result->release();
        return NULL;
    }
    result->setPitch(1.0f);
    result->setPan(0.0f);
    result->setGain(1.0f);
    result->setLooping(false);
    // The reference from new goes to the autorelease pool, so the caller must retain the object to
    // keep it.
    result->autorelease();
    return result;
}

bool CDSoundEngine::_soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId)
{
    if (!m_functioning || soundId < 0 || soundId >= m_bufferTotal) {
        return false;
    }
    ALuint source = soundSource->sourceId();
    ALint state = 0;
    alGetError();
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        alSourceStop(source);
    }
    alGetError();
    alSourcei(source, AL_BUFFER, (ALint)m_buffers[soundId].bufferId);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        m_lastErrorCode = error;
        return false;
    }
    // Recorded only after OpenAL has accepted the buffer, so that unloadBuffer later finds this
    // source by the right id.
    m_sources[soundSource->sourceIndex()].attachedBufferId = m_buffers[soundId].bufferId;
    soundSource->_setSoundIdValue(soundId);
    return true;
}

void CDSoundEngine::_attachSoundSource(CDSoundSource* source)
{
    // The engine keeps a plain pointer and takes no reference. A source must therefore be detached
    // before it is destroyed, or the engine's destructor would call into a dead object.
    m_soundSources.insert(source);
}

void CDSoundEngine::_detachSoundSource(CDSoundSource* source)
{
    m_soundSources.erase(source);
}

// --- asynchronous loading --------------------------------------------------

void CDSoundEngine::loadBuffersAsynchronously(CCArray* loadRequests)
{
    // Copy the requests here: reference counts are for the main thread only.
    std::vector<std::pair<int, std::string>> requests;
    if (loadRequests) {
        for (unsigned int i = 0; i < loadRequests->count(); ++i) {
            CDBufferLoadRequest* r = dynamic_cast<CDBufferLoadRequest*>(loadRequests->objectAtIndex(i));
            if (r) {
                requests.emplace_back(r->soundId(), r->filePath());
            }
        }
    }
    // One loader runs at a time, so a second call blocks until the first batch is done. Assigning
    // to a std::thread that is still joinable would end the process.
    waitForAsynchLoad();
    m_asynchLoader = std::thread([this, requests]() {
        m_asynchLoadProgress = 0.0f;
        // Each request counts the same, whether or not it loads: four requests advance the
        // progress by 0.25 each.
        float step = requests.empty() ? 0.0f : 1.0f / (float)requests.size();
        for (const auto& r : requests) {
            loadBuffer(r.first, r.second.c_str());
            m_asynchLoadProgress = m_asynchLoadProgress + step;
        }
        // Set outright because the added steps may not sum to exactly 1, and an empty list adds
        // none.
        m_asynchLoadProgress = 1.0f;
        CDNotificationCenter::defaultCenter()->postNotification(kCDN_AsynchLoadComplete);
    });
}

void CDSoundEngine::waitForAsynchLoad()
{
    // Joining a thread that was never started or was already joined would throw, so repeated calls
    // simply return.
    if (m_asynchLoader.joinable()) {
        m_asynchLoader.join();
    }
}

NS_AUDIO_END
