// The host services by name: the lookup, "Who", "ExternalCamAction" (a
// camera shown in a cell moves into the add-on's window and back out, the
// temporary cell goes; the -1 cases), and both ways of running code on the
// user-interface thread, from a worker and from that thread, before and after
// shutdown has begun.
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

#include "AddonTestEnv.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/addons/HostServices.h"
#include "korvan3/addons/MsgReceiver.h"
#include "korvan3/addons/OneScreenTmp.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/QtTestApp.h"

namespace k3::addontest {
namespace {

using namespace std::chrono_literals;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

class HostServicesTest : public AddonTestEnv {
protected:
    void SetUp() override {
        AddonTestEnv::SetUp();
        auto server = std::make_unique<k3::testing::TTestCamServer>("Srv", 2, &tree);
        tree.AppendServer(std::move(server));
        host = std::make_unique<addons::TAddonHost>(&tree);
    }
    void TearDown() override {
        host.reset();
        AddonTestEnv::TearDown();
    }
    TCam& cam(std::size_t i) { return *tree.ServerList()[0]->CamList[i]; }
    template <typename F>
    static F service(const char16_t* name) {
        return reinterpret_cast<F>(addons::GetFunction(nullptr, name));
    }

    TCamTree tree;
    std::unique_ptr<addons::TAddonHost> host;
};

TEST_F(HostServicesTest, EveryServiceByItsNameAndNoneForAnother) {
    for (const char16_t* name : {u"GetTree", u"Who", u"ExternalCamAction", u"ExecuteInMainThread",
                                 u"ExecuteInMainThread_function", u"GetCamInfo"})
        EXPECT_NE(addons::GetFunction(nullptr, name), nullptr);
    EXPECT_EQ(addons::GetFunction(nullptr, u"GetTreeX"), nullptr);
    EXPECT_EQ(addons::GetFunction(nullptr, u"gettree"), nullptr);   // names compare exactly
    EXPECT_EQ(addons::GetFunction(nullptr, u""), nullptr);
    EXPECT_EQ(addons::GetFunction(nullptr, nullptr), nullptr);
    const std::u16string endless(5000, u'G');
    EXPECT_EQ(addons::GetFunction(nullptr, endless.c_str()), nullptr);
    EXPECT_EQ(service<K3WhoProc>(u"Who")(), 0);
    EXPECT_EQ(service<K3GetTreeProc>(u"GetTree")(nullptr, 0), 2);
}

TEST_F(HostServicesTest, ExternalCamActionMovesACameraIntoTheAddonsWindowAndOut) {
    const auto action = service<K3ExternalCamActionProc>(u"ExternalCamAction");
    TK3MultiScreen screen(nullptr);
    screen.SetCount(4);
    screen.resize(640, 480);
    screen.show();
    TOneScreen* cell = screen.screens()[0];
    cam(0).Play(cell);
    ASSERT_TRUE(cam(0).Displayed);

    QWidget addonWindow;   // the add-on's own window
    addonWindow.setAttribute(Qt::WA_NativeWindow);
    addonWindow.resize(320, 240);
    addonWindow.show();
    const K3WND wnd = addonWindow.winId();

    // Not done: an action outside 2..4, an unknown source or camera, a window
    // that is none of this process.
    EXPECT_EQ(action(1, u"Srv", u"Cam1", 0, wnd), -1);
    EXPECT_EQ(action(5, u"Srv", u"Cam1", 0, wnd), -1);
    EXPECT_EQ(action(2, u"Nope", u"Cam1", 0, wnd), -1);
    EXPECT_EQ(action(2, u"Srv", u"cam1", 0, wnd), -1);
    EXPECT_EQ(action(2, u"Srv", u"Cam1", 0, 0), -1);
    EXPECT_EQ(action(2, u"Srv", u"Cam1", 0, 0x7FFFFFF1), -1);
    EXPECT_EQ(cam(0).Screen.load(), cell);

    // 2: the camera moves from its cell into the add-on's window.
    EXPECT_EQ(action(2, u"Srv", u"Cam1", 0, wnd), 0);
    auto* tmp = dynamic_cast<addons::TOneScreen_tmp*>(cam(0).Screen.load());
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(tmp->parentWidget(), &addonWindow);
    EXPECT_EQ(tmp->WND, wnd);
    EXPECT_TRUE(tmp->Selected());
    EXPECT_EQ(tmp->size(), QSize(320, 240));
    EXPECT_FALSE(cell->Used());
    // 4: the add-on resized its window.
    addonWindow.resize(400, 300);
    EXPECT_EQ(action(4, u"Srv", u"Cam1", 0, wnd), 0);
    EXPECT_EQ(tmp->GetPlayRect(), QRect(0, 0, 400, 300));
    // 3: stopped; the temporary cell destroys itself.
    QPointer<addons::TOneScreen_tmp> gone(tmp);
    EXPECT_EQ(action(3, u"Srv", u"Cam1", 0, wnd), 0);
    EXPECT_FALSE(cam(0).Displayed);
    EXPECT_TRUE(processUntil([&] { return gone.isNull(); }));
    EXPECT_TRUE(addonWindow.findChildren<addons::TOneScreen_tmp*>().isEmpty());
    EXPECT_EQ(action(3, u"Srv", u"Cam1", 0, wnd), 0);   // not shown: nothing to do

    // From a worker thread it runs on the user-interface thread.
    auto worker = std::async(std::launch::async, [&] { return action(2, u"Srv", u"Cam2", 0, wnd); });
    EXPECT_TRUE(processUntil([&] { return worker.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), 0);
    ASSERT_TRUE(cam(1).Displayed);
    // The add-on destroys its window while the camera is shown there: the camera stops.
    {
        QWidget second;
        second.setAttribute(Qt::WA_NativeWindow);
        second.show();
        EXPECT_EQ(action(2, u"Srv", u"Cam2", 0, second.winId()), 0);
        EXPECT_EQ(dynamic_cast<addons::TOneScreen_tmp*>(cam(1).Screen.load())->parentWidget(), &second);
    }
    EXPECT_FALSE(cam(1).Displayed);
    EXPECT_EQ(cam(1).Screen.load(), nullptr);
}

struct Ran {
    std::atomic<int> count{0};
    std::atomic<QThread*> thread{nullptr};
};

void proc(void* data) {
    auto* r = static_cast<Ran*>(data);
    r->thread = QThread::currentThread();
    ++r->count;
}

intptr_t func(void* data) {
    proc(data);
    return 42;
}

TEST_F(HostServicesTest, ExecuteInMainThreadIsAlwaysQueuedItsFunctionRunsInlineOnTheMainThread) {
    const auto execute = service<K3ExecuteInMainThreadProc>(u"ExecuteInMainThread");
    const auto function = service<K3ExecuteInMainThreadFunctionProc>(u"ExecuteInMainThread_function");
    QThread* main = QThread::currentThread();

    // From the user-interface thread: the procedure runs later, the function now.
    Ran later;
    EXPECT_NE(execute(&later, &proc), 0);
    EXPECT_EQ(later.count, 0);
    EXPECT_TRUE(processUntil([&] { return later.count == 1; }));
    EXPECT_EQ(later.thread, main);
    Ran now;
    EXPECT_EQ(function(&now, &func), 42);
    EXPECT_EQ(now.count, 1);

    // From a worker: both run on the user-interface thread.
    Ran fromWorker, fnFromWorker;
    auto worker = std::async(std::launch::async, [&] {
        const intptr_t queued = execute(&fromWorker, &proc);
        return std::make_pair(queued, function(&fnFromWorker, &func));
    });
    EXPECT_TRUE(processUntil([&] { return worker.wait_for(0ms) == std::future_status::ready; }));
    const auto [queued, result] = worker.get();
    EXPECT_NE(queued, 0);
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(processUntil([&] { return fromWorker.count == 1; }));
    EXPECT_EQ(fromWorker.thread, main);
    EXPECT_EQ(fnFromWorker.thread, main);
}

TEST_F(HostServicesTest, OnceShutdownHasBegunNothingRunsAndNoCallerWaits) {
    const auto execute = service<K3ExecuteInMainThreadProc>(u"ExecuteInMainThread");
    const auto function = service<K3ExecuteInMainThreadFunctionProc>(u"ExecuteInMainThread_function");
    Ran queued;
    ASSERT_NE(execute(&queued, &proc), 0);   // queued before the end

    // A worker waits for the user-interface thread, which is busy ending the
    // station (it runs no events meanwhile).
    Ran waited;
    std::atomic<bool> started{false};
    auto worker = std::async(std::launch::async, [&] {
        started = true;
        return function(&waited, &func);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
    host->StopDelivery();
    ASSERT_EQ(worker.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(worker.get(), 0);
    EXPECT_EQ(function(&waited, &func), 0);   // inline, but the end has begun
    EXPECT_EQ(execute(&queued, &proc), 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(waited.count, 0);
    EXPECT_EQ(queued.count, 0);   // what was queued is dropped
}

} // namespace
} // namespace k3::addontest
