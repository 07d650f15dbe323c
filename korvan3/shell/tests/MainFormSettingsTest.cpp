// The settings window driven through the real main window as an
// administrator does, on a station with an IP camera, a simulated capture
// board and two record disks: every control of the three frames reaches its
// owner at once or when the frame is left, as its row says; "copy to all
// selected" reaches exactly the ticked cameras; board sharing that cannot
// start unticks its box; the disk list warns when the last disk goes; only
// administrators open the window, and opening and closing are reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/DateTime.h"
#include "eventsd/testing/EventServiceProcess.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/archive/BackupCommand.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/detection/Addon.h"
#include "korvan3/detection/PlanningDiagramView.h"
#include "korvan3/events/EventNames.h"
#include "korvan3/events/EventTypes.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/events/testing/LoggerTesting.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/shell/CheckMainState.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/FrameCamSettings.h"
#include "korvan3/shell/FrameMainSett.h"
#include "korvan3/shell/FrameServerSettings.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/UsersFile.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/QtTestApp.h"
#include "LoginStation.h"
#include "MainWindowTest.h"
#include "zelk/testing/ZelkSimProcess.h"
#include "Vaultdev.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::waitFor;

// Registers the Qt application environment with googletest once for the whole program, so every
// test runs with the Qt platform installed; the pointer is kept only to force the registration at
// start-up.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

// Turns any streamable value into text so that each Row can compare its owner's value as a string.
// Without boolalpha a bool prints as "0" or "1", which is why rows expect "0", "1" or "1/3".
template <class T>
std::string str(const T& v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// One control of a frame: how the operator sets it, what its owner then
// holds, and whether the owner takes it at once or when the frame is left.
struct Row {
    // Name of the control, used only in failure messages to tell which row failed.
    const char* control;
    // Acts on the frame as the operator would; checkRows calls it once, after all the before
    // values are read.
    std::function<void(QWidget& frame)> set;
    // Reads the value back from the object that owns the setting, not from the control, so it
    // proves the value travelled.
    std::function<std::string()> owner;
    // What owner() must return after set, and after the frame is left.
    std::string expected;
    // True: owner() must equal expected right after set. False: it must still equal its earlier
    // value until the frame is left.
    bool atOnce;
};

// Finds a child by object name and type, searching the whole widget subtree. It throws instead of
// returning null, so a renamed or missing control fails with its name rather than a null
// dereference.
template <class W>
W& child(QWidget& frame, const char* name) {
    W* w = frame.findChild<W*>(name);
    if (!w) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}
// Uses click() rather than setChecked(), so the box toggles and emits clicked as well as toggled,
// and handlers tied to either signal run.
std::function<void(QWidget&)> tick(const char* name) {
    return [name](QWidget& f) { child<QCheckBox>(f, name).click(); };
}
// setText() emits textChanged but not textEdited or editingFinished, so only handlers on
// textChanged see this change.
std::function<void(QWidget&)> type(const char* name, const char* text) {
    return [name, text](QWidget& f) { child<QLineEdit>(f, name).setText(text); };
}
// QSpinBox::setValue clamps to the box's range and emits valueChanged only when the value actually
// changes. The range test relies on the clamping.
std::function<void(QWidget&)> spin(const char* name, int value) {
    return [name, value](QWidget& f) { child<QSpinBox>(f, name).setValue(value); };
}
// Clears the shown layer of the schedule grid for the whole week.
std::function<void(QWidget&)> clearWeek(const char* name) {
    // Clicks the grid's second button, then its third, in that order. The plan rows then expect
    // slotsSet to reach 0.
    return [name](QWidget& f) {
        auto& grid = child<TPlanningDiagramView>(f, name);
        grid.btn2->click();
        grid.btn3->click();
    };
}
// Counts the non-zero bytes of the plan. A byte counts once however many bits it holds, so 0 means
// every slot of every layer is clear.
int slotsSet(const TWeekPlan& plan) {
    return static_cast<int>(std::count_if(plan.bytes.begin(), plan.bytes.end(), [](std::uint8_t b) { return b != 0; }));
}
// QComboBox::setCurrentIndex emits currentIndexChanged only when the index differs from the
// current one.
std::function<void(QWidget&)> choose(const char* name, int index) {
    return [name, index](QWidget& f) { child<QComboBox>(f, name).setCurrentIndex(index); };
}

// Fixture for the settings window on a real main window. ip and boards point into the form's
// camera tree and are valid only while that form lives.
class MainFormSettingsTest : public test::MainWindowTest {
protected:
    // The base SetUp runs first. Then the disk and board ini files are written before any test
    // starts the form, so the form finds two record disks and one board.
    void SetUp() override {
        MainWindowTest::SetUp();
        // Two record disks and one simulated DS-40xx board with two channels.
        fs::create_directories(home / "Settings");
        // Each directory stands for a record disk; Volumes.ini maps letter C to diskC and letter D
        // to diskD.
        fs::create_directories(home / "diskC");
        fs::create_directories(home / "diskD");
        std::ofstream(home / "Settings" / "Volumes.ini")
            << "[Volumes]\nC=" << (home / "diskC").string() << "\nD=" << (home / "diskD").string() << "\n";
        // Loads the volume map just written. It must follow the ini write, or the storage library
        // sees neither disk letter.
        platform::volumes().load(home);
        // One board with two channels; the tests assert two board cameras because of Channels=2.
        std::ofstream(home / "Settings" / "CaptureBoards.ini")
            << "[DS40xx]\nBoards=1\nChannels=2\nBoardType=2\nFrameRate=12\n";
        // A second skin for the skin box: the shipped one under another name.
        fs::create_directories(home / "Skins");
        // A recursive copy of the whole skin folder, so the second skin is as complete as the
        // shipped one. The cbSkin row then picks "BLUE" by its text.
        fs::copy(platform::resourceFolder() / "Skins" / "SKIN_Gray", home / "Skins" / "SKIN_Blue",
                 fs::copy_options::recursive);
    }
    // The base TearDown runs first. Then the events log is told to exit, and the port variable
    // that some tests set is removed, so later tests in the same process do not reach a service
    // already stopped.
    void TearDown() override {
        MainWindowTest::TearDown();
        eventsLog().Exit();
        ::unsetenv(events::kPortVariable);
    }

    // Starts the form, then adds an RTSP source "Gate" on loopback and a DS40xx board source.
    // boards stays null when addBord returns no TBoardServer; the tests assert on that.
    TForm1& station(TForm1::Options options = {}) {
        TForm1& f = start(std::move(options));
        ip = AddCustomRtspDevice(*f.camTree(), "Gate", "rtsp://127.0.0.1:9/gate");
        boards = dynamic_cast<TBoardServer*>(f.camTree()->addBord("DS40xx", "Boards", TBoardType::btDS40xx));
        return f;
    }

    // Login on; the administrator "admin" and the operator "op" (no rights),
    // `autoUser` logged in automatically.
    void writeLoginStation(const std::string& autoUser) {
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on even when the write failed.
        ASSERT_TRUE(test::writeLoginStation(home, {true, autoUser, false, false}));
    }

    // Opens the window with the settings button, runs `drive` in it and closes
    // it; false when no window opened.
    bool inSettings(const std::function<void(TFormSettings&)>& drive) {
        // Watches for the window from the moment of the click on, however
        // many event loops run before the window's own.
        bool ran = false;
        // Polls every 10 ms. The click below returns only after the loop the settings button
        // starts has ended, so drive has to run from this timer inside that loop.
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* w = qobject_cast<TFormSettings*>(QApplication::activeModalWidget());
            // ran stops a second run if the timer fires again before accept() has closed the
            // window.
            if (!w || ran) return;
            ran = true;
            watch.stop();
            // drive runs while the window is modal. The window is then accepted, which is the path
            // that saves the shown frame.
            drive(*w);
            w->accept();
        });
        watch.start();
        // Button 4 is the main window's settings button, whose tooltip the language test checks.
        QTest::mouseClick(form->ControlButtons[4], Qt::LeftButton);
        // Stopping here also covers the refused case: no window opened, ran stays false, and the
        // timer must not outlive this call.
        watch.stop();
        // Lets the work queued by closing the window run before the caller checks the files and
        // owners.
        QApplication::processEvents();
        return ran;
    }
    // Clicks the item as the operator does.
    static void clickItem(TFormSettings& w, QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        TSettingTree* t = w.tree();
        t->scrollToItem(item);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center());
        QApplication::processEvents();
        ASSERT_EQ(t->currentItem(), item);
    }
    // Sets every row in `frame`; the at-once rows reach their owner at once,
    // the others only once `leave` has left the frame.
    static void checkRows(QWidget& frame, const std::vector<Row>& rows, const std::function<void()>& leave) {
        std::vector<std::string> before;
        for (const Row& r : rows) {
            before.push_back(r.owner());
            ASSERT_NE(before.back(), r.expected) << r.control << " would prove nothing";
        }
        for (const Row& r : rows) r.set(frame);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            EXPECT_EQ(r.owner(), r.atOnce ? r.expected : before[i])
                << r.control << (r.atOnce ? " takes effect at once" : " waits for the frame to be saved");
        }
        leave();
        for (const Row& r : rows) EXPECT_EQ(r.owner(), r.expected) << r.control << " after the frame was left";
    }

    // Set by station(); null in tests that call start() directly.
    TZPlayCamServer* ip = nullptr;
    TBoardServer* boards = nullptr;
};

