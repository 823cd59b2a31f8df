#ifndef TARVEX_TEST_PROBE_ACTION_H
#define TARVEX_TEST_PROBE_ACTION_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CCActionInterval.h"

// An interval action that logs what happens to it ("name.start",
// "name.update 0.5", "name.stop", "name.dies") into a shared log, and runs
// an optional hook inside each update, as a real action's update might
// (removing actions, nodes...). Its duration is given in seconds.
class ProbeAction : public engine2d::CCActionInterval
{
public:
    ProbeAction(const std::string& name, float duration, std::vector<std::string>* log)
        : m_name(name), m_log(log)
    {
        initWithDuration(duration);
    }
    ~ProbeAction() override { say("dies"); }

    // Autoreleased, as the engine's creators return actions.
    static ProbeAction* create(const std::string& name, float duration, std::vector<std::string>* log)
    {
        ProbeAction* p = new ProbeAction(name, duration, log);
        p->autorelease();
        return p;
    }

    void startWithTarget(engine2d::CCNode* target) override
    {
        engine2d::CCActionInterval::startWithTarget(target);
        say("start");
    }
    void stop() override
    {
        say("stop");
        engine2d::CCActionInterval::stop();
    }
    void update(float t) override
    {
        char buf[32];
        snprintf(buf, sizeof buf, "update %g", t);
        say(buf);
        if (onUpdate) {
            onUpdate(t);
        }
    }

    std::function<void(float)> onUpdate;
    bool firstTick() const { return m_bFirstTick; }
    const std::string& getName() const { return m_name; }

private:
    void say(const std::string& what)
    {
        if (m_log) {
            m_log->push_back(m_name + "." + what);
        }
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

#endif
