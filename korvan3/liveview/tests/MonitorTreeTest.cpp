// The monitor tree: "mTree.o" byte for byte and its load failures, applying
// layouts (cameras placed, moved, stopped; a disabled monitor enabled on its
// own screen), enabling and disabling monitors, the layout tour, and the
// drawing and mouse of the panel. Two screens come from the offscreen
// platform's screen table.
#include "korvan3/liveview/MonitorTree.h"

#include "common/AtomicFile.h"
#include "common/DateTime.h"
#include "common/LittleEndian.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MonitorTreeFile.h"
#include "korvan3/liveview/MultiScreenFile.h"
#include "korvan3/liveview/SlidePanel.h"
#include "platform/MessageBox.h"

#include "FixedScreens.h"
#include "LiveViewTestEnvironment.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include <fstream>

namespace k3 {
namespace {

namespace fs = std::filesystem;
using testing::TTestCamServer;
using test::processUntil;

// The offscreen platform gets two screens side by side: A at the origin, 1280 x 1024, and B
// starting at x 1280, 1920 x 1080. Each makeTree() call that uses the default screens sees exactly
// these two, which is why the double-click test expects two monitors and a window at (1280, 0,
// 1920, 1080).
const bool kTwoMonitors =
    testing::useOffscreenScreens("monitortree", R"({"screens":[{"name":"A","x":0,"y":0,"width":1280,"height":1024},)"
                                             R"({"name":"B","x":1280,"y":0,"width":1920,"height":1080}]})");

// Little-endian pieces of an expected file, written out independently of the
// program's own encoder.
struct Bytes {
    // The expected file, byte by byte, in the order the builders below append it.
    std::vector<std::uint8_t> v;
    // A fixed 21-byte text field: one length byte, the characters, then zeros up to 20 characters.
    // For example, "Gate" gives 0x04, 'G', 'a', 't', 'e' and 16 zeros. The string must be at most
    // 20 characters long, because the padding count is 20 - size.
    Bytes& text(const std::string& s)
    {
        v.push_back(static_cast<std::uint8_t>(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        v.insert(v.end(), 20 - s.size(), 0);
        return *this;
    }
    // Runs of zero bytes that the format leaves between fields.
    Bytes& zeros(std::size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    // Little-endian, lowest byte first, with sizeof(T) bytes. A signed value is widened to 64 bits
    // first, so num<std::int32_t>(-1) gives four 0xFF bytes, and num<std::uint16_t>(2) gives 02
    // 00.
    template <typename T>
    Bytes& num(T x)
    {
        for (std::size_t i = 0; i < sizeof(T); ++i) v.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) >> (8 * i)));
        return *this;
    }
    // Appends an already built block, such as a layout's data after its record.
    Bytes& add(const std::vector<std::uint8_t>& more)
    {
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
};

// A missing or unreadable file reads as an empty vector, so a byte comparison fails instead of the
// test stopping.
std::vector<std::uint8_t> readAll(const fs::path& f) { return readWholeFile(f).value_or(std::vector<std::uint8_t>{}); }

// Writes the bytes exactly as given and truncates any earlier content. This bypasses the program's
// own saving, so damaged files land on disk unchanged.
void writeAll(const fs::path& f, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// A monitor at (x, 0) whose work area is the whole screen. The tests lay their monitors out left
// to right along x.
TMonitorInfo monitor(int x, int w, int h) { return {QRect(x, 0, w, h), QRect(x, 0, w, h), {}, nullptr}; }

class MonitorTreeTest : public test::StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(900, 600);
        camTree = std::make_unique<TCamTree>();
        // Each message box is recorded and answered with OK, so nothing modal blocks the run. The
        // earlier handler is kept so TearDown can put it back.
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override
    {
        // Cameras stop while the cells they show in still exist.
        camTree.reset();
        tree.reset();
        mainWindow.reset();
        // Restoring the handler last keeps any box shown while the tree is destroyed inside this
        // test's recorder.
        platform::setMessageBoxHandler(previous);
    }

    // By default the tree sees the two offscreen screens. The camera tree is handed over before
    // show(), so the first paint can already reach it.
    TMonitorTree& makeTree(IMonitorScreens& screens = systemMonitorScreens())
    {
        tree = std::make_unique<TMonitorTree>(mainWindow.get(), screens);
        tree->camTree = camTree.get();
        tree->resize(170, 300);
        tree->show();
        return *tree;
    }
    // Sources default to btZPLAY, which the byte-for-byte test expects to be written as 9. The
    // returned reference stays valid only while camTree, which owns the server, lives.
    TTestCamServer& addSource(const std::string& name, int cameras, TBoardType kind = TBoardType::btZPLAY)
    {
        auto server = std::make_unique<TTestCamServer>(name, cameras);
        server->BoardType = kind;
        auto* raw = server.get();
        camTree->AppendServer(std::move(server));
        return *raw;
    }
    // Monitor 0's multi-screen: the one the layouts capture and the tour changes.
    TK3MultiScreen& mainScreen() { return *tree->Monitor[0]->ms; }
    // A layout of monitor m captured from what the main multi-screen shows now.
    TLayout* captureInto(int m, const std::string& name)
    {
        // Captures the cameras shown on the main multi-screen, encodes them, and stores the result
        // as a new layout of monitor m.
        TLayoutDataRecord r = captureLayout(*camTree, mainScreen(), name);
        return tree->AddLayout(m, name, encodeLayoutData(r));
    }
    // Assumes the rows begin 5 pixels down and are kRowHeight tall. The point is 10 pixels into
    // the given row and 80 pixels in, clear of the scroll thumb at the right.
    QPoint rowPoint(int row) const { return QPoint(80, 5 + row * TMonitorTree::kRowHeight + 10); }
    // A double click as the mouse makes it: a click, then the double click.
    void doubleClick(QPoint at)
    {
        QTest::mouseClick(tree.get(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree.get(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<TMonitorTree> tree;
    std::unique_ptr<TCamTree> camTree;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous;
};

// --- the file ---

TEST_F(MonitorTreeTest, SmallStationIsWrittenByteForByte)
{
    // One full-HD screen, so the file holds exactly one monitor record.
    test::FixedScreens one({monitor(0, 1920, 1080)});
    makeTree(one);
    TTestCamServer& gate = addSource("Gate", 1);
    mainScreen().SetCount(4);
    // Cell 1 of four is the cell the camera record below stores.
    gate.cam(0).Play(mainScreen().screen(1));
    ASSERT_NE(captureInto(0, "Gate 2x2"), nullptr);
    ASSERT_TRUE(tree->Save());

    Bytes data;
    // Layout data header, 26 bytes: the name, a 0 (matching the record field the program fills for
    // monitor 0), the cell request 4, one zero byte, and a count of 1.
    data.text("Gate 2x2").num<std::uint8_t>(0).num<std::uint8_t>(4).zeros(1).num<std::uint16_t>(1);
    // Source record, 32 bytes: the name, three zero bytes, the camera count 1 (the int32 that the
    // decoding test overwrites at 26 + 24), and the board kind.
    data.text("Gate").zeros(3).num<std::int32_t>(1).num<std::uint8_t>(9 /*btZPLAY*/).zeros(3);
    // Camera record, 48 bytes: the camera name, its source's name, the type, one zero byte, and
    // the cell number 1.
    data.text("Cam1").text("Gate").num<std::uint8_t>(3 /*ctIPcam*/).zeros(1).num<std::int32_t>(1);
    // Header, plus 32 bytes per source, plus 48 bytes per camera.
    ASSERT_EQ(data.v.size(), 26u + 32 + 48);
    Bytes file;
    // File header, 26 bytes: the signature, one zero, the version 2 at offset 22, and the monitor
    // count 1 at offset 24.
    file.text("K3 monitor tree").zeros(1).num<std::uint16_t>(2).num<std::uint16_t>(1);
    // Monitor record, 48 bytes, starting at offset 26. The name counts from 0 ("Monitor 0"), and
    // the label is the screen's width x height.
    file.text("Monitor 0").text("1920x1080").num<std::uint8_t>(0).num<std::uint8_t>(0).zeros(2).num<std::uint16_t>(1);
    // Layout record, 72 bytes (1 + 21 + 21 + 21 + 8), followed by its data. The int64 at byte 64
    // of the record is the data length, here 26 + 32 + 48 = 106.
    file.num<std::uint8_t>(1).text("Gate 2x2").text("2x2").zeros(21).num<std::int64_t>(106).add(data.v);
    EXPECT_EQ(readAll(home / "mTree.o"), file.v);
    // The multi-screen file goes beside it.
    EXPECT_EQ(readMultiScreenFile(home / "ms_0.o"), (TMultiScreenRecord{0, 4}));
}

TEST_F(MonitorTreeTest, LargerStationRoundTrips)
{
    // Three screens side by side, with different sizes, so each monitor record differs.
    test::FixedScreens three({monitor(0, 1920, 1080), monitor(1920, 1280, 1024), monitor(3200, 800, 600)});
    makeTree(three);
    TTestCamServer& a = addSource("Gate", 3);
    TTestCamServer& b = addSource("Yard", 2, TBoardType::btDS40xx);
    mainScreen().SetCount(70);   // mosaic 6
    a.cam(2).Play(mainScreen().screen(0));
    b.cam(1).Play(mainScreen().screen(7));
    a.cam(0).Play(mainScreen().screen(9));
    // The name is longer than 20 characters, so the reload below shows how it is cut.
    captureInto(0, "Mosaic with a long name over twenty");
    captureInto(2, "Third");
    // A layout with no cameras, stored directly on monitor 1, with a cell request of 16.
    tree->AddLayout(1, "Empty", encodeLayoutData({"Empty", 1, 16, {}}));
    // The Expanded and Enabled flags are changed from their defaults so the reload can show that
    // they survive.
    tree->Monitor[2]->Expanded = true;
    tree->Monitor[0]->Screen[0]->Enabled = false;
    ASSERT_TRUE(tree->Save());
    const auto first = readAll(home / "mTree.o");

    // A fresh tree on the same screens reads what the old one wrote.
    tree.reset();
    makeTree(three);
    ASSERT_TRUE(tree->Load());
    ASSERT_EQ(tree->Monitor.size(), 3u);
    EXPECT_TRUE(tree->Monitor[2]->Expanded);
    ASSERT_EQ(tree->Monitor[0]->Screen.size(), 1u);
    EXPECT_EQ(tree->Monitor[0]->Screen[0]->Name, "Mosaic with a long n");   // 20 characters kept
    EXPECT_FALSE(tree->Monitor[0]->Screen[0]->Enabled);
    const auto decoded = decodeLayoutData(*tree->Monitor[0]->Screen[0]->Data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->record.cellRequest, 70);
    ASSERT_EQ(decoded->record.sources.size(), 2u);
    EXPECT_EQ(decoded->record.sources[0].cameras.size(), 2u);   // Gate: Cam1 (cell 9), Cam3 (cell 0)
    EXPECT_EQ(decoded->record.sources[0].cameras[0].cell, 9);
    // The second source, Yard, was added as btDS40xx and reads back as 0.
    EXPECT_EQ(decoded->record.sources[1].BoardType, 0);
    ASSERT_TRUE(tree->Save());
    // Saving what was loaded gives the identical bytes, so a load followed by a save loses
    // nothing.
    EXPECT_EQ(readAll(home / "mTree.o"), first);
}

TEST_F(MonitorTreeTest, ForeignShortAndOversizedFilesAreRefusedAndKeptAside)
{
    test::FixedScreens one({monitor(0, 1920, 1080)});
    makeTree(one);
    TTestCamServer& gate = addSource("Gate", 1);
    gate.cam(0).Play(mainScreen().screen(0));
    captureInto(0, "First");
    captureInto(0, "Second");
    ASSERT_TRUE(tree->Save());
    const auto good = readAll(home / "mTree.o");
    // Where the second layout record starts.
    const std::size_t second = 26 + 48 + 72 + (26 + 32 + 48);

    // layoutsKept is how many of monitor 0's layouts the failed load still leaves in place.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t layoutsKept;
    };
    std::vector<Case> cases;
    // Each case is a copy of the good file with one change applied.
    auto damaged = [&](auto change) {
        auto b = good;
        change(b);
        return b;
    };
    // Byte 0 is the signature's length, so byte 5 is one of its characters.
    cases.push_back({"signature", damaged([](auto& b) { b[5] = 'X'; }), 0});
    // The low byte of the version field, which occupies offsets 22 and 23.
    cases.push_back({"version", damaged([](auto& b) { b[22] = 3; }), 0});
    // Ten bytes into the second layout's data, just after its 72-byte record. The first layout is
    // already complete, so it is kept.
    cases.push_back({"cut in the second layout's data", damaged([&](auto& b) { b.resize(second + 72 + 10); }), 1});
    // The monitor record spans offsets 26 to 73. Cutting at 46 loses it before any layout is read.
    cases.push_back({"cut in a monitor record", damaged([](auto& b) { b.resize(26 + 20); }), 0});
    // Byte 3 of the second layout's int64 data length (record offset 64) makes the length far
    // larger than the rest of the file.
    cases.push_back({"size beyond the file", damaged([&](auto& b) { b[second + 64 + 3] = 0x7f; }), 1});
    // Setting the top byte of the same length to 0x80 makes it negative.
    cases.push_back({"negative size", damaged([&](auto& b) { b[second + 64 + 7] = 0x80; }), 1});
    // The count claims two monitors. Both layouts of the one real monitor are read, and then the
    // second monitor record is missing.
    cases.push_back({"more monitors than the file holds", damaged([](auto& b) { b[24] = 2; }), 2});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the old copy first means the check below sees only this case's bytes.
        fs::remove(home / "mTree.o.bad");
        writeAll(home / "mTree.o", c.bytes);
        tree.reset();
        makeTree(one);
        EXPECT_FALSE(tree->Load());
        // The tree still holds one monitor for the one screen, whatever the file claimed.
        EXPECT_EQ(tree->Monitor.size(), 1u);
        EXPECT_EQ(tree->Monitor[0]->Screen.size(), c.layoutsKept);
        // The unreadable file stays beside the next save.
        EXPECT_EQ(readAll(home / "mTree.o.bad"), c.bytes);
    }
    // A missing file is no damage: nothing kept aside.
    fs::remove(home / "mTree.o");
    fs::remove(home / "mTree.o.bad");
    tree.reset();
    makeTree(one);
    EXPECT_FALSE(tree->Load());
    // With no file at all, Load() reports false but writes no .bad copy.
    EXPECT_FALSE(fs::exists(home / "mTree.o.bad"));
}

TEST_F(MonitorTreeTest, AMonitorKnownOnlyFromTheFileIsAnErrorNodeKeptAcrossSaves)
{
    test::FixedScreens three({monitor(0, 1920, 1080), monitor(1920, 1280, 1024), monitor(3200, 800, 600)});
    makeTree(three);
    TTestCamServer& gate = addSource("Gate", 1);
    gate.cam(0).Play(mainScreen().screen(0));
    captureInto(2, "On the third");
    // The third monitor is saved as enabled. The reload below must then refuse to enable it.
    tree->Monitor[2]->SetEnabled(true);
    ASSERT_TRUE(tree->Save());
    const auto saved = readAll(home / "mTree.o");
    // Stopped before the tree goes, so that after the reload Displayed can only become true if the
    // layout is applied.
    gate.cam(0).Stop();
    tree.reset();

    // One screen fewer than the saved file lists.
    test::FixedScreens two({monitor(0, 1920, 1080), monitor(1920, 1280, 1024)});
    makeTree(two);
    ASSERT_TRUE(tree->Load());
    // The third monitor comes from the file alone and has no screen behind it.
    ASSERT_EQ(tree->Monitor.size(), 3u);
    TMonitorNode& third = *tree->Monitor[2];
    EXPECT_EQ(third.State, TItemState::isError);
    EXPECT_FALSE(third.Avaliable);
    EXPECT_FALSE(third.Enabled());
    EXPECT_EQ(third.msForm, nullptr);
    ASSERT_EQ(third.Screen.size(), 1u);
    // Its tour item exists too.
    ASSERT_NE(tree->SlidePanel->item(&third), nullptr);
    // The tour caption counts monitors from 1, while the saved name counts from 0 ("Monitor 2"
    // below).
    EXPECT_EQ(tree->SlidePanel->item(&third)->Caption, "Monitor: 3");
    // It cannot be enabled and its layout is not applied.
    third.SetEnabled(true);
    EXPECT_FALSE(third.Enabled());
    tree->ApplyLayout(third.Screen[0].get());
    EXPECT_FALSE(gate.cam(0).Displayed);
    EXPECT_EQ(tree->CellOf(2, 0), nullptr);
    // Written back as it was read (it was enabled when saved).
    ASSERT_TRUE(tree->Save());
    EXPECT_EQ(readAll(home / "mTree.o").size(), saved.size());
    auto again = decodeMonitorTreeFile(readAll(home / "mTree.o"));
    auto before = decodeMonitorTreeFile(saved);
    ASSERT_TRUE(again.complete);
    // The layouts of the screenless monitor are written back unchanged.
    EXPECT_EQ(again.monitors[2].layouts, before.monitors[2].layouts);
    EXPECT_EQ(again.monitors[2].Name, "Monitor 2");
}

TEST_F(MonitorTreeTest, LayoutDataStopsAtCountsTheBytesDoNotHold)
{
    // Two sources: Gate, kind 9, with Cam1 in cell 4 and Cam2 in cell 5, and Yard, kind 1, with no
    // cameras.
    TLayoutDataRecord r{"L", 0, 9, {{"Gate", 9, {{"Cam1", "Gate", 3, 4}, {"Cam2", "Gate", 3, 5}}}, {"Yard", 1, {}}}};
    auto bytes = encodeLayoutData(r);
    auto decoded = decodeLayoutData(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->complete);
    EXPECT_EQ(decoded->record, r);
    // A camera count beyond the bytes, or negative: the sources before stay.
    for (std::int32_t count : {3, -1, 0x7fffffff}) {
        auto b = bytes;
        // Offset 26 + 24 is the first source's camera count: after the 26-byte header, the 21-byte
        // name and three zero bytes.
        storeLE(b.data() + 26 + 24, count);
        decoded = decodeLayoutData(b);
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(decoded->complete) << count;
        // The source whose count failed is dropped, and Yard after it is never reached, so no
        // sources remain.
        EXPECT_TRUE(decoded->record.sources.empty()) << count;
    }
    // 25 bytes is one short of the 26-byte header, which gives no result at all.
    EXPECT_FALSE(decodeLayoutData(std::span(bytes).first(25)));
}

// --- applying layouts ---

TEST_F(MonitorTreeTest, DoubleClickOnALayoutOfADisabledMonitorEnablesItOnItsScreenFirst)
{
    makeTree();
    ASSERT_EQ(tree->Monitor.size(), 2u);
    // The label is built from the second offscreen screen's size.
    EXPECT_EQ(tree->Monitor[1]->SLabel, "1920x1080");
    TTestCamServer& gate = addSource("Gate", 2);
    mainScreen().SetCount(4);
    gate.cam(0).Play(mainScreen().screen(0));
    gate.cam(1).Play(mainScreen().screen(3));
    TLayout* layout = captureInto(1, "Second screen");
    TMonitorNode& second = *tree->Monitor[1];
    // Rows after the redraw: 0 is monitor 0 (it has no layouts), 1 is monitor 1, and 2 is monitor
    // 1's first layout.
    second.Expanded = true;
    tree->Draw();
    // Both cameras stop, so the asserts below can only pass if the double click played them again.
    gate.cam(0).Stop();
    gate.cam(1).Stop();
    ASSERT_FALSE(second.Enabled());

    ASSERT_EQ(tree->layoutAt(rowPoint(2)), layout);
    doubleClick(rowPoint(2));
    ASSERT_TRUE(second.Enabled());
    ASSERT_NE(second.msForm, nullptr);
    ASSERT_NE(second.ms, nullptr);
    EXPECT_TRUE(second.msForm->isVisible());
    // The window sits on the second screen and covers it.
    EXPECT_EQ(second.msForm->screen(), QGuiApplication::screens().at(1));
    // Screen B's rectangle from the offscreen table. The multi-screen fills it from the window's
    // origin.
    EXPECT_EQ(second.msForm->geometry(), QRect(1280, 0, 1920, 1080));
    EXPECT_EQ(second.ms->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(second.ms->ScreenNum, 1);
    EXPECT_EQ(second.ms->Count(), 4);
    EXPECT_EQ(second.ms->screen(0)->PlayedCam(), &gate.cam(0));
    EXPECT_EQ(second.ms->screen(3)->PlayedCam(), &gate.cam(1));
    // The main multi-screen comes first, then the newly shown monitor's.
    EXPECT_EQ(tree->shownMultiScreens(), (std::vector<TK3MultiScreen*>{&mainScreen(), second.ms}));
    EXPECT_EQ(tree->CellOf(1, 3), second.ms->screen(3));
    EXPECT_TRUE(tree->selectedLayout() == layout);
}

TEST_F(MonitorTreeTest, EnablingReadsTheMonitorsFileOrGivesSixtyFourCells)
{
    makeTree();
    // The file holds screen type 8 and 13 cells, and enabling monitor 1 takes both values.
    ASSERT_TRUE(writeMultiScreenFile(home / "ms_1.o", {8, 13}));
    tree->Monitor[1]->SetEnabled(true);
    EXPECT_EQ(tree->Monitor[1]->ms->Count(), 13);
    EXPECT_EQ(tree->Monitor[1]->ms->ScreenType, 8);
    tree.reset();
    // Without the file, a newly enabled monitor gets 64 cells.
    fs::remove(home / "ms_1.o");
    makeTree();
    tree->Monitor[1]->SetEnabled(true);
    EXPECT_EQ(tree->Monitor[1]->ms->Count(), 64);
    // Monitor 0 is never enabled: it is the main window's.
    tree->Monitor[0]->SetEnabled(true);
    EXPECT_FALSE(tree->Monitor[0]->Enabled());
    EXPECT_EQ(tree->Monitor[0]->msForm, nullptr);
}

TEST_F(MonitorTreeTest, ApplyingPlacesMovesAndStopsCameras)
{
    makeTree();
    TTestCamServer& gate = addSource("Gate", 3);
    TTestCamServer& yard = addSource("Yard", 1);
    mainScreen().SetCount(4);
    // The layout: Cam2 in cell 0, Cam1 in cell 3, Yard's camera in cell 2.
    gate.cam(1).Play(mainScreen().screen(0));
    gate.cam(0).Play(mainScreen().screen(3));
    yard.cam(0).Play(mainScreen().screen(2));
    TLayout* layout = captureInto(0, "Main");
    // Now Cam1 shows in cell 0, Cam3 (not in the layout) in cell 1, Yard's on monitor 1.
    gate.cam(0).Play(mainScreen().screen(0));
    gate.cam(2).Play(mainScreen().screen(1));
    tree->Monitor[1]->SetEnabled(true);
    yard.cam(0).Play(tree->Monitor[1]->ms->screen(5));
    // Nine cells, so applying the layout also has to bring the count back to the layout's 4.
    mainScreen().SetCount(9);

    // A single apply both moves cameras between monitors and stops those the layout does not name.
    tree->ApplyLayout(layout);
    EXPECT_EQ(mainScreen().Count(), 4);
    EXPECT_EQ(mainScreen().screen(0)->PlayedCam(), &gate.cam(1));
    EXPECT_EQ(mainScreen().screen(3)->PlayedCam(), &gate.cam(0));   // moved from cell 0
    EXPECT_EQ(mainScreen().screen(2)->PlayedCam(), &yard.cam(0));   // moved from the other monitor
    EXPECT_FALSE(tree->Monitor[1]->ms->screen(5)->Used());
    EXPECT_FALSE(gate.cam(2).Displayed);                             // not named by the layout
    EXPECT_FALSE(mainScreen().screen(1)->Used());
    // After the count changes back to 4, the cells are numbered 0 to 3 in order.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mainScreen().screen(i)->index, i);
}

TEST_F(MonitorTreeTest, CamerasTheLayoutCannotFindOrPlaceAreSkipped)
{
    makeTree();
    TTestCamServer& gate = addSource("Gate", 2);
    // Exactly 25 characters. The layout stores only 20, so no camera of that name is found.
    gate.cam(0).Name = "A camera name of 25 chars";
    mainScreen().SetCount(4);
    gate.cam(0).Play(mainScreen().screen(0));
    gate.cam(1).Play(mainScreen().screen(1));
    TLayoutDataRecord r = captureLayout(*camTree, mainScreen(), "L");
    ASSERT_EQ(r.sources.at(0).cameras.size(), 2u);
    // Cells run from 0 to 3, so 4 does not exist.
    r.sources[0].cameras[1].cell = 4;   // the multi-screen has no cell 4
    TLayout* layout = tree->AddLayout(0, "L", encodeLayoutData(r));
    gate.cam(0).Stop();
    gate.cam(1).Stop();

    tree->ApplyLayout(layout);
    EXPECT_FALSE(gate.cam(0).Displayed);   // its stored name was cut to 20 characters
    EXPECT_FALSE(gate.cam(1).Displayed);   // no such cell
    for (TOneScreen* cell : mainScreen().screens()) EXPECT_FALSE(cell->Used());
    // Both cameras are skipped without a message box.
    EXPECT_TRUE(boxes.empty());
    // A source of the same name but of another kind is not the layout's.
    r.sources[0].cameras[1].cell = 1;
    // Same source name, but the kind does not match Gate's btZPLAY.
    r.sources[0].BoardType = static_cast<std::uint8_t>(TBoardType::btVEC);
    tree->ApplyLayout(tree->AddLayout(0, "Kind", encodeLayoutData(r)));
    EXPECT_FALSE(gate.cam(1).Displayed);
    r.sources[0].BoardType = static_cast<std::uint8_t>(TBoardType::btZPLAY);
    // With the kind matching, Cam2 is placed. Cam1 is still not found under its cut name.
    tree->ApplyLayout(tree->AddLayout(0, "Right kind", encodeLayoutData(r)));
    EXPECT_EQ(mainScreen().screen(1)->PlayedCam(), &gate.cam(1));
}

TEST_F(MonitorTreeTest, ALayoutWithoutDataReportsTheError)
{
    makeTree();
    // A layout created with no data behind it.
    tree->Monitor[0]->Screen.push_back(std::make_unique<TLayout>(tree->Monitor[0].get(), "Empty", "", nullptr));
    TLayout* layout = tree->Monitor[0]->Screen.back().get();
    try {
        layout->init();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // init() reports a layout without data by throwing this text.
        EXPECT_STREQ(e.what(), "TLayout.Init()  : no data");
    }
    tree->ApplyLayout(layout);
    // ApplyLayout turns the same error into one message box, and the test goes on.
    EXPECT_EQ(boxes, std::vector<std::string>{"TLayout.Init()  : no data"});
}

TEST_F(MonitorTreeTest, DisablingStopsTheCamerasAndEnablingShowsTheSameArrangement)
{
    makeTree();
    TTestCamServer& gate = addSource("Gate", 1);
    TMonitorNode& second = *tree->Monitor[1];
    second.SetEnabled(true);
    // A request for 72 cells. After disabling and enabling again, it comes back as type 8 with 13
    // cells.
    second.ms->SetCount(72);
    gate.cam(0).Play(second.ms->screen(7));
    TMonitorForm* window = second.msForm.get();

    second.SetEnabled(false);
    EXPECT_FALSE(gate.cam(0).Displayed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(tree->shownMultiScreens().size(), 1u);
    second.SetEnabled(true);
    // Enabling again reuses the hidden window instead of building a new one.
    EXPECT_EQ(second.msForm.get(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(second.ms->Count(), 13);
    EXPECT_EQ(second.ms->ScreenType, 8);
}

TEST_F(MonitorTreeTest, AsMainScreenKeepsTheMainMultiScreenAsANewLayoutOfMonitorZero)
{
    makeTree();
    TTestCamServer& gate = addSource("Gate", 2);
    mainScreen().SetCount(9);
    gate.cam(1).Play(mainScreen().screen(4));
    tree->Monitor[1]->SetEnabled(true);
    // This camera plays on monitor 1, so capturing the main multi-screen leaves it out.
    gate.cam(0).Play(tree->Monitor[1]->ms->screen(2));   // another monitor's: not captured

    TLayout* layout = tree->AddMainScreenLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->Monitor, tree->Monitor[0].get());
    // The name is "MSC:" followed by today's date in the given format.
    EXPECT_EQ(layout->Name, "MSC:" + formatDateTime("dd.mm.yyyy", now()));
    EXPECT_EQ(layout->SLabel, "3x3");
    const auto d = decodeLayoutData(*layout->Data);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->record,
              (TLayoutDataRecord{layout->Name, 0, 9, {{"Gate", 9, {{"Cam2", "Gate", 3, 4}}}}}));
}

// --- the tour ---

TEST_F(MonitorTreeTest, TheTourAppliesTheLayoutsInTurn)
{
    makeTree();
    // Three layouts asking for 1, 4 and 9 cells, so each step of the tour shows up in Count().
    for (int count : {1, 4, 9}) tree->AddLayout(0, "L" + std::to_string(count), encodeLayoutData({"", 0, static_cast<std::uint8_t>(count), {}}));
    TMonitorNode* first = tree->Monitor[0].get();
    TSlidePanel& panel = *tree->SlidePanel;
    // Pressing the monitor's row shows its tour item.
    QTest::mouseClick(tree.get(), Qt::LeftButton, {}, rowPoint(0));
    ASSERT_EQ(panel.shownItem(), panel.item(first));
    EXPECT_TRUE(panel.isEnabled());
    // The first monitor's caption, counted from 1.
    EXPECT_EQ(panel.label()->text(), "Monitor: 1");
    // The interval set on the spin box is stored on the shown monitor's item.
    panel.spinEdit()->setValue(7);
    EXPECT_EQ(panel.item(first)->Interval, 7);

    QTest::mouseClick(panel.playButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.item(first)->PLayed);
    EXPECT_EQ(panel.playButton()->Name, "mtl_4");
    EXPECT_TRUE(panel.timerActive(first));
    // With a 7-second interval, more than 6000 ms remain right after play starts.
    EXPECT_GT(panel.timerRemainingMs(first), 6000);

    std::vector<int> counts;
    // Each firing applies the next layout and restarts the timer. After the third layout the tour
    // wraps to the first, giving 1, 4, 9, 1.
    for (int i = 0; i < 4; ++i) {
        panel.timerFired(first);
        counts.push_back(mainScreen().Count());
        EXPECT_TRUE(panel.timerActive(first));
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 4, 9, 1}));
    EXPECT_EQ(tree->selectedLayout(), first->Screen[0].get());
    // Each monitor keeps its own pace, whichever item the panel shows.
    QTest::mouseClick(tree.get(), Qt::LeftButton, {}, rowPoint(1));
    // Monitor 1's item shows its own interval, 5, and monitor 0's stays at 7, as the next firing
    // shows.
    EXPECT_EQ(panel.spinEdit()->value(), 5);
    panel.timerFired(first);
    EXPECT_GT(panel.timerRemainingMs(first), 6000);

    QTest::mouseClick(tree.get(), Qt::LeftButton, {}, rowPoint(0));
    QTest::mouseClick(panel.playButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.timerActive(first));
    // A second press stops the tour, and the button's image name changes back.
    EXPECT_EQ(panel.playButton()->Name, "mtl_1");
}

TEST_F(MonitorTreeTest, TheTourOfAMonitorWithoutLayoutsChangesNothing)
{
    makeTree();
    TMonitorNode* second = tree->Monitor[1].get();
    // Monitor 1 has no layouts and is not enabled.
    tree->SelectItem(second);
    tree->SlidePanel->TogglePlay();
    // The timer keeps running even though there is nothing to apply.
    tree->SlidePanel->timerFired(second);
    EXPECT_TRUE(tree->SlidePanel->timerActive(second));
    EXPECT_FALSE(second->Enabled());   // a tour with nothing to apply enables nothing
    EXPECT_EQ(second->msForm, nullptr);
}

// --- the panel ---

TEST_F(MonitorTreeTest, RowsScrollTheThumbAndTheMenu)
{
    makeTree();
    // Room for exactly three rows below the slide panel.
    tree->resize(170, TMonitorTree::kSlidePanelHeight + 5 + 3 * TMonitorTree::kRowHeight);
    // Four layouts on monitor 1, hidden while it is collapsed.
    for (int i = 0; i < 4; ++i) tree->AddLayout(1, "L" + std::to_string(i), encodeLayoutData({"", 1, 4, {}}));
    EXPECT_EQ(tree->monitorAt(rowPoint(0)), tree->Monitor[0].get());
    EXPECT_EQ(tree->monitorAt(rowPoint(1)), tree->Monitor[1].get());
    EXPECT_EQ(tree->layoutAt(rowPoint(2)), nullptr);
    // Two rows fit in three, so there is no thumb.
    EXPECT_TRUE(tree->thumbRect().isEmpty());

    // A double click on a monitor row lists its layouts: 6 rows, 3 fit.
    doubleClick(rowPoint(1));
    EXPECT_TRUE(tree->Monitor[1]->Expanded);
    EXPECT_EQ(tree->layoutAt(rowPoint(2)), tree->Monitor[1]->Screen[0].get());
    // Six rows with three visible leaves three hidden below.
    EXPECT_EQ(tree->DrawInfo.BottomScroll, 3);
    const int visible = 5 + 3 * TMonitorTree::kRowHeight;
    // The thumb is 10 pixels wide at the right edge. Three hidden rows give four scroll positions,
    // so it is one quarter of the visible height.
    EXPECT_EQ(tree->thumbRect(), QRect(160, 0, 10, visible / 4));

    QWheelEvent down(QPointF(50, 30), tree->mapToGlobal(QPointF(50, 30)), {}, {0, -120}, Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree.get(), &down);
    // One wheel notch (delta -120) scrolls down by one row.
    EXPECT_EQ(tree->DrawInfo.TopScroll, 1);
    // After scrolling one row, row 0 shows monitor 1.
    EXPECT_EQ(tree->monitorAt(rowPoint(0)), tree->Monitor[1].get());
    EXPECT_EQ(tree->thumbRect().top(), visible / 4);
    // A press in the thumb's track makes that slice the scroll position.
    QTest::mouseClick(tree.get(), Qt::LeftButton, {}, QPoint(165, visible - 2));
    EXPECT_EQ(tree->DrawInfo.TopScroll, 3);
    EXPECT_EQ(tree->DrawInfo.BottomScroll, 0);
    // From the top at 3, rows 0, 1 and 2 show Screen[1], Screen[2] and Screen[3].
    EXPECT_EQ(tree->layoutAt(rowPoint(2)), tree->Monitor[1]->Screen[3].get());

    // Collapsing again: everything fits, back to the top.
    tree->Monitor[1]->Expanded = false;
    tree->Draw();
    // Once everything fits again, the scroll position resets to 0.
    EXPECT_EQ(tree->DrawInfo.TopScroll, 0);
    EXPECT_TRUE(tree->thumbRect().isEmpty());

    // The right button opens the tree's menu on the row it selects.
    QMenu menu;
    menu.addAction("ENABLE");
    tree->PopupMenu = &menu;
    QTest::mouseClick(tree.get(), Qt::RightButton, {}, rowPoint(1));
    // The menu is waited for through the event loop before its state is checked.
    EXPECT_TRUE(processUntil([&] { return menu.isVisible(); }));
    EXPECT_EQ(tree->selectedMonitor(), tree->Monitor[1].get());
    menu.close();
}

TEST_F(MonitorTreeTest, RenameAndDeleteActOnTheSelectedLayoutOnly)
{
    makeTree();
    tree->AddLayout(0, "Old", encodeLayoutData({"Old", 0, 4, {}}));
    tree->AddLayout(0, "Other", encodeLayoutData({"Other", 0, 4, {}}));
    std::vector<std::string> asked;
    // Records what it was asked and answers "New" as if confirmed.
    tree->inputBox = [&](const std::string& caption, const std::string& prompt, const std::string& current) {
        asked = {caption, prompt, current};
        return std::optional<std::string>("New");
    };
    // With a monitor selected, rename and delete do nothing, and no prompt is shown.
    tree->SelectItem(tree->Monitor[0].get());
    tree->RenameSelected();
    tree->DelSelected();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(tree->Monitor[0]->Screen.size(), 2u);

    tree->SelectItem(tree->Monitor[0]->Screen[0].get());
    tree->RenameSelected();
    // The prompt is given the caption, the label and the current name.
    EXPECT_EQ(asked, (std::vector<std::string>{"Layout name", "New name:", "Old"}));
    EXPECT_EQ(tree->Monitor[0]->Screen[0]->Name, "New");
    // An empty answer means cancelled: the name stays.
    tree->inputBox = [](auto&&...) { return std::optional<std::string>(); };   // cancelled
    tree->RenameSelected();
    EXPECT_EQ(tree->Monitor[0]->Screen[0]->Name, "New");

    // Deletes the selected layout, Screen[0], and leaves "Other" in its place.
    tree->DelSelected();
    ASSERT_EQ(tree->Monitor[0]->Screen.size(), 1u);
    EXPECT_EQ(tree->Monitor[0]->Screen[0]->Name, "Other");
    // After the delete, the selection falls back to the layout's monitor.
    EXPECT_EQ(tree->selectedMonitor(), tree->Monitor[0].get());
}

} // namespace
} // namespace k3