// The four frames are walked in the order cam, board cam, server, main. Each frame is left by
// clicking the next item, which is what saves the rows that wait.
TEST_F(MainFormSettingsTest, EveryControlReachesItsOwnerAtOnceOrWhenTheFrameIsLeft) {
    TForm1& f = station();
    ASSERT_NE(ip, nullptr);
    ASSERT_NE(boards, nullptr);
    ASSERT_EQ(boards->CamList.size(), 2u);
    TCam& ipCam = *ip->CamList[0];
    auto* boardCam = dynamic_cast<TBoardCam*>(boards->CamList[0].get());
    ASSERT_NE(boardCam, nullptr);
    // With an interval of 6, chkAutoSync expects "1/6": the owner multiplies the gap to the next
    // sync by 24 and rounds it.
    f.K3S.sync_interval = 6;
    // Fills the schedule layers, so the plan rows start non-zero and checkRows does not reject
    // them as proving nothing.
    ipCam.RecPlan.fillLayer(planbit::kSchedule, true);
    dynamic_cast<TDetector&>(*ipCam.DetList.at(0)).Plan.fillLayer(planbit::kSchedule, true);

    // chkShowName expects "0", so the camera starts with its name shown. seAfterRec 9 is held as
    // 9000. chkBuffered sets the length to 3 before ticking, which is why the owner reads "1/3",
    // taken under the recorder's lock.
    const std::vector<Row> camRows = {
        {"edtCaption", type("edtCaption", "Gate west"), [&] { return ipCam.Caption; }, "Gate west", false},
        {"chkShowName", tick("chkShowName"), [&] { return str(ipCam.ShowName); }, "0", true},
        {"seFileSize", spin("seFileSize", 7), [&] { return str(ipCam.FileLim()); }, str(7 * 1048576), false},
        {"seAfterRec", spin("seAfterRec", 9), [&] { return str(ipCam.AfterRecValue); }, "9000", false},
        {"chkBuffered", [](QWidget& fr) { child<QSpinBox>(fr, "seBuffer").setValue(3); tick("chkBuffered")(fr); },
         [&] { std::lock_guard l(ipCam.Recorder().lock()); return str(ipCam.Buffered()) + "/" + str(ipCam.bufferingTime); },
         "1/3", true},
        {"chkDetEnabled", tick("chkDetEnabled"), [&] { return str(!ipCam.DetList.empty() && ipCam.DetList[0]->Enabled()); },
         "1", true},
        // The schedule grids: the whole week cleared with the grid's own buttons.
        {"recPlan", clearWeek("recPlan"), [&] { return str(slotsSet(ipCam.RecPlan)); }, "0", false},
        {"detPlan", clearWeek("detPlan"),
         [&] { return str(slotsSet(dynamic_cast<TDetector&>(*ipCam.DetList.at(0)).Plan)); }, "0", false},
    };
    // chkTransmit's expected value is the negation of the current value, read when this vector is
    // built, so the row works whichever way the board cam starts.
    const std::vector<Row> boardCamRows = {
        {"cbResolution", choose("cbResolution", 3), [&] { return str(int(boardCam->Resolution())); }, "3", true},
        {"seFrameRate", spin("seFrameRate", 20), [&] { return str(boardCam->frRate()); }, "20", false},
        {"chkTransmit", tick("chkTransmit"), [&] { return str(boardCam->Transmit()); }, str(!boardCam->Transmit()), true},
        {"edtCaption", type("edtCaption", "Hall"), [&] { return boardCam->Caption; }, "Hall", false},
    };
    // Rows for the IP source. chkCheckState also expects the negation of its starting value.
    const std::vector<Row> serverRows = {
        {"edtLabel", type("edtLabel", "North"), [&] { return ip->SLabel(); }, "North", false},
        {"chkShowName", tick("chkShowName"), [&] { return str(ip->ShowName); }, "0", true},
        {"chkCheckState", tick("chkCheckState"), [&] { return str(ip->CheckState()); }, str(!ip->CheckState()), true},
    };
    // Taken before the window opens. lround of the hour count absorbs the seconds that pass before
    // the rows are checked.
    const double now = k3::now();
    // Several owners join a setting with a widget's visibility, so "00" means both that the
    // setting is off and that the CPU bar or the clock is hidden. chkAutoSync expects "1/6", so
    // time sync starts off.
    const std::vector<Row> mainRows = {
        {"cbLang", choose("cbLang", 2), [&] { return str(int(f.K3S.Lang)); }, "2", true},
        {"cbSkin", [](QWidget& fr) { auto& c = child<QComboBox>(fr, "cbSkin"); c.setCurrentIndex(c.findText("BLUE")); },
         [&] { return f.K3S.SkinName; }, "BLUE", true},
        {"chkShowCPUUsage", tick("chkShowCPUUsage"), [&] { return str(f.K3S.ShowCPUUsage) + str(f.pb1->isVisible()); }, "00", true},
        {"chkShowTime", tick("chkShowTime"), [&] { return str(f.K3S.ShowTime) + str(f.clockLabel()->isVisible()); }, "00", true},
        {"chkAutoSync", tick("chkAutoSync"),
         [&] { return str(f.K3S.synchronize_time) + "/" + str(std::lround((f.ts->nextSyncTime() - now) * 24)); }, "1/6", true},
        {"chkPaintLogo", tick("chkPaintLogo"), [&] { return str(f.ms->PaintLogo); }, "0", true},
        {"seDiskLim", spin("seDiskLim", 1234), [&] { return str(f.K3S.MinFreeSize); }, "1234", true},
        {"cbDiskFull", choose("cbDiskFull", 1), [&] { return str(int(GetDiskFullAction(f.storage()))); }, "1", true},
        {"edtLoggerIP", type("edtLoggerIP", "127.0.0.1"), [&] { return f.K3S.LoggerIP; }, "127.0.0.1", false},
        {"eventTypes", [](QWidget& fr) {
             // The list's row index is the event type number, so the item at evRecordStarted is
             // that event's filter.
             auto& list = child<QListWidget>(fr, "eventTypes");
             list.item(events::evRecordStarted)->setCheckState(Qt::Checked);
         }, [] { return str(eventsLog().FilterByte(events::evRecordStarted)); }, "1", false},
    };

    // Writes every file first, so tree.o holds the state from before the window, and the
    // comparison after closing shows it was written again.
    f.SaveAllSettings();
    const std::string treeBefore = slurp(home / "tree.o");
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        EXPECT_EQ(w.windowTitle(), "Korvan 3 Settings");
        // The tree: main options, then each source with its cameras.
        TSettingTree& t = *w.tree();
        // Top-level items are the main options, the IP source and the board source, in that order.
        ASSERT_EQ(t.topLevelItemCount(), 3);
        EXPECT_EQ(t.currentItem(), t.mainItem());
        EXPECT_EQ(w.shownFrame(), w.mainFrame());
        // The IP source has one camera and the board source has two channels.
        EXPECT_EQ(t.topLevelItem(1)->childCount(), 1);
        EXPECT_EQ(t.topLevelItem(2)->childCount(), 2);

        clickItem(w, t.itemOf(&ipCam));
        ASSERT_EQ(w.shownFrame(), w.camFrame());
        // Leaving the IP camera for the board camera reuses the same cam frame, which is why the
        // next assert checks that it now edits boardCam.
        checkRows(*w.camFrame(), camRows, [&] { clickItem(w, t.itemOf(boardCam)); });
        ASSERT_EQ(w.camFrame()->cam(), boardCam);
        checkRows(*w.camFrame(), boardCamRows, [&] { clickItem(w, t.itemOf(ip)); });
        ASSERT_EQ(w.shownFrame(), w.serverFrame());
        checkRows(*w.serverFrame(), serverRows, [&] { clickItem(w, t.mainItem()); });
        ASSERT_EQ(w.shownFrame(), w.mainFrame());
        // The main frame is left by selecting the board source, which shows the server frame.
        checkRows(*w.mainFrame(), mainRows, [&] { clickItem(w, t.itemOf(boards)); });
        // The last rows set before closing wait for the window to hide.
        clickItem(w, t.itemOf(&ipCam));
        child<QLineEdit>(*w.camFrame(), "edtCaption").setText("Gate east");
        EXPECT_EQ(ipCam.Caption, "Gate west");
    }));
    EXPECT_EQ(ipCam.Caption, "Gate east") << "hiding the window saved the frame shown";

    // After the window the main window saved every settings file.
    const std::string ms = slurp(home / "MS.o");
    // fromBytes takes a fixed-extent span, so the file must be exactly kSize bytes before it is
    // parsed.
    ASSERT_EQ(ms.size(), TK3MainSettingsStruct::kSize);
    const auto saved = TK3MainSettingsStruct::fromBytes(
        std::span<const std::uint8_t, TK3MainSettingsStruct::kSize>(reinterpret_cast<const std::uint8_t*>(ms.data()),
                                                                  TK3MainSettingsStruct::kSize));
    EXPECT_FALSE(saved.ShowTime);
    EXPECT_FALSE(saved.ShowCPUUsage);
    EXPECT_EQ(saved.MinFreeSize, 1234);
    EXPECT_EQ(saved.DiskFullAct, 1);
    EXPECT_EQ(saved.LoggerIP, "127.0.0.1");
    EXPECT_TRUE(saved.synchronize_time);
    EXPECT_EQ(saved.sync_interval, 6);
    // cbLang index 2 was chosen, and the box index equals the TLang value, as the language test
    // also relies on.
    EXPECT_EQ(saved.Lang, TLang::lRUS);
    EXPECT_NE(slurp(home / "tree.o"), treeBefore) << "the camera tree file was written with the new labels";
    // The events filter file keeps one byte per event type at the type's offset, so this byte is
    // the one ticked in eventTypes.
    EXPECT_EQ(slurp(home / "Settings" / "EventsValues.set")[events::evRecordStarted], '\x01');
}

