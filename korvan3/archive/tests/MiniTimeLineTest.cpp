// The time line against the real storage library: a day's records become
// bars at the right place with the right file paths (also across two disks),
// the cursor announces the file under it, zoom stops at its limits, and the
// edge times follow the view. The list rules (order, overlaps, odd types)
// are checked on the day model directly.
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/archive/MiniTimeLineView.h"

#include <gmock/gmock.h>

#include <QWheelEvent>

#include "ArchiveTestSupport.h"

namespace k3 {
namespace {

using archivetest::at;
using archivetest::recordAt;
using archivetest::Station;
using archivetest::station;
using ::testing::ElementsAre;

TTimeLineColors testColors()
{
    TTimeLineColors c;
    c.background = QColor(0, 0, 0);
    c.cursor = QColor(255, 255, 255);
    c.edgeText = QColor(200, 200, 0);
    c.mouseText = QColor(0, 200, 200);
    c.records = {{{QColor(100, 0, 0), QColor(200, 0, 0)},
                  {QColor(0, 100, 0), QColor(0, 200, 0)},
                  {QColor(0, 0, 100), QColor(0, 0, 200)}}};
    return c;
}

// Records the events the panel subscribes to.
struct Events {
    std::vector<std::string> log;
    std::vector<int> crossings;
    void on(TMiniTimeLine*, int index) { crossings.push_back(index); }
    void wire(TMiniTimeLine& tl)
    {
        tl.SetOnVideo([this](TMiniTimeLine*, const std::string& f) { log.push_back("video " + f); });
        tl.SetOnEndLine([this](TMiniTimeLine*) { log.push_back("end"); });
        tl.SetOnSetInPos([this](TMiniTimeLine*, const std::string& f, std::int64_t pos) {
            log.push_back("pos " + f + " " + std::to_string(pos));
        });
        tl.OnRecordChanged.Add(this, &Events::on);
    }
};

// One day of camera "cam" of server "TlSrv": an alarm, a planned and a
// manual record.
class TimeLineDay : public ::testing::Test {
protected:
    void SetUp() override
    {
        K3_NEED_CLIPS();
        const Station& s = station();
        files = {recordAt(s.onlyC, "TlSrv", "cam", at(2024, 6, 10), 3600, 1, s.clip60),
                 recordAt(s.onlyC, "TlSrv", "cam", at(2024, 6, 10), 43200, 2, s.clip60),
                 recordAt(s.onlyC, "TlSrv", "cam", at(2024, 6, 10), 64800, 3, s.clip3)};
        for (const auto& f : files) ASSERT_FALSE(f.empty());
        tl.SetColors(testColors());
        tl.Resize(QSize(864, 20)); // 100 seconds per pixel at level 0
        tl.SetCamera("TlSrv", "cam");
        tl.SetDate(at(2024, 6, 10));
    }
    QColor at_(int x) const { return QColor(tl.Buffer.pixel(x, 18)); }

