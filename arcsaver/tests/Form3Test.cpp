// The backup program's window, headless, driven through its buttons and
// list as an operator would: the normal-mode wizard from interval to copy,
// the list's check boxes and menu, the space texts, player mode from the
// archive panel's command line, and a disc drive as the target, whose file
// list reaches the recorder's window through the real local-window layer.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "ArcsaverTestSupport.h"
#include "arcsaver/Form3.h"
#include "common/CodePage.h"
#include "common/CommaText.h"
#include "platform/LocalWindows.h"
#include "platform/MessageBox.h"
#include "testsupport/QtTestApp.h"

namespace k3::arcsaver {
namespace {

using namespace test;

// Registers the Qt application environment for the whole test program, so a QApplication exists
// before any window is built. The pointer is kept only so that the registration runs during static
// initialisation.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment);

// Runs the Qt event loop in 20 ms slices with 5 ms sleeps until cond holds or timeoutMs has
// passed. Searches and copies report back through events, so waiting without pumping would never
// see them finish. On timeout cond is checked once more, so a condition that became true in the
// last slice still counts.
bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Form3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message box is replaced by a recorder: each text shown is appended to boxes and
        // answered with IDOK, so no dialog blocks the headless run. The previous handler is kept
        // so that TearDown can put it back for the next test.
        previous_ = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override { platform::setMessageBoxHandler(previous_); }

    // Switches the window to English through its language box.
    static void english(TForm3& form)
    {
        form.langBox()->setCurrentIndex(1);
        // In Qt, setCurrentIndex does not emit activated, which normally only user interaction
        // raises. The signal is therefore emitted by hand to run the window's language switch.
        emit form.langBox()->activated(1);
    }
    static void interval(TForm3& form, QDate day)
    {
        // Start and finish get the same day while the time fields keep their defaults 00:00:00 and
        // 23:59:59, so the interval covers that whole day.
        form.startDate()->setDate(day);
        form.finishDate()->setDate(day);
    }
    static std::vector<std::string> column(const TForm3& form, int c)
    {
        // Returns the texts of column c, one per top-level row, in list order.
        std::vector<std::string> out;
        for (int i = 0; i < form.list()->topLevelItemCount(); ++i)
            out.push_back(form.list()->topLevelItem(i)->text(c).toStdString());
        return out;
    }