// Each language is chosen in turn in an open window, and the title, tree, tabs, combo texts, cam
// frame button, event names and the main window's tooltip are checked.
TEST_F(MainFormSettingsTest, TheLanguageBoxRelabelsTheOpenWindowInEachLanguage) {
    // Expected texts for one language. Each field is read from a different frame, so a frame that
    // misses the relabel is named by the failing field.
    struct Labels {
        TLang lang;
        const char* title;
        const char* mainItem;
        const char* eventLogTab;
        const char* zelkTab;
        const char* copyButton;
        const char* rewrite;
        const char* settingsHint;   // the main window's settings button
    };
    // From the shipped language files; the tests start in English.
    const Labels table[] = {
        {TLang::lRUS, "Настройки Korvan 3", "Основные настройки", "ЖУРНАЛ СОБЫТИЙ", "СЕРВЕР ZELK",
         "копировать на все отмеченные", "Перезаписывать", "Настройки"},
        {TLang::lUKR, "Налаштування Korvan 3", "Основні налаштування", "ЖУРНАЛ ПОДІЙ", "СЕРВЕР ZELK",
         "копіювати на всі позначені", "Перезаписувати", "Налаштування"},
        {TLang::LENG, "Korvan 3 Settings", "Main settings", "EVENT LOG", "ZELK SERVER", "copy to all selected",
         "Rewrite", "Settings"},
    };
    // English is the table's last row, so the window closes and the station stays in English,
    // which the last check confirms.
    TForm1& f = station();
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        for (const Labels& row : table) {
            // Tags each failure with the language code, since all three languages run in one loop.
            SCOPED_TRACE(langCode(row.lang));
            // The box index is the TLang value cast to int.
            choose("cbLang", static_cast<int>(row.lang))(*w.mainFrame());
            EXPECT_EQ(f.K3S.Lang, row.lang);
            EXPECT_EQ(w.windowTitle().toStdString(), row.title);
            EXPECT_EQ(w.tree()->mainItem()->text(0).toStdString(), row.mainItem);
            // Tab 4 of the main frame is the event log page.
            EXPECT_EQ(w.mainFrame()->pages()->tabText(4).toStdString(), row.eventLogTab);
            EXPECT_EQ(child<QComboBox>(*w.mainFrame(), "cbDiskFull").itemText(0).toStdString(), row.rewrite);
            // The server frame is relabelled even while it is not shown, since no source is
            // selected.
            EXPECT_EQ(w.serverFrame()->pages()->tabText(3).toStdString(), row.zelkTab);
            // The copy button sits in the cam frame, which is also hidden here.
            EXPECT_EQ(child<QPushButton>(*w.camFrame(), "btnCopyRec").text().toStdString(), row.copyButton);
            // The event types in the language of Events.lng.
            EXPECT_EQ(child<QListWidget>(*w.mainFrame(), "eventTypes").item(0)->text().toStdString(),
                      events::eventTypeNames(langCode(row.lang))[0]);
            // The main window follows as well.
            EXPECT_EQ(f.ControlButtons[4]->toolTip().toStdString(), row.settingsHint);
        }
    }));
    EXPECT_EQ(f.K3S.Lang, TLang::LENG);
}