    std::vector<std::string> files;
    TMiniTimeLine tl;
};

TEST_F(TimeLineDay, LoadsTheDayWithFilePathsTypesAndEnds)
{
    const OneDay& d = tl.day();
    ASSERT_EQ(d.rc, 3);
    EXPECT_THAT(d.st, ElementsAre(3600, 43200, 64800));
    EXPECT_THAT(d.dur, ElementsAre(3660, 43260, 64803));
    EXPECT_THAT(d.rects, ElementsAre(0, 1, 2));
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(std::filesystem::path(d.names[i]).lexically_normal(), std::filesystem::path(files[i]).lexically_normal());
        EXPECT_TRUE(std::filesystem::exists(d.names[i])) << d.names[i];
    }
}

TEST_F(TimeLineDay, BarsSitAtTheirSecondsInTheirClassColours)
{
    tl.SetTime(43230); // inside the planned record: it is lit
    const TTimeLineColors c = testColors();
    struct Probe {
        int x;
        QColor colour;
    };
    const std::vector<Probe> probes = {
        {36, c.records[0][0]},   // 01:00:00 alarm
        {35, c.background},
        {37, c.background},      // 60 s = 0.6 px: one pixel wide
        {432, c.cursor},         // the cursor line over the lit bar
        {433, c.background},
        {648, c.records[2][0]},  // 18:00:00 manual
        {700, c.background},
    };
    for (const Probe& p : probes) EXPECT_EQ(at_(p.x), p.colour) << "x " << p.x;

    tl.SetTime(3650); // the alarm record is now the lit one
    EXPECT_EQ(at_(36), c.cursor);
    tl.IncZoom();
    tl.IncZoom();
    tl.IncZoom(); // level 3: an hour wide, the cursor in the middle
    EXPECT_EQ(tl.xOfSecond(3600), 420);
    EXPECT_EQ(at_(419), c.background);
    EXPECT_EQ(at_(420), c.records[0][1]);
    EXPECT_EQ(at_(432), c.cursor);
    EXPECT_EQ(at_(433), c.records[0][1]);
    EXPECT_EQ(at_(434), c.background);
}

TEST_F(TimeLineDay, CursorAnnouncesTheFileUnderItAndJumpsOverGaps)
{
    Events ev;
    ev.wire(tl);
    tl.SetTime(-300); // shortly after midnight: the day's first record
    EXPECT_EQ(tl.currentTime(), 3600);
    tl.IncTime(10);
    const TRecordUnderCursor under = tl.fileUnderCursor();
    EXPECT_EQ(under.index, 0);
    EXPECT_EQ(under.path, tl.day().names[0]);
    EXPECT_EQ(under.posMs, 10000);
    EXPECT_EQ(under.start, 3600);
    EXPECT_EQ(under.end, 3660);

    tl.MoveToCoordX(200); // 20000 s: a gap, the cursor goes to 12:00:00, nothing fires
    EXPECT_EQ(tl.currentTime(), 43200);
    tl.MoveToCoordX(648); // 64800: the first second of the manual record
    tl.SetTime(64802);
    tl.SetTime(70000); // past the last record
    tl.IncTime(1);

    const std::string& f0 = tl.day().names[0];
    const std::string& f2 = tl.day().names[2];
    EXPECT_THAT(ev.log, ElementsAre("video " + f0, "video " + f0, "video " + f2, "end", "end"));
    EXPECT_THAT(ev.crossings, ElementsAre(0, 1, 2, -1));
    EXPECT_EQ(tl.fileUnderCursor().index, -1);
    EXPECT_TRUE(tl.Camera.PlayedFile.empty());

    // A press inside a record seeks there.
    ev.log.clear();
    tl.IncZoom();
    tl.IncZoom();
    tl.IncZoom(); // level 3: an hour across 864 px
    tl.SetTime(43210);
    ev.log.clear();
    tl.MoveToCoordX(432 + 12); // 50 s right of the cursor: the record's last second
    EXPECT_EQ(tl.currentTime(), 43260);
    EXPECT_THAT(ev.log, ElementsAre("pos " + tl.day().names[1] + " 60000"));
}

TEST_F(TimeLineDay, ZoomStopsAtItsLimits)
{
    for (int i = 0; i < 8; ++i) tl.IncZoom();
    EXPECT_EQ(tl.LineSP.ZC, 5);
    EXPECT_TRUE(tl.LineSP.zoom);
    EXPECT_DOUBLE_EQ(tl.LineSP.coef, 864 / 300.0);
    tl.DecZoom();
    EXPECT_EQ(tl.LineSP.ZC, 4);
    for (int i = 0; i < 4; ++i) tl.DecZoom();
    EXPECT_EQ(tl.LineSP.ZC, 0);
    EXPECT_TRUE(tl.LineSP.zoom); // cleared only by a step below level 0
    tl.DecZoom();
    tl.DecZoom();
    EXPECT_EQ(tl.LineSP.ZC, 0);
    EXPECT_FALSE(tl.LineSP.zoom);
    EXPECT_DOUBLE_EQ(tl.LineSP.coef, 864 / 86400.0);

    // Pressing left of second 0 in a zoomed view puts the cursor at 0.
    tl.IncZoom();
    tl.IncZoom();
    tl.IncZoom(); // an hour wide
    tl.SetTime(600);
    tl.MoveToCoordX(10);
    EXPECT_EQ(tl.LineSP.currentTime, 3600); // 0, then on to the first record
    tl.SetDate(at(2024, 6, 10));
    EXPECT_EQ(tl.LineSP.ZC, 0); // a new day resets the view
    EXPECT_FALSE(tl.LineSP.zoom);
}

TEST_F(TimeLineDay, WheelOverTheStripZooms)
{
    TMiniTimeLineView view;
    view.resize(864, 20);
    view.line().SetCamera("TlSrv", "cam");
    view.line().SetDate(at(2024, 6, 10));
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    };
    wheel(120);
    wheel(120);
    EXPECT_EQ(view.line().LineSP.ZC, 2);
    wheel(-120);
    EXPECT_EQ(view.line().LineSP.ZC, 1);
}

struct EdgeCase {
    int zoom;
    int cursor;
    std::int32_t left, right;
};

