// The events the real main window reports: start, the full-screen button,
// the mini monitor shown and closed, a camera's recording and signal (through
// the camera tree), the filter, exit, after which the station's service ends
// in order; and the local service started with the station for "localhost".
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <thread>

#include "common/AtomicFile.h"
#include "eventsd/testing/EventServiceProcess.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/events/testing/LoggerTesting.h"
#include "korvan3/liveview/MiniMonitor.h"
#include "korvan3/shell/MainForm.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "TestHome.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

class MainFormEventsTest : public ::testing::Test {
protected:
    // Each test gets its own temporary home. Message boxes are answered automatically so the
    // window never waits on the operator.
    void SetUp() override {
        home = test::makeTempHome();
        // The handler returns IDOK for every box. The handler it replaces is kept so TearDown can
        // put it back for later tests.
        previous = platform::setMessageBoxHandler([](const std::string&, const std::string&, unsigned) {
            return platform::IDOK;
        });
    }
    void TearDown() override {
        // Clearing the port variable keeps one test's service port from reaching the next test's
        // window.
        platform::setMessageBoxHandler(previous);
        ::unsetenv(events::kPortVariable);
    }
    // Writes what the window reads at start: event logging on, the logger address given, and the
    // filter file holding the given bytes. A failed ASSERT here returns only from this helper.
    void stationSettings(const std::string& loggerIP, const std::string& filter) {
        TK3MainSettingsStruct s;
        s.applyDefaults();
        s.LogEvents = true;
        s.LoggerIP = loggerIP;
        ASSERT_TRUE(MainSettingsFile::Save(s));
        ASSERT_TRUE(writeFileAtomically(home / "Settings/EventsValues.set", filter));
    }
    static void click(QWidget* w) {
        // Clicks at the widget's centre in local coordinates, with the matching global point
        // derived from it.
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        // Sends a press, then a release, both synchronously. The release reports no button held.
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        }
    }
    static std::vector<TEvent> listToday(int port, std::size_t atLeast) {
        return testing::waitForEvents("127.0.0.1", port, atLeast);
    }
    fs::path home;
    platform::MessageBoxHandler previous;
};

TEST_F(MainFormEventsTest, TheMainWindowReportsWhatTheOperatorAndTheCamerasDo) {
    // The service runs as its own process on this home. Its port reaches the window through the
    // port variable.
    testing::EventServiceProcess service(home);
    ASSERT_TRUE(service.start()) << service.error();
    ::setenv(events::kPortVariable, std::to_string(service.port()).c_str(), 1);
    // The filter has one byte per event type, 17 in all, each set except the signal-restored one,
    // so only that event should go unstored.
    std::string filter(17, '\x01');
    filter[events::evSignalRestored] = 0;
    stationSettings("127.0.0.1", filter);

    std::string sender;
    {
        // The inner scope destroys the form before the service's exit is awaited below.
        TForm1 form({.showSplash = false, .startThreads = false, .demoRtsp = {}});
        // No pid is expected because only "localhost" makes the window start a service itself.
        EXPECT_FALSE(eventsLog().ServicePid());   // "127.0.0.1" is not "localhost"
        click(form.ControlButtons[1]);            // full screen -> window
        EXPECT_FALSE(form.FMaximized);
        click(form.ControlButtons[2]);            // the mini monitor, then back
        ASSERT_TRUE(form.MiniMonitorForm->isVisible());
        click(form.MiniMonitorForm->ControlButtons[4]);
        EXPECT_TRUE(form.isVisible());

        auto* server = form.camTree()->AppendServer(std::make_unique<testing::TTestCamServer>("Test", 1, form.camTree()));
        ASSERT_TRUE(server);
        auto& cam = static_cast<testing::TTestCam&>(*server->CamList.front());
        sender = cam.EventSender();
        cam.StartRec(TRecType::rtManual);
        cam.StopRec(TRecType::rtManual);
        // The loss and restore come from another thread, which is joined before the close.
        std::thread([&cam] {   // a source thread loses and regains the signal
            cam.VideoLost();
            cam.VideoRestore();
        }).join();
        ASSERT_TRUE(form.FormClose());
    }
    // The close tells the station's service to end; it keeps what it stored.
    EXPECT_EQ(service.waitExit(10000), 0);
    ASSERT_TRUE(service.start()) << service.error();
    const auto list = listToday(service.port(), 8);
    std::vector<std::tuple<int, std::string, std::string>> got;
    for (const TEvent& e : list) got.emplace_back(e.EventType, e.Sender, e.Caption);
    // The camera's own events follow the four system ones: recording started, then stopped, then
    // the signal loss. No restore appears because the filter turned it off.
    const std::vector<std::tuple<int, std::string, std::string>> expected = {
        {0, "SYSTEM", ""},      {6, "SYSTEM", "Client"}, {7, "SYSTEM", ""},   {8, "SYSTEM", ""},
        {2, sender, "Record type = 3"}, {3, sender, ""}, {10, sender, ""}, {1, "SYSTEM", ""}};
    EXPECT_EQ(got, expected);
    // The filter is saved at exit.
    const auto saved = readWholeFile(home / "Settings/EventsValues.set");
    ASSERT_TRUE(saved);
    // The filter file written at exit must equal the bytes written before start.
    EXPECT_EQ(std::string(saved->begin(), saved->end()), filter);
}

TEST_F(MainFormEventsTest, LocalhostStartsTheServiceWithTheStationAndTheCloseEndsIt) {
    // The window itself starts the service on this free loopback port, which it learns from the
    // variable.
    const int port = testing::freeLoopbackPort();
    ::setenv(events::kPortVariable, std::to_string(port).c_str(), 1);
    stationSettings("localhost", std::string(17, '\x01'));
    std::optional<pid_t> pid;
    {
        TForm1 form({.showSplash = false, .startThreads = false, .demoRtsp = {}});
        pid = eventsLog().ServicePid();
        ASSERT_TRUE(pid);
        // Exactly one event is listed, which shows the start event was sent only after the service
        // was listening.
        ASSERT_EQ(listToday(port, 1).size(), 1u);   // "program started", sent once the service listened
        ASSERT_TRUE(form.FormClose());
    }
    // The pid is read while the form lives and waited on after it is destroyed. Exit code 0 means
    // the close ended the service.
    EXPECT_EQ(platform::waitProcess(*pid, 10000), 0);
    EXPECT_TRUE(fs::exists(home / "Events/events.db"));
}

} // namespace
} // namespace k3
