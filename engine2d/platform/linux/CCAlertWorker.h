#ifndef ENGINE2D_PLATFORM_LINUX_ALERT_WORKER_H
#define ENGINE2D_PLATFORM_LINUX_ALERT_WORKER_H

// Shows alerts one after the other on a thread of its own, so that a message
// box that waits for the user never holds up a frame. Its end never waits for
// a box either: when one is still open, the thread is left to the process's
// exit (its state is shared with it, so nothing it touches goes away first).

#include <functional>
#include <memory>
#include <string>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCAlertWorker
{
public:
    // show(title, message) blocks until the user closes the box.
    typedef std::function<void(const std::string&, const std::string&)> ShowFunction;

    explicit CCAlertWorker(ShowFunction show);
    // Drops the alerts not shown yet; joins the thread when it is idle and
    // detaches it when a box is open. Returns at once in both cases.
    ~CCAlertWorker();
    CCAlertWorker(const CCAlertWorker&) = delete;
    CCAlertWorker& operator=(const CCAlertWorker&) = delete;

    void post(const std::string& title, const std::string& message);
    // Whether a box was still open when the worker ended (so the thread that
    // shows it still uses the window system).
    bool leftABoxOpen() const { return m_bLeftOpen; }
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_bLeftOpen;
};

NS_CC_END

#endif
