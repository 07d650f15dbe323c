// The event viewer against the real service: the window lists the day,
// filters by type and by text and refreshes on a click; --dump prints the
// day for scripts; a service that is not there is said so.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <thread>

#include "eventsd/testing/EventServiceProcess.h"
#include "eventview/EventViewerForm.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/TCPEventLogger.h"
#include "platform/ProgramFolder.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/TempDir.h"

namespace k3::eventview {
namespace {

// Registered once for the whole test program so that widgets can be created in every test.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment());

class EventViewerTest : public ::testing::Test {
protected:
    // Each test gets its own home folder and service process. The port is exported through
    // kPortVariable so that the --dump child process, which asks servicePort, reaches the same
    // service.
    void SetUp() override {
        platform::setProgramFolder(home.path());
        ASSERT_TRUE(service.start()) << service.error();
        ::setenv(events::kPortVariable, std::to_string(service.port()).c_str(), 1);
        sender = std::make_unique<TTCPEventLogger>("127.0.0.1", service.port());
    }
    // Unset so the next test does not inherit a port from a service that has stopped.
    void TearDown() override { ::unsetenv(events::kPortVariable); }
    // Flush must succeed within 5000 ms, so each raised event has left this side before the test
    // goes on.
    void raise(int type, const std::string& who, const std::string& caption) {
        sender->AddEvent(type, who, caption);
        ASSERT_TRUE(sender->Flush(5000));
    }
    // The service stores a round's lines before it answers the next question,
    // but the events travel on another connection: ask until they are there.
    void refreshUntilRows(TEventViewerForm& form, int rows) {
        // Up to 200 tries 25 ms apart, about five seconds; the sleep is skipped once enough rows
        // are shown.
        for (int i = 0; i < 200 && form.table()->rowCount() < rows; ++i) {
            form.refreshButton()->click();
            if (form.table()->rowCount() < rows) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    k3::testing::TempDir home{"k3view"};
    k3::testing::EventServiceProcess service{home.path()};
    std::unique_ptr<TTCPEventLogger> sender;
};

TEST_F(EventViewerTest, WindowListsFiltersAndRefreshesTheDay) {
    raise(0, "SYSTEM", "");
    raise(2, "DS40xx Cam 1", "Record type = 1");
    raise(10, "DS40xx Cam 2", "");
    auto logger = std::make_shared<TTCPEventLogger>("127.0.0.1", service.port());
    TEventViewerForm form(logger, "127.0.0.1", "ENG");
    form.show();
    form.ShowDay(now());
    refreshUntilRows(form, 3);
    ASSERT_EQ(form.table()->rowCount(), 3);
    // Row 1 is the type 2 event, raised second, because the service lists the day in arrival
    // order; its name comes from the English names list.
    EXPECT_EQ(form.table()->item(1, 1)->text(), "Recording started");   // the shipped names
    EXPECT_EQ(form.table()->item(1, 2)->text(), "DS40xx Cam 1");
    EXPECT_EQ(form.table()->item(1, 3)->text(), "Record type = 1");

    // findData(10) picks the combo entry whose data is type 10; the table is rebuilt through
    // currentIndexChanged before setCurrentIndex returns, so it is checked at once.
    form.typeFilter()->setCurrentIndex(form.typeFilter()->findData(10));
    ASSERT_EQ(form.table()->rowCount(), 1);
    EXPECT_EQ(form.table()->item(0, 2)->text(), "DS40xx Cam 2");
    form.typeFilter()->setCurrentIndex(0);
    // "cam 1" matches "DS40xx Cam 1" ignoring case but not "Cam 2", while the status still counts
    // all three events of the day.
    form.textFilter()->setText("cam 1");
    ASSERT_EQ(form.table()->rowCount(), 1);
    EXPECT_TRUE(form.status()->text().startsWith("3 events on")) << form.status()->text().toStdString();
    form.textFilter()->clear();

    raise(11, "DS40xx Cam 2", "");
    refreshUntilRows(form, 4);
    EXPECT_EQ(form.table()->rowCount(), 4);
    // The day before holds nothing.
    form.dayPicker()->setDate(form.dayPicker()->date().addDays(-1));
    EXPECT_EQ(form.table()->rowCount(), 0);

    service.stop();
    // With the service gone, today's refresh brings an incomplete, empty answer, which the status
    // reports as the service not answering.
    form.dayPicker()->setDate(form.dayPicker()->date().addDays(1));
    EXPECT_EQ(form.table()->rowCount(), 0);
    EXPECT_TRUE(form.status()->text().contains("does not answer")) << form.status()->text().toStdString();
}

TEST_F(EventViewerTest, DumpPrintsTheDayForScripts) {
    raise(16, "SYSTEM", "/srv/archive/C");
    raise(12, "USER", "Custom RTSP Device ");
    const std::string day = formatDateTime("yyyy-mm-dd", now());
    // Arguments as the settings page builds them, with no blank between Lang and its code.
    const std::vector<std::string> args{K3EVENTVIEW_PATH, "IP", "127.0.0.1", "LangENG", "--dump", day};
    k3::testing::ProgramRun run;
    // The events come on another connection, so the dump is run again until both lines are stored,
    // up to 100 times.
    for (int i = 0; i < 100; ++i) {   // until both are stored
        run = k3::testing::runProgram(args, 10000);
        if (std::count(run.output.begin(), run.output.end(), '\n') >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    EXPECT_NE(run.output.find("\t16\tArchive directory deleted\tSYSTEM\t/srv/archive/C\n"), std::string::npos) << run.output;
    // The trailing blank of the caption survives the whole path into the printed line.
    EXPECT_NE(run.output.find("\t12\tIP camera added\tUSER\tCustom RTSP Device \n"), std::string::npos) << run.output;

    service.stop();
    run = k3::testing::runProgram(args, 10000);
    // A service that is not there gives status 1 and nothing printed to the output.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.empty());
}

} // namespace
} // namespace k3::eventview