// Two window sessions: one checks ranges, masks and combo texts; the other applies a login and
// password and checks the log.
TEST_F(MainFormSettingsTest, NumberFieldsHoldTheOwnersRangesAndPasswordsAreHidden) {
    TForm1& f = station();
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        struct Range {
            QWidget* frame;
            const char* name;
            int min, max;
        } ranges[] = {
            {w.mainFrame(), "seDiskLim", 0, 300000},
            {w.mainFrame(), "seSyncInterval", 1, 24 * 365},
            {w.camFrame(), "seFileSize", 5, 4095},
            {w.camFrame(), "seFrameRate", 1, 30},
            {w.camFrame(), "seAfterRec", 0, TFrameCamSettings::kMaxAfterRecS},
            {w.camFrame(), "seBuffer", 1, TFrameCamSettings::kMaxBufferS},
            {w.serverFrame(), "sePort", 1, 65535},
            {w.serverFrame(), "seSharePort", 1, 65535},
        };
        // Setting max+1 must leave the box at max, because QSpinBox clamps rather than wraps.
        for (const Range& r : ranges) {
            auto& box = child<QSpinBox>(*r.frame, r.name);
            EXPECT_EQ(box.minimum(), r.min) << r.name;
            EXPECT_EQ(box.maximum(), r.max) << r.name;
            box.setValue(r.max + 1);
            EXPECT_EQ(box.value(), r.max) << r.name << ": a value above is refused, never wrapped";
        }
        // The largest file limit in bytes still fits 32 bits.
        EXPECT_LE(std::int64_t{4095} * 1048576, std::int64_t{UINT32_MAX});
        // Both password fields must use Password echo, so typed text is not shown.
        for (const char* name : {"edtPassword", "edtSharePassword"})
            EXPECT_EQ(child<QLineEdit>(*w.serverFrame(), name).echoMode(), QLineEdit::Password) << name;
        // The combo-box texts as the station's owners name them.
        auto& res = child<QComboBox>(*w.camFrame(), "cbResolution");
        // The resolution box holds exactly five entries.
        ASSERT_EQ(res.count(), 5);
        EXPECT_EQ(res.itemText(0), QString::fromUtf8("4CIF  (704\u0445576)"));
        EXPECT_EQ(res.itemText(1), QString::fromUtf8("2CIF  (704\u0445288)"));
        auto& types = child<QComboBox>(*w.serverFrame(), "cbCamType");
        // The camera type box holds nine entries; the last is the Dahua variant.
        ASSERT_EQ(types.count(), 9);
        EXPECT_EQ(types.itemText(8), "Korvan(Dahua)");
        auto& full = child<QComboBox>(*w.mainFrame(), "cbDiskFull");
        EXPECT_EQ(full.itemText(0), "Rewrite");
        EXPECT_EQ(full.itemText(1), "stop Rec");
        // The logger address field accepts at most 35 characters.
        EXPECT_EQ(child<QLineEdit>(*w.mainFrame(), "edtLoggerIP").maxLength(), 35);
    }));
    // The password of an IP device's connection page reaches no log line.
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        // A second window, so the login and password reach the source through btnApply and not
        // through closing the first window.
        clickItem(w, w.tree()->itemOf(ip));
        child<QLineEdit>(*w.serverFrame(), "edtLogin").setText("viewer");
        child<QLineEdit>(*w.serverFrame(), "edtPassword").setText("pa55word-xyz");
        QTest::mouseClick(&child<QPushButton>(*w.serverFrame(), "btnApply"), Qt::LeftButton);
    }));
    EXPECT_EQ(ip->passWord, "pa55word-xyz");
    EXPECT_EQ(ip->userName, "viewer");
    // The password typed in the window must not show up anywhere in Log.txt.
    EXPECT_EQ(slurp(home / "Log.txt").find("pa55word-xyz"), std::string::npos);
    (void)f;
}

TEST_F(MainFormSettingsTest, OpenViewerStartsTheViewerForTheTypedAddressAsOneArgument) {
    const fs::path seen = home / "viewer-seen.txt";
    const fs::path viewer = home / "fake-viewer.sh";
    {
        // The script writes to the seen file, which is why the test waits for that file to be
        // non-empty.
        std::ofstream s(viewer);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << seen.string() << "'\n";
    }
    // owner_all includes execute, so the program can be launched.
    fs::permissions(viewer, fs::perms::owner_all);
    // Only Events_Viewer.exe is redirected to the script; every other name resolves as usual.
    station({.programPath = [&](const std::string& name) {
        return name == "Events_Viewer.exe" ? viewer : platform::programPath(name);
    }});
    // Set before the window opens, so the viewer is started with LangRUS.
    form->K3S.Lang = TLang::lRUS;
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        // Tab 4 is the event log page, which holds the viewer button.
        w.mainFrame()->pages()->setCurrentIndex(4);   // "EVENT LOG"
        child<QLineEdit>(*w.mainFrame(), "edtLoggerIP").setText("logs.example -x");
        QTest::mouseClick(&child<QPushButton>(*w.mainFrame(), "btnViewer"), Qt::LeftButton);
    }));
    // The viewer runs as a separate process, so its output is polled for.
    ASSERT_TRUE(waitFor([&] { return fs::exists(seen) && !slurp(seen).empty(); }));
    EXPECT_EQ(slurp(seen), "IP\nlogs.example -x\nLangRUS\n");
}

// A new connection handle is the sign that a camera reconnected; the other camera's handle must
// not change.
TEST_F(MainFormSettingsTest, ApplyingConnectionParametersRestartsOnlyThatCameraAndARefusedOneChangesNothing) {
    TForm1& f = station();
    TZPlayCamServer* yard = AddCustomRtspDevice(*f.camTree(), "Yard", "rtsp://127.0.0.1:9/yard");
    auto& gate = dynamic_cast<TZPlayCam&>(*ip->CamList[0]);
    auto& yardCam = dynamic_cast<TZPlayCam&>(*yard->CamList[0]);
    // Handles read before the window, to compare after each apply.
    const std::int32_t gateHandle = gate.ConnectionHandle(), yardHandle = yardCam.ConnectionHandle();
    const std::string gateUri = gate.uri;
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        // The camera's own address: refused when it holds a blank, then taken.
        clickItem(w, w.tree()->itemOf(&gate));
        QWidget& cam = *w.camFrame();
        ASSERT_TRUE(w.camFrame()->pages()->isTabVisible(1));
        // An address holding a space is refused with one message box, and the running connection
        // stays.
        child<QLineEdit>(cam, "edtUri").setText("rtsp://127.0.0.1:9/gate two");
        QTest::mouseClick(&child<QPushButton>(cam, "btnApplyUri"), Qt::LeftButton);
        EXPECT_EQ(gate.uri, gateUri);
        EXPECT_EQ(gate.ConnectionHandle(), gateHandle) << "the running connection stays";
        // Exactly one box so far: the refusal.
        EXPECT_EQ(boxes.size(), 1u);
        child<QLineEdit>(cam, "edtUri").setText("rtsp://127.0.0.1:9/gate2");
        QTest::mouseClick(&child<QPushButton>(cam, "btnApplyUri"), Qt::LeftButton);
        EXPECT_EQ(gate.uri, "rtsp://127.0.0.1:9/gate2");
        EXPECT_NE(gate.ConnectionHandle(), gateHandle) << "the camera reconnected";
        EXPECT_EQ(yardCam.ConnectionHandle(), yardHandle) << "the other camera did not";

        // The device's connection page: an empty address is refused.
        clickItem(w, w.tree()->itemOf(yard));
        QWidget& src = *w.serverFrame();
        ASSERT_TRUE(w.serverFrame()->pages()->isTabVisible(1));
        // The page opens with the source's current URL.
        EXPECT_EQ(child<QLineEdit>(src, "edtAddress").text(), QString::fromStdString(yard->URL()));
        const std::string address = yard->URL();
        // An empty address is refused the same way: the URL stays, the connection stays, and one
        // more box appears.
        child<QLineEdit>(src, "edtAddress").setText("");
        QTest::mouseClick(&child<QPushButton>(src, "btnApply"), Qt::LeftButton);
        EXPECT_EQ(yard->URL(), address);
        EXPECT_EQ(yardCam.ConnectionHandle(), yardHandle);
        EXPECT_EQ(boxes.size(), 2u);
        child<QLineEdit>(src, "edtAddress").setText("127.0.0.2");
        // Ticking UDP together with the new address; the expected result is Protocol 2.
        child<QRadioButton>(src, "rbUdp").click();
        QTest::mouseClick(&child<QPushButton>(src, "btnApply"), Qt::LeftButton);
        EXPECT_EQ(yard->URL(), "127.0.0.2");
        EXPECT_EQ(yardCam.Protocol, 2);
        // Applying on the source reconnects its camera; the handle changes.
        EXPECT_NE(yardCam.ConnectionHandle(), yardHandle) << "the device's cameras reconnected";
    }));
}

