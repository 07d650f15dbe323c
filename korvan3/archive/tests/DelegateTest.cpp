// TDelegate: handlers in insertion order, one subscription per method and
// object, removal, and a throwing handler that does not stop the others.
#include "korvan3/archive/Delegate.h"

#include <gmock/gmock.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace k3 {
namespace {

// Each handler appends "name.method" plus the value to a shared log, so the log shows which
// handlers ran and in what order; fails throws instead, to check that Invoke keeps going past it.
struct Listener {
    std::vector<std::string>* log;
    std::string name;
    void first(int v) { log->push_back(name + ".first" + std::to_string(v)); }
    void second(int v) { log->push_back(name + ".second" + std::to_string(v)); }
    void fails(int) { throw std::runtime_error("boom"); }
};

// freeHandler has no object to carry the log, so it writes through this global, which each test
// must point at its own log before Invoke.
std::vector<std::string>* gLog = nullptr;
void freeHandler(int v) { gLog->push_back("free" + std::to_string(v)); }

TEST(Delegate, CallsEachDistinctHandlerOnceInOrderOfSubscription)
{
    std::vector<std::string> log;
    gLog = &log;
    Listener a{&log, "a"}, b{&log, "b"};
    TDelegate<int> d;
    d.Add(&b, &Listener::first);
    d.Add(&a, &Listener::first);
    d.Add(&a, &Listener::second);
    d.Add(&a, &Listener::first); // same code and object: ignored
    d.Add(&freeHandler);
    d.Add(&freeHandler);
    // Four handlers remain: b.first, a.first, a.second and freeHandler. The repeat of a.first and
    // the second freeHandler add nothing.
    EXPECT_EQ(d.Count(), 4u);
    d.Invoke(7);
    EXPECT_THAT(log, ::testing::ElementsAre("b.first7", "a.first7", "a.second7", "free7"));

    log.clear();
    // Removal matches both object and method, so a.second survives the removal of a.first.
    d.Remove(&a, &Listener::first);
    d.Remove(&freeHandler);
    d.Invoke(1);
    EXPECT_THAT(log, ::testing::ElementsAre("b.first1", "a.second1"));
}

TEST(Delegate, AThrowingHandlerDoesNotStopTheRest)
{
    std::vector<std::string> log;
    Listener a{&log, "a"};
    TDelegate<int> d;
    d.Add(&a, &Listener::fails);
    d.Add(&a, &Listener::first);
    // The throwing handler is first in line, yet a.first still runs and nothing leaves Invoke.
    EXPECT_NO_THROW(d.Invoke(2));
    EXPECT_THAT(log, ::testing::ElementsAre("a.first2"));
}

} // namespace
} // namespace k3
