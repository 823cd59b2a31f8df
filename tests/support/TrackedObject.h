#ifndef TARVEX_TEST_TRACKED_OBJECT_H
#define TARVEX_TEST_TRACKED_OBJECT_H

#include <string>
#include <vector>

#include "CCObject.h"

// A CCObject with a name that appends the name to a shared log when it is
// destroyed, and can be copied (the copy's name gets a "'" appended).
class TrackedObject : public engine2d::CCObject
{
public:
    explicit TrackedObject(const std::string& name, std::vector<std::string>* deaths = nullptr)
        : m_name(name), m_deaths(deaths) {}
    ~TrackedObject() override
    {
        if (m_deaths) {
            m_deaths->push_back(m_name);
        }
    }

    engine2d::CCObject* copyWithZone(engine2d::CCZone*) override
    {
        return new TrackedObject(m_name + "'", m_deaths);
    }
    bool isEqual(const engine2d::CCObject* other) override
    {
        const TrackedObject* o = dynamic_cast<const TrackedObject*>(other);
        return o && o->m_name == m_name;
    }

    void forceReferenceCount(unsigned int n) { m_uReference = n; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>* m_deaths;
};

#endif