// The ring length changes only when the frame is saved; a sub channel adds a camera to the tree
// while the frame stays on its board channel.
TEST_F(MainFormSettingsTest, ARingOfAnotherLengthIsSwitchedOffAndOnWhenSavedAndASubChannelJoinsTheTree) {
    TForm1& f = station();
    TCam& cam = *ip->CamList[0];
    auto* board = dynamic_cast<TBoardCam*>(boards->CamList[0].get());
    // Reads on/off and length together under the recorder's lock, as "1/3" or "1/8".
    auto ring = [&] {
        std::lock_guard l(cam.Recorder().lock());
        return str(cam.Buffered()) + "/" + str(cam.bufferingTime);
    };
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        clickItem(w, w.tree()->itemOf(&cam));
        QWidget& fr = *w.camFrame();
        // The length is set before the tick, so the ring starts at 3.
        child<QSpinBox>(fr, "seBuffer").setValue(3);
        child<QCheckBox>(fr, "chkBuffered").click();
        EXPECT_EQ(ring(), "1/3");
        // A new length while the ring is on waits for the frame to be left.
        child<QSpinBox>(fr, "seBuffer").setValue(8);
        EXPECT_EQ(ring(), "1/3") << "the new length waits for the frame to be saved";
        // Leaving the cam frame for the board camera saves the frame, so the ring now reports 8.
        clickItem(w, w.tree()->itemOf(board));
        EXPECT_EQ(ring(), "1/8");

        // A board channel's sub channel: the tree shows its camera at once.
        const int before = w.tree()->itemOf(boards)->childCount();
        // The board source gains its sub camera at once; the frame keeps editing the board
        // channel, and the tree keeps it selected.
        child<QCheckBox>(*w.camFrame(), "chkSubChannel").click();
        ASSERT_NE(boards->subCam(0), nullptr);
        EXPECT_EQ(w.tree()->itemOf(boards)->childCount(), before + 1);
        EXPECT_EQ(w.camFrame()->cam(), board);
        EXPECT_EQ(w.tree()->currentItem(), w.tree()->itemOf(board));
    }));
    (void)f;
}

// "admin" logs in automatically, so the window opens while login is on.
TEST_F(MainFormSettingsTest, TheUsersPageIsSavedWhenItIsLeft) {
    writeLoginStation("admin");
    TForm1& f = start();
    ASSERT_TRUE(f.FAuthorization);
    // Reads users.sec from disk on each call, so it sees only what has been saved. Users[1] is the
    // operator "op".
    auto opExit = [&] {
        const TUsersLoadResult r = loadUsersFile(home / "users.sec");
        return r.content.users.size() == 2 && r.content.users[1].exit;
    };
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        QTabWidget& pages = *w.mainFrame()->pages();
        // Tab 3 is the security page, which holds the users list.
        pages.setCurrentIndex(3);   // "security"
        auto* list = w.mainFrame()->findChild<QListWidget*>("users");
        ASSERT_NE(list, nullptr) << "the users page is in the window";
        list->setCurrentRow(1);     // "op"
        w.mainFrame()->findChild<QCheckBox*>("exit")->click();
        EXPECT_FALSE(opExit()) << "not saved while the page is shown";
        // Moving to another tab saves the page; the disk now shows the change.
        pages.setCurrentIndex(4);
        EXPECT_TRUE(opExit()) << "saved as the page is left";
    }));
}

// A simulated relay server with two cameras; the pages act on it through the relay source.
TEST_F(MainFormSettingsTest, TheZelkPagesAdministerTheRelayServer) {
    const std::string password = "Zk9relayPw";
    // The simulator is started with the admin account, the name Relay-9 and two cameras, and logs
    // to zelksim.log.
    k3::testing::ZelkSimProcess sim(K3ZELKSIM_BIN, "admin", password, "Relay-9", {"Gate", "Yard"}, home / "zelksim.log");
    ASSERT_TRUE(sim.start());
    TForm1& f = start();
    // The source is added with the simulator's own port, read after it started.
    TZELKServer* relay = AddZELKServer(*f.camTree(), "Relay", "127.0.0.1", "admin", password,
                                       static_cast<std::uint32_t>(sim.port()));
    ASSERT_NE(relay, nullptr);
    // Waits until the server has reported its two cameras and its name.
    ASSERT_TRUE(waitFor([&] { return relay->CamList.size() == 2 && relay->SLabel() == "Relay-9"; }));
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        clickItem(w, w.tree()->itemOf(relay));
        QWidget& fr = *w.serverFrame();
        // The ZELK page replaces the share page for this source.
        ASSERT_TRUE(w.serverFrame()->pages()->isTabVisible(3)) << "the ZELK SERVER page";
        EXPECT_FALSE(w.serverFrame()->pages()->isTabVisible(2)) << "no Share board page";
        EXPECT_EQ(child<QSpinBox>(fr, "seZelkPort").value(), sim.port());
        EXPECT_EQ(child<QLineEdit>(fr, "edtZelkName").text(), "Relay-9");
        EXPECT_FALSE(child<QLabel>(fr, "lblZelkVersion").text().trimmed().isEmpty());

        // GENERAL: the server's name.
        child<QLineEdit>(fr, "edtZelkName").setText("Relay-10");
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkName"), Qt::LeftButton);
        // The name round-trips: the server confirms it, and the source's label follows.
        EXPECT_TRUE(waitFor([&] { return relay->SLabel() == "Relay-10"; }));

        // SECURITY: the server's users, one added through the dialog.
        auto& users = child<QListWidget>(fr, "zelkUsers");
        // The answer is registered before the button opens the dialog, so it fills the dialog as
        // soon as it appears.
        test::answerDialog("FormZelkAddUser", [](QDialog& d) {
            d.findChild<QLineEdit*>("edtLogin")->setText("guard");
            d.findChild<QLineEdit*>("edtPass")->setText("g1");
        });
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkAddUser"), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return !users.findItems("guard", Qt::MatchExactly).isEmpty(); }));

        // CAMS: the ticked camera is deleted on the server.
        auto& cams = child<QListWidget>(fr, "zelkCams");
        ASSERT_EQ(cams.count(), 2);
        // Ticks the second camera; the delete acts on ticked items.
        cams.item(1)->setCheckState(Qt::Checked);
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkDelCam"), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return relay->CamList.size() == 1 && cams.count() == 1; }));
    }));
    // The server's password must not reach Log.txt.
    EXPECT_EQ(slurp(home / "Log.txt").find(password), std::string::npos);
}

