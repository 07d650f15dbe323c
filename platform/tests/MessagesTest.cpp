/*
 * Tests the message layer: targets with ids, PostMessage and SendMessage delivered through the
 * current Dispatcher, timers tied to targets, and the LiveObjects registry that lets deliveries
 * notice that a target has died. The fixture installs a ManualDispatcher, so nothing is delivered
 * until the test pumps it on its own thread. A HoldingDispatcher shows that SendMessage is
 * released when queued work is thrown away.
 */
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace k3::platform;

namespace {

constexpr int kWaitMs = 5000;

// Records what reached it and on which thread.
class Recorder : public MessageTarget {
public:
    // Kept in arrival order, with the thread each message arrived on at the same index in threads.
    std::vector<Message> got;
    std::vector<std::thread::id> threads;
    // Optional hook, used to set a message's result for SendMessage.
    std::function<void(Message&)> onMessage;
    void handleMessage(Message& m) override {
        got.push_back(m);
        threads.push_back(std::this_thread::get_id());
        if (onMessage) onMessage(m);
    }
};

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { setDispatcher(&loop_); }
    void TearDown() override { setDispatcher(nullptr); }
    ManualDispatcher loop_;
};

TEST_F(MessagesTest, PostFromAnotherThreadArrivesOnTheDispatchThread) {
    Recorder r;
    std::thread([&] { EXPECT_TRUE(PostMessage(r.targetId(), WM_USER + 1, 7, -2)); }).join();
    EXPECT_TRUE(r.got.empty());   // nothing runs before the loop does
    ASSERT_TRUE(loop_.pumpUntil([&] { return !r.got.empty(); }, kWaitMs));
    EXPECT_EQ(r.got[0].msg, WM_USER + 1);
    EXPECT_EQ(r.got[0].wParam, 7u);
    EXPECT_EQ(r.got[0].lParam, -2);
    EXPECT_EQ(r.threads[0], std::this_thread::get_id());
}

TEST_F(MessagesTest, MessagesKeepTheirOrder) {
    Recorder r;
    // One pump delivers all 50 queued messages, in the order they were posted.
    for (WPARAM i = 0; i < 50; ++i) PostMessage(r.targetId(), WM_USER, i, 0);
    loop_.pump();
    ASSERT_EQ(r.got.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(r.got[i].wParam, i);
}

TEST_F(MessagesTest, MessageForADestroyedTargetIsDropped) {
    std::vector<Message> seen;
    TargetId id;
    {
        Recorder r;
        id = r.targetId();
        ASSERT_TRUE(PostMessage(id, WM_USER + 2, 1, 1));
    }   // dies with the message still queued
    // pump returns the number of tasks it ran. The queued delivery still runs once and finds no
    // target.
    EXPECT_EQ(loop_.pump(), 1);   // the delivery ran and found nobody
    EXPECT_FALSE(PostMessage(id, WM_USER + 2, 1, 1));
    // Once the target is gone, Post fails at once and Send returns 0.
    EXPECT_EQ(SendMessage(id, WM_USER + 2, 1, 1), 0);
    Recorder later;
    EXPECT_NE(later.targetId(), id);   // ids are never reused
}

TEST(MessagesNoDispatcher, PostFailsWithoutADispatcher) {
    setDispatcher(nullptr);
    Recorder r;
    EXPECT_FALSE(PostMessage(r.targetId(), WM_USER, 0, 0));
    EXPECT_FALSE(SetTimer(r.targetId(), 1, 10));
}

TEST_F(MessagesTest, SendMessageReturnsTheHandlersResultAcrossThreads) {
    Recorder r;
    // For wParam 20 and lParam 1 the result is 20 * 2 + 1 = 41.
    r.onMessage = [](Message& m) { m.result = static_cast<LRESULT>(m.wParam) * 2 + m.lParam; };
    std::atomic<LRESULT> answer{-1};
    // The sender blocks inside SendMessage until the test thread pumps and the handler sets the
    // result.
    std::thread sender([&] { answer = SendMessage(r.targetId(), WM_USER + 3, 20, 1); });
    ASSERT_TRUE(loop_.pumpUntil([&] { return answer != -1; }, kWaitMs));
    sender.join();
    EXPECT_EQ(answer, 41);
    ASSERT_EQ(r.threads.size(), 1u);
    EXPECT_EQ(r.threads[0], std::this_thread::get_id());
    // On the dispatch thread itself it is a direct call.
    EXPECT_EQ(SendMessage(r.targetId(), WM_USER + 3, 1, 0), 2);
}

TEST_F(MessagesTest, SendMessageToATargetThatDiesReturnsZero) {
    auto r = std::make_unique<Recorder>();
    r->onMessage = [](Message& m) { m.result = 99; };
    const TargetId id = r->targetId();
    std::atomic<bool> done{false};
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] {
        answer = SendMessage(id, WM_USER, 0, 0);
        done = true;
    });
    // Let the request be queued, then destroy the target before it is served.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.reset();
    ASSERT_TRUE(loop_.pumpUntil([&] { return done.load(); }, kWaitMs));
    sender.join();
    EXPECT_EQ(answer, 0);
}

