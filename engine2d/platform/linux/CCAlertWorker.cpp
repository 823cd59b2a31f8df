/*
 * Runs queued alerts one at a time on a worker thread that the first post starts. post appends
 * under the mutex and wakes the thread, which takes the oldest entry and calls show with the mutex
 * released. stop sets a flag, empties the queue, then joins or detaches the thread depending on
 * whether a box is showing. What the thread touches lives in State.
 */
#include "CCAlertWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

NS_CC_BEGIN

struct CCAlertWorker::State
{
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::pair<std::string, std::string> > queue;
    bool stop = false;
    bool showing = false;
    std::thread thread;
    ShowFunction show;
};

CCAlertWorker::CCAlertWorker(ShowFunction show)
    : m_state(std::make_shared<State>())
    , m_bLeftOpen(false)
{
    m_state->show = std::move(show);
}

CCAlertWorker::~CCAlertWorker()
{
    stop();
}

void CCAlertWorker::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stop) {
            return;
        }
        m_state->stop = true;
        m_state->queue.clear();
        // The thread changes showing under this same mutex, and stop is already set, so no new box
        // can open between this reading and the choice to join or detach.
        m_bLeftOpen = m_state->showing;
        // Moved out so that the join runs without the mutex, which the thread needs to see stop
        // and return.
        thread = std::move(m_state->thread);
    }
    m_state->cond.notify_all();
    if (!thread.joinable()) {
        return;
    }
    if (m_bLeftOpen) {
        // The box waits for the user, who may never come: the thread holds
        // its own share of the state and ends with the process.
        thread.detach();
    } else {
        thread.join();
    }
}

void CCAlertWorker::post(const std::string& title, const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->stop) {
        return;
    }
    m_state->queue.push_back(std::make_pair(title, message));
    if (!m_state->thread.joinable()) {
        // The thread captures this shared pointer rather than the worker, because a detached
        // thread can outlive the worker.
        std::shared_ptr<State> state = m_state;
        m_state->thread = std::thread([state] {
            for (;;) {
                std::pair<std::string, std::string> alert;
                {
                    std::unique_lock<std::mutex> lock(state->mutex);
                    state->showing = false;
                    state->cond.wait(lock, [&state] { return state->stop || !state->queue.empty(); });
                    if (state->stop) {
                        return;
                    }
                    alert = state->queue.front();
                    state->queue.pop_front();
                    state->showing = true;
                }
                state->show(alert.first, alert.second);
            }
        });
    }
    m_state->cond.notify_one();
}

NS_CC_END