TEST_F(MainFormSettingsTest, TheAddonPageShowsAttachesAndDetachesTheStationsCameraAddons) {
    // Three copies of the sample add-on: a camera add-on that offers itself
    // in the camera settings, one that does not, and one that is no camera
    // add-on at all. Only the first is listed.
    fs::create_directories(home / "Addons");
    // Each copy reads its own configuration from K3SAMPLE_<upper-cased stem>. The empty value for
    // gauge leaves it with the sample's own behaviour.
    const std::vector<std::pair<std::string, std::string>> addons = {
        {"gauge", ""}, {"hidden", "settings=0"}, {"server", "kind=1"}};
    for (const auto& [stem, config] : addons) {
        fs::copy_file(std::string(K3_TEST_ADDONS) + "/k3sample.k3a", home / "Addons" / (stem + ".k3a"));
        ::setenv(("K3SAMPLE_" + QString::fromStdString(stem).toUpper().toStdString()).c_str(), config.c_str(), 1);
    }
    // The sample add-on appends a line to this file for each call it gets.
    const fs::path calls = home / "addon-calls.txt";
    ::setenv("K3SAMPLE_LOG", calls.c_str(), 1);
    // True when a line starts with the given text (rfind at 0), so "gauge Select" matches with the
    // camera name following it.
    auto called = [&](const std::string& line) {
        std::ifstream in(calls);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(line, 0) == 0) return true;
        return false;
    };
    {
        // The tree is saved and then destroyed before the form starts, so the form loads Gate from
        // disk with the add-ons' detectors.
        TCamTree tree;
        AddCustomRtspDevice(tree, "Gate", "rtsp://127.0.0.1:9/gate");
        ASSERT_TRUE(tree.Save());
    }
    TForm1::Options options;
    options.addonFolders = std::vector<fs::path>{home / "Addons"};
    TForm1& f = start(options);
    // All three copies load, though the page lists only one.
    ASSERT_EQ(f.addonHost()->size(), 3u);
    TCam* cam = f.camTree()->ServerList().at(0)->CamList.at(0).get();
    TAddon* det = nullptr;
    // Finds the detector that belongs to the gauge add-on among the camera's detectors.
    for (const auto& d : cam->DetList)
        if (auto* a = dynamic_cast<TAddon*>(d.get()); a && a->DetectorName() == "gauge") det = a;
    ASSERT_NE(det, nullptr);
    ASSERT_FALSE(det->Enabled());

    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        clickItem(w, w.tree()->itemOf(cam));
        QWidget& fr = *w.camFrame();
        // Tab 5 is the add-on page.
        w.camFrame()->pages()->setCurrentIndex(5);
        auto& list = child<QListWidget>(fr, "addons");
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.item(0)->text(), "gauge");
        EXPECT_FALSE(list.item(0)->icon().isNull());

        // Choosing it: its name and description, its settings in the panel,
        // the camera told, its plan on the detection page.
        list.scrollToItem(list.item(0));
        // A mouse click on the item runs the selection path, which shows the add-on, sets its
        // colour and tells it the camera.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
        EXPECT_EQ(child<QLabel>(fr, "lblAddon").text(), "gauge(Sample add-on gauge)");
        EXPECT_TRUE(called("gauge Show"));
        EXPECT_TRUE(called("gauge SetColor"));
        EXPECT_TRUE(called("gauge Select " + cam->Name));
        EXPECT_EQ(f.addonHost()->ItemIndex(), 0);
        auto& detectors = child<QListWidget>(fr, "detectors");
        ASSERT_GE(detectors.currentRow(), 0);
        // The detection page now shows gauge's detector as its current row.
        EXPECT_EQ(cam->DetList[static_cast<std::size_t>(detectors.currentRow())].get(), det);

        // activate: attached now and kept on by its plan; deactivate: detached.
        QTest::mouseClick(&child<QPushButton>(fr, "btnActivate"), Qt::LeftButton);
        EXPECT_TRUE(det->Enabled());
        EXPECT_TRUE(called("gauge Activate"));
        EXPECT_TRUE(det->PlanBitAt(k3::now(), planbit::kSchedule));
        EXPECT_TRUE(list.item(0)->font().bold());
        EXPECT_TRUE(fs::exists(addonPlanFile("gauge", cam->DetLabel)));
        // Deactivating clears the plan to an empty TWeekPlan and removes the bold mark.
        QTest::mouseClick(&child<QPushButton>(fr, "btnDeactivate"), Qt::LeftButton);
        EXPECT_FALSE(det->Enabled());
        EXPECT_TRUE(called("gauge Deactivate " + cam->Name));
        EXPECT_EQ(det->Plan, TWeekPlan{});
        EXPECT_FALSE(list.item(0)->font().bold());

        // Leaving the page hides the add-on's settings.
        EXPECT_FALSE(called("gauge Hide"));
        // Leaving the page hides the add-on and clears the host's selection to -1.
        w.camFrame()->pages()->setCurrentIndex(0);
        EXPECT_TRUE(called("gauge Hide"));
        EXPECT_EQ(f.addonHost()->ItemIndex(), -1);
    }));
    // The add-on configured with settings=0 was never shown.
    EXPECT_FALSE(called("hidden Show"));
    // The variables are removed so later tests in the process do not see them.
    for (const auto& [stem, config] : addons)
        ::unsetenv(("K3SAMPLE_" + QString::fromStdString(stem).toUpper().toStdString()).c_str());
    ::unsetenv("K3SAMPLE_LOG");
}