// A loop that keeps posted work until told to throw it away, as a loop that
// shuts down with work queued does.
class HoldingDispatcher : public Dispatcher {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard l(lock);
        held.push_back(std::move(fn));
        cv.notify_all();
    }
    // Always reporting another thread makes SendMessage queue its request and wait, instead of
    // calling the target directly.
    bool inDispatchThread() const override { return false; }
    int startTimer(int, std::function<void()>) override { return 1; }
    void stopTimer(int) override {}
    void waitForWork() {
        std::unique_lock l(lock);
        cv.wait(l, [this] { return !held.empty(); });
    }
    void discard() {
        // gone is declared before the lock guard, so the dropped functions are destroyed after the
        // lock is released. Destroying them is what releases a waiting sender.
        std::vector<std::function<void()>> gone;
        std::lock_guard l(lock);
        gone.swap(held);
    }
    std::mutex lock;   // guards held
    std::condition_variable cv;
    std::vector<std::function<void()>> held;
};

// The queued request is destroyed without running, yet the sender returns 0 and the target
// receives nothing.
TEST_F(MessagesTest, SendMessageIsReleasedWhenQueuedWorkIsThrownAway) {
    Recorder r;
    HoldingDispatcher holding;
    setDispatcher(&holding);
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = SendMessage(r.targetId(), WM_USER, 0, 0); });
    holding.waitForWork();
    holding.discard();
    sender.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(r.got.empty());
}

TEST_F(MessagesTest, TimersTickUntilKilled) {
    Recorder r;
    // Timer 5 ticks every 5 ms. Each tick is a WM_TIMER with the timer id in wParam.
    ASSERT_TRUE(SetTimer(r.targetId(), 5, 5));
    ASSERT_TRUE(loop_.pumpUntil([&] { return r.got.size() >= 3; }, kWaitMs));
    for (const Message& m : r.got) {
        EXPECT_EQ(m.msg, WM_TIMER);
        EXPECT_EQ(m.wParam, 5u);
    }
    EXPECT_TRUE(KillTimer(r.targetId(), 5));
    // A second kill of the same timer fails because it is already gone.
    EXPECT_FALSE(KillTimer(r.targetId(), 5));
    EXPECT_EQ(loop_.activeTimers(), 0u);
}

TEST_F(MessagesTest, SettingATimerAgainRearmsIt) {
    Recorder r;
    ASSERT_TRUE(SetTimer(r.targetId(), 1, 100000));
    // Setting id 1 again replaces its 100-second interval rather than adding a timer, so two
    // timers are active and the first tick comes from id 1.
    ASSERT_TRUE(SetTimer(r.targetId(), 1, 5));
    ASSERT_TRUE(SetTimer(r.targetId(), 2, 100000));
    EXPECT_EQ(loop_.activeTimers(), 2u);
    ASSERT_TRUE(loop_.pumpUntil([&] { return !r.got.empty(); }, kWaitMs));
    EXPECT_EQ(r.got[0].wParam, 1u);
}

TEST_F(MessagesTest, TimersDieWithTheirTarget) {
    auto r = std::make_unique<Recorder>();
    Recorder other;
    ASSERT_TRUE(SetTimer(r->targetId(), 1, 5));
    ASSERT_TRUE(SetTimer(r->targetId(), 2, 5));
    ASSERT_TRUE(SetTimer(other.targetId(), 1, 100000));
    ASSERT_TRUE(loop_.pumpUntil([&] { return !r->got.empty(); }, kWaitMs));
    // Destroying the target removes both of its timers and leaves only other's, whose 100-second
    // interval will not tick during the 30 ms pump.
    r.reset();
    EXPECT_EQ(loop_.activeTimers(), 1u);
    loop_.pumpUntil([] { return false; }, 30);   // nothing left to reach freed memory
}

TEST(LiveObjects, IdsAreNeverReusedAndPinsHoldTheRemoval) {
    int a = 0;
    const LiveId first = LiveObjects::add(&a);
    EXPECT_EQ(LiveObjects::find(first), &a);
    LiveObjects::remove(first);
    EXPECT_EQ(LiveObjects::find(first), nullptr);
    const LiveId again = LiveObjects::add(&a);   // the same address, a new identity
    EXPECT_NE(again, first);
    EXPECT_EQ(LiveObjects::find(first), nullptr);

    // A pinned object is removed only once the pin goes; meanwhile it can
    // no longer be found or pinned.
    auto pin = std::make_unique<LiveObjects::Pin>(again);
    ASSERT_TRUE(*pin);
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        LiveObjects::remove(again);
        removed = true;
    });
    while (LiveObjects::find(again)) std::this_thread::yield();
    EXPECT_FALSE(LiveObjects::Pin(again));
    EXPECT_FALSE(removed);
    pin.reset();
    remover.join();
    EXPECT_TRUE(removed);
}

TEST(ManualDispatcher, KnowsItsThread) {
    ManualDispatcher d;
    // A ManualDispatcher counts the thread that constructed it as its dispatch thread.
    EXPECT_TRUE(d.inDispatchThread());
    bool other = true;
    std::thread([&] { other = d.inDispatchThread(); }).join();
    EXPECT_FALSE(other);
}

} // namespace
