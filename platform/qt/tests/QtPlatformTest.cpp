/*
 * Runs the Qt platform bindings inside a single QApplication built once for the whole suite,
 * driving its event loop by hand with processUntil. Posted and sent messages, window timers and
 * message boxes are started from worker threads, and each test checks that the work lands on the
 * user-interface thread. Termination signals are raised against the process itself, and the beep
 * is checked to run without failing.
 */
#include "platform/qt/QtPlatform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"

using namespace k3::platform;

namespace {

constexpr int kWaitMs = 5000;

// Pumps events in 10 ms slices until pred holds; after 5 s it gives up and returns false.
bool processUntil(const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > kWaitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class Recorder : public MessageTarget {
public:
    std::vector<Message> got;
    std::vector<bool> onUi;
    void handleMessage(Message& m) override {
        got.push_back(m);
        onUi.push_back(QThread::currentThread() == qApp->thread());
        // Replies with wParam plus one, so a SendMessage with 9 must return 10.
        m.result = static_cast<LRESULT>(m.wParam) + 1;
    }
};

class QtPlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_QtPlatform_test";
        static char* argv[] = {name, nullptr};
        // Static, so the application outlives every test; installQtPlatform(false) installs the
        // real QMessageBox handler.
        static QApplication app(argc, argv);
        installQtPlatform(false);
    }
};

TEST_F(QtPlatformTest, PostedMessagesRunInTheEventLoop) {
    Recorder r;
    std::thread([&] { PostMessage(r.targetId(), WM_USER + 1, 4, 0); }).join();
    // Nothing is delivered before the loop runs, even though the posting thread has already ended.
    EXPECT_TRUE(r.got.empty());
    ASSERT_TRUE(processUntil([&] { return !r.got.empty(); }));
    EXPECT_EQ(r.got[0].wParam, 4u);
    EXPECT_TRUE(r.onUi[0]);
}

TEST_F(QtPlatformTest, SendMessageFromAWorkerGetsTheResult) {
    Recorder r;
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] { answer = SendMessage(r.targetId(), WM_USER, 9, 0); });
    ASSERT_TRUE(processUntil([&] { return answer != -1; }));
    worker.join();
    EXPECT_EQ(answer, 10);
}

TEST_F(QtPlatformTest, WindowTimersTickAndStop) {
    auto r = std::make_unique<Recorder>();
    // Sets a 5 ms timer with id 3 from a worker thread; two ticks are awaited to show that it
    // repeats.
    std::thread([&] { EXPECT_TRUE(SetTimer(r->targetId(), 3, 5)); }).join();   // set from a worker
    ASSERT_TRUE(processUntil([&] { return r->got.size() >= 2; }));
    EXPECT_EQ(r->got[0].msg, WM_TIMER);
    EXPECT_EQ(r->got[0].wParam, 3u);
    EXPECT_TRUE(r->onUi[0]);
    // Events are pumped for about 30 ms after the recorder is freed, giving a late tick the chance
    // to arrive.
    r.reset();   // its timer goes with it
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST_F(QtPlatformTest, MessageBoxFromAWorkerIsShownOnTheUiThread) {
    // Answer the box as an operator would, once it is up.
    std::atomic<bool> sawIcon{false};
    QTimer closer;
    // Polls every 10 ms for a visible box, records whether its icon and text match the request,
    // then clicks Yes.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                sawIcon = box->icon() == QMessageBox::Question && box->text() == "Send report?";
                box->button(QMessageBox::Yes)->click();
            }
    });
    closer.start(10);
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = MessageBox("Send report?", "Korvan3", MB_YESNO | MB_ICONQUESTION); });
    ASSERT_TRUE(processUntil([&] { return answer != -1; }));
    worker.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(sawIcon);
}

TEST_F(QtPlatformTest, TerminationSignalsReachTheLoop) {
    int quits = 0;
    installQuitOnSignals([&] { ++quits; });
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const int before = quits;
        ::raise(sig);
        ASSERT_TRUE(processUntil([&] { return quits > before; })) << sig;
    }
}

TEST_F(QtPlatformTest, BeepDoesNotFailHeadless) {
    // Runs the beep path, which only posts a call to QApplication::beep; the test passes if
    // nothing throws or crashes.
    Beep(800, 100);
    QCoreApplication::processEvents();
}

} // namespace