    Station st;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous_;
};

TEST_F(Form3Test, NormalModeFromIntervalToFinishedCopy) {
    // Server Srv has two files on two drives (3000 bytes on C, 2000 on D) and Yard has one of 1000
    // bytes, all dated 31 January 2024.
    st.record(st.diskC, "Srv", "240131", "cam1", "100000", 3000);
    st.record(st.diskD, "Srv", "240131", "cam2", "100000", 2000);
    st.record(st.diskC, "Yard", "240131", "cam1", "120000", 1000);
    TForm3 form(st.volumes, {});
    EXPECT_EQ(form.windowTitle(), "KORVAN 3. BACKUPER");
    EXPECT_EQ(form.size(), QSize(498, 498));
    EXPECT_FALSE(form.playerMode());
    english(form);
    EXPECT_EQ(form.mainButton()->text(), "Next");
    EXPECT_EQ(form.startTime()->text(), "00:00:00");
    EXPECT_EQ(form.finishTime()->text(), "23:59:59");

    // Start after end: a message, and step 1 stays.
    form.startDate()->setDate(QDate(2024, 2, 1));
    form.finishDate()->setDate(QDate(2024, 1, 31));
    form.mainButton()->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Time of start should be less then a time of finish");
    EXPECT_TRUE(form.step1()->isVisibleTo(&form));

    interval(form, QDate(2024, 1, 31));
    form.mainButton()->click();
    EXPECT_EQ(form.mainButton()->text(), "Backup");
    // The search runs in the background. The wait ends once it has stopped and both server rows
    // are listed.
    ASSERT_TRUE(pumpUntil([&] { return !form.searching() && form.list()->topLevelItemCount() == 2; }));
    EXPECT_EQ(column(form, 1), (std::vector<std::string>{kBullet + "Srv", kBullet + "Yard"}));
    // Srv's 5000 bytes give 5000 / 1024 = 4.88 KB. Yard's 1000 bytes are at most 1024, so they
    // show as "0.00 KB", as ToFormatSize does in the core tests.
    EXPECT_EQ(column(form, 2), (std::vector<std::string>{"4.88 KB", "0.00 KB"}));
    EXPECT_EQ(column(form, 3), (std::vector<std::string>{"2", "1"}));
    // Archive_Size sums the checked rows: 3000 + 2000 + 1000 = 6000.
    EXPECT_EQ(form.Archive_Size, 6000);

    // Unchecking a row takes its size off; the menu's two items.
    form.list()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(form.Archive_Size, 5000);
    ASSERT_EQ(form.listMenu()->actions().size(), 2);
    EXPECT_EQ(form.listMenu()->actions()[0]->text(), "Select all");
    // The second menu item clears every check, so the size drops to 0 and Next then refuses with a
    // message.
    form.listMenu()->actions()[1]->trigger();
    EXPECT_EQ(form.Archive_Size, 0);
    form.mainButton()->click();
    EXPECT_EQ(boxes.back(), "Select at list one file to backup");
    form.listMenu()->actions()[0]->trigger();
    EXPECT_EQ(form.Archive_Size, 6000);

    // "Space left" ignores the reserve and turns red when the rows do not fit.
    form.diskBox()->setCurrentText("E");
    // 5999 bytes free is one byte short of the 6000 in the checked rows.
    st.probe->drives[st.diskE].free = 5999;
    // The timer's handler is called directly so that the space and drive texts refresh at once
    // instead of on the next tick.
    form.InfoTimerTick();
    EXPECT_EQ(form.spaceLeft()->text(), "Not enough free space");
    EXPECT_TRUE(form.spaceLeft()->font().bold());
    EXPECT_EQ(form.spaceLeft()->palette().color(QPalette::WindowText), QColor(Qt::red));
    st.probe->drives[st.diskE].free = 1 << 30;
    form.InfoTimerTick();
    EXPECT_FALSE(form.spaceLeft()->font().bold());
    EXPECT_EQ(form.driveType()->text(), "HDD");

    // Yard is unchecked again, so only Srv's two files are copied.
    form.list()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    form.mainButton()->click();
    // The copy runs in the background. It counts as done once it reports finished and the main
    // button is enabled again.
    ASSERT_TRUE(pumpUntil([&] { return form.backup() && form.backup()->Finished() && form.mainButton()->isEnabled(); }));
    EXPECT_EQ(form.statusLine()->text(), "Backuping was finished successfully");
    const fs::path out = st.diskE / "_KorvanBackup_";
    int copied = 0;
    for (auto& e : fs::recursive_directory_iterator(out)) copied += e.is_regular_file();
    EXPECT_EQ(copied, 2);   // the two files of "Srv", none of "Yard"

    // Back returns to step 1 with Next.
    form.backButton()->click();
    EXPECT_TRUE(form.step1()->isVisibleTo(&form));
    EXPECT_EQ(form.mainButton()->text(), "Next");
    EXPECT_TRUE(form.langBox()->isEnabled());
}

TEST_F(Form3Test, PlayerModeTakesTheArchivePanelsCommandLine) {
    const fs::path file = st.record(st.diskC, "Srv", "240131", "cam1", "100000", 3000);
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    // The command line has the archive panel's layout. "abc" is not a number, and the same file is
    // given twice, yet the list below holds a single row for it.
    TForm3 form(st.volumes, {"LANG", "XYZ", "Back_Color", "255", "Font_Color", "abc", file.string(), file.string()});
    // The partner starter is replaced so that no program is launched: each start is recorded and a
    // fake pid 1 is returned.
    form.partners().start = [&](const fs::path& p, const std::vector<std::string>& a) -> std::optional<pid_t> {
        started.emplace_back(p.filename().string(), a);
        return 1;
    };
    EXPECT_TRUE(form.playerMode());
    EXPECT_FALSE(form.step1()->isVisibleTo(&form));
    EXPECT_FALSE(form.backButton()->isVisibleTo(&form));
    EXPECT_FALSE(form.langBox()->isEnabled());
    // An unknown language keeps the Ukrainian texts; the converter gets the code.
    EXPECT_EQ(form.mainButton()->text().toStdString(), "Копіювати");
    EXPECT_EQ(form.ConverterLang, "XYZ");
    // Back_Color 255 yields red, (255, 0, 0).
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(Qt::black));   // "abc" keeps it
    ASSERT_EQ(form.list()->topLevelItemCount(), 1);
    EXPECT_EQ(column(form, 3), std::vector<std::string>{file.string()});
    EXPECT_EQ(form.Archive_Size, 3000);