// The port is moved last, after the other requests, because the server then listens elsewhere.
TEST_F(MainFormSettingsTest, TheZelkPagesMoveThePortAddCamerasKeepAdminsAndRebootTheServer) {
    const std::string password = "Zk9relayPw";
    const fs::path simLog = home / "zelksim.log";
    k3::testing::ZelkSimProcess sim(K3ZELKSIM_BIN, "admin", password, "Relay-9", {"Gate"}, simLog);
    ASSERT_TRUE(sim.start());
    // A port nobody listens on for the move: a second simulator's, freed.
    k3::testing::ZelkSimProcess probe(K3ZELKSIM_BIN, "admin", password, "Probe", {}, home / "probe.log");
    ASSERT_TRUE(probe.start());
    const int newPort = probe.port();
    probe.stop();
    // Searches the simulator's log for a request it received.
    auto requested = [&](const std::string& line) { return slurp(simLog).find(line) != std::string::npos; };
    TForm1& f = start();
    TZELKServer* relay = AddZELKServer(*f.camTree(), "Relay", "127.0.0.1", "admin", password,
                                       static_cast<std::uint32_t>(sim.port()));
    ASSERT_NE(relay, nullptr);
    // Waits for the camera list and version, which the label check below relies on.
    ASSERT_TRUE(waitFor([&] { return relay->CamList.size() == 1 && !relay->Version.empty(); }));
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        clickItem(w, w.tree()->itemOf(relay));
        QWidget& fr = *w.serverFrame();
        // GENERAL: the version and date the server reported.
        EXPECT_EQ(child<QLabel>(fr, "lblZelkVersion").text().toStdString(), relay->Version + " " + relay->VDate);

        // The Connection page shows the server's account and applies it to the
        // cameras' addresses; the transport and camera type are not the server's.
        w.serverFrame()->pages()->setCurrentIndex(1);
        EXPECT_EQ(child<QLineEdit>(fr, "edtAddress").text(), "127.0.0.1");
        EXPECT_EQ(child<QSpinBox>(fr, "sePort").value(), sim.port());
        EXPECT_EQ(child<QLineEdit>(fr, "edtLogin").text(), "admin");
        // The camera type is not the server's, so the box is disabled.
        EXPECT_FALSE(child<QComboBox>(fr, "cbCamType").isEnabled());

        // CAMS: a camera added through the dialog appears on the server and here.
        w.serverFrame()->pages()->setCurrentIndex(3);
        auto& cams = child<QListWidget>(fr, "zelkCams");
        test::answerDialog("FormZelkAddCam", [](QDialog& d) {
            d.findChild<QLineEdit*>("edt_Caption")->setText("Door");
            d.findChild<QLineEdit*>("edt_URL")->setText("127.0.0.1");
        });
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkAddCam"), Qt::LeftButton);
        // Both the source and the list must show the second camera.
        EXPECT_TRUE(waitFor([&] { return relay->CamList.size() == 2 && cams.count() == 2; }));

        // SECURITY: an administrator added, shown with the property "Admin",
        // then deleted.
        auto& users = child<QListWidget>(fr, "zelkUsers");
        test::answerDialog("FormZelkAddUser", [](QDialog& d) {
            d.findChild<QLineEdit*>("edtLogin")->setText("chief");
            d.findChild<QLineEdit*>("edtPass")->setText("c1");
            d.findChild<QCheckBox*>("chkAdmin")->setChecked(true);
        });
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkAddUser"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !users.findItems("chief", Qt::MatchExactly).isEmpty(); }));
        // Selecting the user shows its admin property in chkZelkAdmin.
        users.setCurrentItem(users.findItems("chief", Qt::MatchExactly).front());
        EXPECT_TRUE(child<QCheckBox>(fr, "chkZelkAdmin").isChecked());
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkDelUser"), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return users.findItems("chief", Qt::MatchExactly).isEmpty(); }));

        // GENERAL: the address request, the reboot, then the port, which the
        // server confirms by moving; the cameras follow it.
        child<QLineEdit>(fr, "edtZelkAddress").setText("127.0.0.1");
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkAddress"), Qt::LeftButton);
        // Waits for the address request to show in the simulator's log.
        EXPECT_TRUE(waitFor([&] { return requested("SET_IP /***:***@/ | IP=127.0.0.1"); }));
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkReboot"), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return requested("RELOAD /***:***@/ | DEVICE=MACHINE"); }));
        child<QSpinBox>(fr, "seZelkPort").setValue(newPort);
        QTest::mouseClick(&child<QPushButton>(fr, "btnZelkPort"), Qt::LeftButton);
        // The simulator's next reported line is the port command with the new number.
        EXPECT_EQ(sim.nextLine(), "PORT " + std::to_string(newPort));
        EXPECT_TRUE(waitFor([&] { return relay->port == static_cast<std::uint32_t>(newPort); }));
        // Each camera's URI now carries ":<newPort>/", so the cameras follow the server.
        for (const auto& cam : relay->CamList)
            EXPECT_NE(dynamic_cast<TZSIPCam&>(*cam).uri.find(":" + std::to_string(newPort) + "/"), std::string::npos);
    }));
    // No log line carries the password.
    EXPECT_EQ(slurp(home / "Log.txt").find(password), std::string::npos);
}

TEST_F(MainFormSettingsTest, TheMainPageExportsTheSettingsAndSynchronisesTheClocks) {
    const fs::path backup = home / "backup";
    fs::create_directories(backup);
    const fs::path seen = home / "helper-seen.txt";
    const fs::path helper = home / "fake-onvif.sh";
    {
        std::ofstream s(helper);
        // The helper writes its arguments on one ARGS line, then copies its standard input, to the
        // seen file.
        s << "#!/bin/sh\n{ printf 'ARGS %s\\n' \"$*\"; cat; } > '" << seen.string() << "'\n";
    }
    fs::permissions(helper, fs::perms::owner_all);
    // Only onvif.exe is redirected; chooseFolder returns the backup folder, so export needs no
    // folder dialog.
    station({.programPath = [&](const std::string& name) {
                 return name == "onvif.exe" ? helper : platform::programPath(name);
             },
             .chooseFolder = [&](const QString&) { return std::optional<fs::path>(backup); }});
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        QTest::mouseClick(&child<QPushButton>(*w.mainFrame(), "btnExport"), Qt::LeftButton);
        QTest::mouseClick(&child<QPushButton>(*w.mainFrame(), "btnSync"), Qt::LeftButton);
    }));
    // Export reports once, and the sync produces no box.
    EXPECT_EQ(boxes, std::vector<std::string>{"\"Export settings\" - Done"});
    // Export writes the main settings, the monitor tree and the camera tree with the backup_
    // prefix.
    for (const char* name : {"backup_MS.o", "backup_mTree.o", "backup_tree.o"}) EXPECT_TRUE(fs::exists(backup / name)) << name;
    // The helper runs asynchronously; the loopback camera's address shows in what it received.
    ASSERT_TRUE(waitFor([&] { return slurp(seen).find("127.0.0.1") != std::string::npos; }));
    // The arguments come first, so the file must begin with the set_time command line.
    EXPECT_EQ(slurp(seen).rfind("ARGS command set_time\n", 0), 0u) << slurp(seen);
}

// One main-frame session: the write page's rows, then Refresh, then export and import.
TEST_F(MainFormSettingsTest, TheMainPagesIntervalLoggingDiskTicksRefreshAndImport) {
    const fs::path backup = home / "backup";
    fs::create_directories(backup);
    // The logging switch reaches a service of the test's own.
    testing::EventServiceProcess service(home);
    ASSERT_TRUE(service.start()) << service.error();
    ::setenv(events::kPortVariable, std::to_string(service.port()).c_str(), 1);
    TForm1& f = station({.chooseFolder = [&](const QString&) { return std::optional<fs::path>(backup); }});
    f.K3S.LoggerIP = "127.0.0.1";
    f.K3S.synchronize_time = true;
    f.K3S.sync_interval = 6;
    // D is removed first, so the disks row starts at "C" and ticking item 1 gives "CD".
    DelDiskLetter(f.storage(), "D");
    ASSERT_STREQ(GetDiskLetters(f.storage()), "C");
    const double now = k3::now();
    // seSyncInterval with sync already on moves the next sync to 9 hours ahead, hence "9/9".
    // chkLogEvents expects the negation of its start. The disk tick applies at once.
    const std::vector<Row> rows = {
        // Changing the interval while on sets the next synchronisation.
        {"seSyncInterval", spin("seSyncInterval", 9),
         [&] { return str(f.K3S.sync_interval) + "/" + str(std::lround((f.ts->nextSyncTime() - now) * 24)); }, "9/9",
         true},
        {"chkLogEvents", tick("chkLogEvents"), [&] { return str(f.K3S.LogEvents); }, str(!f.K3S.LogEvents), false},
        {"disks", [](QWidget& fr) { child<QListWidget>(fr, "disks").item(1)->setCheckState(Qt::Checked); },
         [&] { return std::string(GetDiskLetters(f.storage())); }, "CD", true},
    };
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        QWidget& fr = *w.mainFrame();
        // Tab 2 is the write page.
        w.mainFrame()->pages()->setCurrentIndex(2);   // "write"
        checkRows(fr, rows, [&] { clickItem(w, w.tree()->itemOf(ip)); });
        clickItem(w, w.tree()->mainItem());
        // The saved letters reach the settings once the frame has been left and shown again.
        EXPECT_EQ(f.K3S.DiskLetters, "CD");

        // "Refresh" shows what the library records on now.
        auto& disks = child<QListWidget>(fr, "disks");
        // Removing C behind the list's back leaves the list showing it ticked until Refresh reads
        // the library again.
        DelDiskLetter(f.storage(), "C");
        EXPECT_EQ(disks.item(0)->checkState(), Qt::Checked);
        QTest::mouseClick(&child<QPushButton>(fr, "btnRefresh"), Qt::LeftButton);
        EXPECT_EQ(disks.item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(disks.item(1)->checkState(), Qt::Checked);

        // Import brings back the exported values; the page and the tree show
        // the imported station.
        child<QSpinBox>(fr, "seDiskLim").setValue(1500);
        QTest::mouseClick(&child<QPushButton>(fr, "btnExport"), Qt::LeftButton);
        child<QSpinBox>(fr, "seDiskLim").setValue(700);
        ASSERT_EQ(f.K3S.MinFreeSize, 700);
        QTest::mouseClick(&child<QPushButton>(fr, "btnImport"), Qt::LeftButton);
        EXPECT_EQ(f.K3S.MinFreeSize, 1500);
        EXPECT_EQ(child<QSpinBox>(fr, "seDiskLim").value(), 1500);
        TSettingTree& t = *w.tree();
        // After import the tree is rebuilt from the imported station and the main frame is shown.
        ASSERT_EQ(t.topLevelItemCount(), 3);
        EXPECT_EQ(TSettingTree::serverOf(t.topLevelItem(1)), f.camTree()->ServerList()[0].get());
        EXPECT_EQ(w.shownFrame(), w.mainFrame());
    }));
}

// Two copy buttons, one for the record plan and one for the detector plan; each must reach exactly
// the ticked cameras.
TEST_F(MainFormSettingsTest, CopyToAllSelectedCopiesThePlanToExactlyTheTickedCameras) {
    TForm1& f = station();
    AddCustomRtspDevice(*f.camTree(), "Yard", "rtsp://127.0.0.1:9/yard");
    AddCustomRtspDevice(*f.camTree(), "Dock", "rtsp://127.0.0.1:9/dock");
    std::vector<TCam*> cams;
    for (const auto& s : f.camTree()->ServerList())
        for (const auto& c : s->CamList) cams.push_back(c.get());
    // Gate, board 01, board 02, Yard, Dock, in server order.
    ASSERT_EQ(cams.size(), 5u);   // Gate, board 01, board 02, Yard, Dock
    TWeekPlan plan;
    // A pattern that differs from any default plan. Bytes wrap at 256: i = 40 gives 281, stored as
    // 25.
    for (std::size_t i = 0; i < TWeekPlan::kSize; ++i) plan.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    cams[0]->RecPlan = plan;
    std::vector<TWeekPlan> before;
    for (TCam* c : cams) before.push_back(c->RecPlan);
    TWeekPlan detectorPlan;
    detectorPlan.fillLayer(planbit::kSchedule, true);
    // One byte changed after filling, so a plain filled plan would not match.
    detectorPlan.bytes[3] = 0x0E;
    dynamic_cast<TDetector&>(*cams[0]->DetList.at(0)).Plan = detectorPlan;
    std::vector<TWeekPlan> detBefore;
    for (TCam* c : cams) detBefore.push_back(dynamic_cast<TDetector&>(*c->DetList.at(0)).Plan);

    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        TSettingTree& t = *w.tree();
        // Ticks board 02 and Dock; checkedCams returns them in tree order.
        for (TCam* c : {cams[2], cams[4]}) t.itemOf(c)->setCheckState(0, Qt::Checked);
        ASSERT_EQ(t.checkedCams(), (std::vector<TCam*>{cams[2], cams[4]}));
        clickItem(w, t.itemOf(cams[0]));
        // The source camera itself is not ticked; its plans must stay as they were set.
        QTest::mouseClick(&child<QPushButton>(*w.camFrame(), "btnCopyRec"), Qt::LeftButton);
        // The detection page's button copies the shown detector's plan.
        QTest::mouseClick(&child<QPushButton>(*w.camFrame(), "btnCopyDet"), Qt::LeftButton);
    }));
    auto detPlan = [](TCam* c) { return dynamic_cast<TDetector&>(*c->DetList.at(0)).Plan; };
    EXPECT_EQ(detPlan(cams[0]), detectorPlan);
    EXPECT_EQ(detPlan(cams[2]), detectorPlan) << "ticked";
    EXPECT_EQ(detPlan(cams[4]), detectorPlan) << "ticked";
    EXPECT_EQ(detPlan(cams[1]), detBefore[1]) << "not ticked";
    EXPECT_EQ(detPlan(cams[3]), detBefore[3]) << "not ticked";
    EXPECT_EQ(cams[0]->RecPlan, plan);
    EXPECT_EQ(cams[2]->RecPlan, plan) << "ticked";
    EXPECT_EQ(cams[4]->RecPlan, plan) << "ticked";
    EXPECT_EQ(cams[1]->RecPlan, before[1]) << "not ticked";
    EXPECT_EQ(cams[3]->RecPlan, before[3]) << "not ticked";
}

// The share page is driven with a port already taken, so sharing cannot start.
TEST_F(MainFormSettingsTest, BoardSharingThatCannotStartUnticksTheBox) {
    station();
    // Someone else listens on the port the operator chooses.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ntohs(a.sin_port);

    // Starts true, so the check fails if the drive never ran.
    bool tickedAfter = true;
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        clickItem(w, w.tree()->itemOf(boards));
        QWidget& frame = *w.serverFrame();
        EXPECT_TRUE(w.serverFrame()->pages()->isTabVisible(2)) << "the Share board page of a board source";
        EXPECT_FALSE(w.serverFrame()->pages()->isTabVisible(1)) << "no connection page for boards";
        child<QLineEdit>(frame, "edtShareLogin").setText("share");
        child<QLineEdit>(frame, "edtSharePassword").setText("secret");
        child<QSpinBox>(frame, "seSharePort").setValue(taken);
        child<QCheckBox>(frame, "chkShare").click();
        // Read right after the click: the box must already be clear.
        tickedAfter = child<QCheckBox>(frame, "chkShare").isChecked();
    }));
    ::close(fd);
    EXPECT_FALSE(tickedAfter);
    // The share stays off, while the port and the login typed are still kept on the source.
    EXPECT_FALSE(boards->Server());
    EXPECT_EQ(boards->Port, taken);
    EXPECT_EQ(boards->UserName, "share");
}

// The list keeps the library's letters: removing D applies at once; removing the last disk makes
// the library use every disk and warn once.
TEST_F(MainFormSettingsTest, UntickingTheLastRecordDiskWarnsThatEveryDiskIsUsed) {
    TForm1& f = station();
    ASSERT_STREQ(GetDiskLetters(f.storage()), "CD");
    std::vector<std::string> shown;
    ASSERT_TRUE(inSettings([&](TFormSettings& w) {
        w.mainFrame()->pages()->setCurrentIndex(2);   // "write"
        auto& disks = child<QListWidget>(*w.mainFrame(), "disks");
        ASSERT_EQ(disks.count(), 2);
        EXPECT_EQ(disks.item(0)->text(), "C:\\");
        EXPECT_EQ(disks.item(1)->text(), "D:\\");
        // Unticking D applies at once, with no box.
        disks.item(1)->setCheckState(Qt::Unchecked);
        EXPECT_STREQ(GetDiskLetters(f.storage()), "C");
        EXPECT_TRUE(boxes.empty());
        disks.item(0)->setCheckState(Qt::Unchecked);   // the last one
        // Collects what the list shows after the last disk was unticked.
        for (int i = 0; i < disks.count(); ++i)
            if (disks.item(i)->checkState() == Qt::Checked) shown.push_back(disks.item(i)->text().toStdString());
    }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("every disk"), std::string::npos) << boxes[0];
    EXPECT_EQ(std::string(GetDiskLetters(f.storage())).size(), 2u) << "the library fell back to every disk";
    EXPECT_EQ(shown, (std::vector<std::string>{"C:\\", "D:\\"})) << "the list shows what the library records on";
}

// Two starts: login off, where opening and closing are logged; login on with the operator "op",
// who is refused.
TEST_F(MainFormSettingsTest, OnlyAdministratorsOpenTheWindowWhichIsReported) {
    // Login off: anyone opens it; opening and closing are events 4 and 5.
    testing::EventServiceProcess service(home);
    ASSERT_TRUE(service.start()) << service.error();
    ::setenv(events::kPortVariable, std::to_string(service.port()).c_str(), 1);
    {
        // The main settings are written before start, so the form logs events to the private
        // service on loopback.
        TK3MainSettingsStruct s;
        s.applyDefaults();
        s.LogEvents = true;
        s.LoggerIP = "127.0.0.1";
        ASSERT_TRUE(MainSettingsFile::Save(s));
        // A filter byte of 1 for each of the first 17 event types, so the open and close events
        // pass the filter.
        std::ofstream(home / "Settings" / "EventsValues.set", std::ios::binary) << std::string(17, '\x01');
    }
    start();
    // An empty drive: the window simply opens and closes.
    EXPECT_TRUE(inSettings([](TFormSettings&) {}));
    // Waits for three events and then looks for open and close among them.
    const auto seen = testing::waitForEvents("127.0.0.1", service.port(), 3);
    std::vector<int> types;
    for (const auto& e : seen) types.push_back(e.EventType);
    EXPECT_NE(std::find(types.begin(), types.end(), events::evSettingsOpened), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), events::evSettingsClosed), types.end());
    // The form is destroyed before the login file is written, so the next start reads it.
    form.reset();

    // Login on, an operator who is no administrator: refused.
    writeLoginStation("op");   // "op" logs in automatically
    // Cleared so only the refusal is counted.
    boxes.clear();
    TForm1& f = start();
    ASSERT_TRUE(f.FAuthorization);
    EXPECT_FALSE(inSettings([](TFormSettings&) {}));
    // The refusal is exactly one box with the s_NotAllowed text.
    EXPECT_EQ(boxes, std::vector<std::string>{shellText("s_NotAllowed")});
    // The refused attempt leaves no settings form behind.
    EXPECT_EQ(f.settingsForm(), nullptr);
}

} // namespace
} // namespace k3