class EdgeTimes : public TimeLineDay, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTimes, EdgesShowTheSecondsAtTheViewsEnds)
{
    for (int i = 0; i < GetParam().zoom; ++i) tl.IncZoom();
    tl.SetTime(GetParam().cursor);
    EXPECT_EQ(tl.secondAtX(0), GetParam().left);
    EXPECT_EQ(tl.secondAtX(864), GetParam().right);
    // The right label is painted in the edge colour at the top right.
    bool labelled = false;
    for (int x = 864 - 60; x < 864; ++x)
        for (int y = 0; y < 14; ++y)
            labelled |= QColor(tl.Buffer.pixel(x, y)) == testColors().edgeText;
    EXPECT_TRUE(labelled);
}

INSTANTIATE_TEST_SUITE_P(Levels, EdgeTimes,
                         ::testing::Values(EdgeCase{0, 43200, 0, 86400}, EdgeCase{1, 43200, 21600, 64800},
                                           EdgeCase{3, 43230, 41430, 45030}, EdgeCase{5, 43230, 43080, 43380}));

TEST(TimeLineTimes, ClockTextIsHoursMinutesSecondsModulo24)
{
    const std::vector<std::pair<std::int32_t, const char*>> cases = {
        {0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {86399, "23:59:59"}, {86400, "00:00:00"}, {90061, "01:01:01"}};
    for (const auto& [sec, text] : cases) EXPECT_EQ(TMiniTimeLine::formatTime(sec), text) << sec;
}

TEST(TimeLineTwoDisks, RecordsOfOneDayOnTwoDisksFormOneSortedList)
{
    K3_NEED_CLIPS();
    const Station& s = station();
    const std::string onD1 = recordAt(s.onlyD, "TwoDisk", "cam", at(2024, 6, 11), 28800, 2, s.clip3);
    const std::string onC = recordAt(s.onlyC, "TwoDisk", "cam", at(2024, 6, 11), 32400, 2, s.clip3);
    const std::string onD2 = recordAt(s.onlyD, "TwoDisk", "cam", at(2024, 6, 11), 36000, 1, s.clip3);
    ASSERT_FALSE(onD1.empty() || onC.empty() || onD2.empty());

    TMiniTimeLine tl(at(2024, 6, 11), "cam", "TwoDisk");
    const OneDay& d = tl.day();
    EXPECT_THAT(d.st, ElementsAre(28800, 32400, 36000));
    ASSERT_EQ(d.names.size(), 3u);
    const std::vector<std::pair<std::string, std::filesystem::path>> expected = {
        {onD1, s.diskD}, {onC, s.diskC}, {onD2, s.diskD}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::filesystem::path(d.names[i]).lexically_normal(),
                  std::filesystem::path(expected[i].first).lexically_normal());
        EXPECT_TRUE(d.names[i].starts_with(expected[i].second.string())) << d.names[i];
    }
}

TEST(OneDayRules, OrderOverlapsAndOddTypes)
{
    OneDay d;
    d.addVideo("c", 300, 310, 1);
    d.addVideo("a", 90, 200, 0);
    d.addVideo("b", 0, 100, 5);   // type outside 0 … 2
    d.addVideo("a2", 90, 95, -1); // same start, later disk
    d.sortByStart();
    EXPECT_THAT(d.names, ElementsAre("b", "a", "a2", "c"));
    EXPECT_THAT(d.rects, ElementsAre(2, 0, 2, 1));
    d.trimOverlaps();
    EXPECT_THAT(d.dur, ElementsAre(89, 89, 95, 310));
    const std::vector<std::pair<std::int32_t, int>> at = {{0, 0}, {89, 0}, {90, 2}, {95, 2}, {96, -1}, {305, 3}, {311, -1}};
    for (const auto& [t, i] : at) EXPECT_EQ(d.recordAt(t), i) << t;
    EXPECT_EQ(d.firstFrom(96), 3);
    EXPECT_EQ(d.firstFrom(311), -1);
}

TEST(TimeLineDrawing, WholeDayViewLeavesOutRecordsPastTheRightEdge)
{
    TMiniTimeLine tl;
    tl.SetColors(testColors());
    tl.Resize(QSize(864, 20));
    tl.Camera.Dates.addVideo("late", 86000, 86500, 0);
    tl.Camera.Dates.addVideo("early", 100, 200, 1);
    tl.Camera.Dates.sortByStart();
    tl.Draw();
    EXPECT_EQ(QColor(tl.Buffer.pixel(862, 18)), testColors().background);
    EXPECT_EQ(QColor(tl.Buffer.pixel(1, 18)), testColors().records[1][0]);
    tl.SetTime(86100);
    tl.IncZoom(); // zoomed views clip instead
    EXPECT_EQ(QColor(tl.Buffer.pixel(433, 18)), testColors().records[0][1]);
}

} // namespace
} // namespace k3