    form.convertButton()->click();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "k3converter");
    // The converter receives the language pair and the file only once, although it was given twice
    // on the command line.
    EXPECT_EQ(started[0].second, (std::vector<std::string>{"LANG", "XYZ", file.string()}));

    // A removable target gets the player bundle beside the files.
    st.probe->drives[st.diskE].type = platform::DriveType::Removable;
    form.diskBox()->setCurrentText("E");
    form.InfoTimerTick();
    EXPECT_EQ(form.driveType()->text(), "Flash");
    form.mainButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return form.backup() && form.backup()->Finished() && form.mainButton()->isEnabled(); }));
    // The bundle keeps the installation's layout (the program beside its libraries).
    EXPECT_TRUE(fs::exists(st.diskE / "_KorvanBackup_" / "KorvanPlayer" / "lib" / "libKorvanPlay.so"));
    int copies = 0;
    for (auto& e : fs::recursive_directory_iterator(st.diskE / "_KorvanBackup_"))
        copies += e.path().filename() == "1000001a.264";
    // The file given twice on the command line is copied only once.
    EXPECT_EQ(copies, 1);
}

TEST_F(Form3Test, ADiscDriveHandsTheWholeListToTheRecorder) {
    // Four files of one source, of every name length the recorder may see.
    std::vector<std::string> files;
    files.push_back(st.record(st.diskC, "Srv", "240131", "cam1", "100000", 10).string());
    files.push_back(st.record(st.diskC, "Srv", "240131", "a camera with a long name", "110000", 10).string());
    files.push_back(st.record(st.diskD, "Srv", "240131", "c", "120000", 10).string());
    // Drive F is a temporary folder that the probe reports as Optical. Choosing F as the target
    // makes the window hand the list to the recorder instead of copying.
    const fs::path cd = st.tmp / "cdrom";
    fs::create_directories(cd);
    st.volumes.bind('F', cd);
    st.probe->drives[cd].type = platform::DriveType::Optical;

    std::mutex lock;
    std::vector<std::pair<std::uintptr_t, std::vector<std::uint8_t>>> received;
    // A real window named "Recorder" on the local-window layer stands in for the recorder program.
    // Its data callback stores each tag and payload under the mutex, because the test thread reads
    // received while the server delivers.
    platform::WindowServer recorder("Recorder", {{}, [&](std::uintptr_t d, const std::vector<std::uint8_t>& data) {
                                                     std::lock_guard l(lock);
                                                     received.emplace_back(d, data);
                                                 }, {}});
    ASSERT_TRUE(recorder.listening());

    TForm3 form(st.volumes, {});
    std::vector<std::string> startedArgs;
    // Only the arguments are checked here, since the "Recorder" window is already listening and no
    // recorder needs to be started.
    form.partners().start = [&](const fs::path&, const std::vector<std::string>& a) -> std::optional<pid_t> {
        startedArgs = a;
        return 1;
    };
    interval(form, QDate(2024, 1, 31));
    form.mainButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !form.searching() && form.list()->topLevelItemCount() == 1; }));
    form.diskBox()->setCurrentText("F");
    form.InfoTimerTick();
    EXPECT_EQ(form.driveType()->text(), "CD\\DVD");
    form.mainButton()->click();
    EXPECT_EQ(startedArgs, (std::vector<std::string>{"--drive", cd.string()}));
    // WaitSent blocks for up to 5 s until the list has been handed over.
    ASSERT_TRUE(form.partners().WaitSent(5000));
    EXPECT_FALSE(fs::exists(cd / "_KorvanBackup_"));   // nothing copied by the backup program itself
    // Sent is not yet handled: the recorder's window reads on its own time.
    EXPECT_TRUE(pumpUntil([&] { std::lock_guard l(lock); return !received.empty(); }));
    std::lock_guard l(lock);
    ASSERT_EQ(received.size(), 1u);
    // The list arrives as one message with tag 1.
    EXPECT_EQ(received[0].first, 1u);
    const std::vector<std::uint8_t>& bytes = received[0].second;
    ASSERT_FALSE(bytes.empty());
    // The payload ends in a NUL. What comes before it is a comma text in the ANSI code page, so it
    // is converted back before being split.
    EXPECT_EQ(bytes.back(), 0);
    std::vector<std::string> list = fromCommaText(fromAnsi(std::string(bytes.begin(), bytes.end() - 1)));
    // Both sides are sorted because only the set of names is compared, not the order in which they
    // were sent.
    std::sort(list.begin(), list.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(list, files);
}

} // namespace
} // namespace k3::arcsaver
