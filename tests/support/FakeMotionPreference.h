#pragma once

#include "platform/MotionPreference.h"

#include <memory>

namespace davlo::test {

// A reduce-motion wish the test sets, installed as the shared one while the object lives.
class FakeMotionPreference : public MotionPreference
{
public:
    bool reduce = false;
    bool reduceMotion() const override { return reduce; }
};

class InstalledMotionPreference
{
public:
    explicit InstalledMotionPreference(bool reduce) : m_fake(std::make_shared<FakeMotionPreference>())
    {
        m_fake->reduce = reduce;
        MotionPreference::setShared(m_fake);
    }
    ~InstalledMotionPreference() { MotionPreference::setShared(nullptr); }
    InstalledMotionPreference(const InstalledMotionPreference&) = delete;
    InstalledMotionPreference& operator=(const InstalledMotionPreference&) = delete;
    FakeMotionPreference& fake() { return *m_fake; }

private:
    std::shared_ptr<FakeMotionPreference> m_fake;
};

} // namespace davlo::test
