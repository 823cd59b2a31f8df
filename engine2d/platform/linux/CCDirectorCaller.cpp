#include "CCDirectorCaller.h"

#include <chrono>
#include <cmath>

#include "CCClock.h"
#include "CCManualClock.h"
#include "CCPlatformBackend.h"

NS_CC_BEGIN

namespace {
CCDirectorCaller::TickCallback& tickCallback()
{
    static CCDirectorCaller::TickCallback s_callback;
    return s_callback;
}

// Frame intervals above an hour make no sense; the cap keeps the integer
// conversion defined.
const double kMaxInterval = 60.0 * 3600.0;
} // namespace

CCDirectorCaller::CCDirectorCaller()
    : m_nInterval(1)
    , m_bLinked(false)
    , m_dNextTick(0)
    , m_bStopRequested(false)
    , m_pStepClock(NULL)
    , m_pTickEnds(NULL)
{
}

CCDirectorCaller::~CCDirectorCaller()
{
    if (m_pStepClock && CCClock::getSource() == m_pStepClock) {
        CCClock::setSource(NULL);
    }
    delete m_pStepClock;
}

CCDirectorCaller* CCDirectorCaller::sharedDirectorCaller()
{
    // Static storage: destroy() resets it rather than deleting it, so a tick
    // that ends the director (which destroys the caller) returns safely.
    static CCDirectorCaller s_caller;
    return &s_caller;
}

void CCDirectorCaller::destroy()
{
    CCDirectorCaller* caller = sharedDirectorCaller();
    caller->m_bLinked = false;
    caller->m_nInterval = 1;
}

void CCDirectorCaller::setTickCallback(const TickCallback& callback)
{
    tickCallback() = callback;
}

void CCDirectorCaller::relink()
{
    m_bLinked = true;
    m_dNextTick = CCClock::now();
}

void CCDirectorCaller::startMainLoop()
{
    relink();
}

void CCDirectorCaller::setAnimationInterval(double seconds)
{
    // Truncation as before, but a period shorter than one refresh runs at
    // every refresh rather than giving an interval of 0.
    double frames = std::trunc(seconds * 60.0);
    if (!(frames >= 1.0)) {
        frames = 1.0;
    } else if (frames > kMaxInterval) {
        frames = kMaxInterval;
    }
    m_nInterval = (int)frames;
    relink();
}

void CCDirectorCaller::doCaller()
{
    TickCallback callback = tickCallback();
    if (callback) {
        callback();
    }
}

bool CCDirectorCaller::pollTick()
{
    if (!m_bLinked) {
        return false;
    }
    double now = CCClock::now();
    if (now < m_dNextTick) {
        return false;
    }
    // Like a display link, a late tick is not made up for: the next one is a
    // whole period after this one when the schedule has fallen behind.
    m_dNextTick += getFramePeriod();
    if (m_dNextTick <= now) {
        m_dNextTick = now + getFramePeriod();
    }
    doCaller();
    return true;
}

double CCDirectorCaller::secondsUntilNextTick() const
{
    if (!m_bLinked) {
        return 0;
    }
    double wait = m_dNextTick - CCClock::now();
    return wait > 0 ? wait : 0;
}

void CCDirectorCaller::stepFrame(double dt)
{
    CCManualClock* clock = dynamic_cast<CCManualClock*>(CCClock::getSource());
    if (!clock) {
        if (!m_pStepClock) {
            m_pStepClock = new CCManualClock(CCClock::now());
        }
        clock = m_pStepClock;
        CCClock::setSource(clock);
    }
    clock->advance(dt);
    doCaller();
}

unsigned int CCDirectorCaller::runLoop(unsigned int maxFrames)
{
    m_bStopRequested = false;
    unsigned int frames = 0;
    CCPlatformBackend* backend = CCPlatformBackend::shared();
    while (!m_bStopRequested && m_bLinked) {
        backend->processEvents();
        if (backend->isQuitRequested()) {
            break;
        }
        if (m_stopBeforeTick && m_stopBeforeTick()) {
            break;
        }
        if (pollTick()) {
            if (m_pTickEnds) {
                m_pTickEnds->push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
            }
            ++frames;
            if (maxFrames != 0 && frames >= maxFrames) {
                break;
            }
            continue;
        }
        CCClock::sleep(secondsUntilNextTick());
    }
    return frames;
}

NS_CC_END
