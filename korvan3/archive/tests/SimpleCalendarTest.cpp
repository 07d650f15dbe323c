// The month calendar model: the Monday-first grid as drawn into the click
// buffer, hits on days and arrows, date steps and their veto, subscribers,
// and the language file.
#include "korvan3/archive/SimpleCalendar.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <map>
#include <set>

#include "ArchiveTestSupport.h"

namespace k3 {
namespace {

using archivetest::at;

// Where each click-buffer code was painted.
std::map<int, QRect> codeAreas(const TSimpleCalendar& cal)
{
    // Each pixel with a positive code grows that code's rectangle, and QRect's |= keeps the
    // bounding box, so a code painted as one block maps to its cell. Codes of zero or below are
    // left out; the border between cells carries -1.
    std::map<int, QRect> areas;
    for (int y = 0; y < cal.ClickBuffer.height(); ++y)
        for (int x = 0; x < cal.ClickBuffer.width(); ++x) {
            const int code = cal.CodeAt(QPoint(x, y));
            if (code > 0)
                areas[code] |= QRect(x, y, 1, 1);
        }
    return areas;
}

class Calendar : public ::testing::Test {
protected:
    // The click buffer is only filled by DrawCalendar, so every test that reads codes goes through
    // this pair, in this order.
    void show(TDateTime date)
    {
        cal.SetDate(date);
        cal.DrawCalendar(picture);
    }
    TSimpleCalendar cal;
    QImage picture{300, 300, QImage::Format_RGB32};
};

// One month's expected layout: the column of the 1st, the month's length and how many week rows
// its days span.
struct MonthCase {
    int year, month;
    int firstColumn; // Monday = 0
    int days;
    int rows;
};

class MonthGrid : public Calendar, public ::testing::WithParamInterface<MonthCase> {};

TEST_P(MonthGrid, DaysSitInTheirWeekdayColumnsMondayFirst)
{
    const MonthCase& c = GetParam();
    // The 10th exists in every month, so only the year and month choose the grid.
    show(at(c.year, c.month, 10));
    EXPECT_EQ(cal.FirstDay, c.firstColumn);
    EXPECT_EQ(cal.DaysInMonth, c.days);
    ASSERT_EQ(cal.Days.size(), static_cast<std::size_t>(c.days));

    const auto areas = codeAreas(cal);
    // Codes 1 to 31 must appear exactly for the days the month has; for a 30-day month, code 31
    // must be absent.
    for (int d = 1; d <= 31; ++d)
        EXPECT_EQ(areas.count(d), d <= c.days ? 1u : 0u) << "day " << d;

    // Column and row of each day from where its cell was drawn.
    std::set<int> columnLefts, rowTops;
    // The sets sort the distinct left and top edges, so index 0 is the leftmost column and the top
    // row.
    for (int d = 1; d <= c.days; ++d) {
        columnLefts.insert(areas.at(d).left());
        rowTops.insert(areas.at(d).top());
    }
    // A month of seven or more days fills every weekday column; every listed case has at least 28
    // days.
    ASSERT_EQ(columnLefts.size(), c.days >= 7 ? 7u : static_cast<std::size_t>(c.days));
    EXPECT_EQ(static_cast<int>(rowTops.size()), c.rows);
    const std::vector<int> lefts(columnLefts.begin(), columnLefts.end());
    const std::vector<int> tops(rowTops.begin(), rowTops.end());
    for (int d = 1; d <= c.days; ++d) {
        // Cells count from the Monday of the first row. For March 2025, with the 1st in column 5,
        // day 31 is cell 35: column 35 % 7 = 0, row 35 / 7 = 5, the sixth row.
        const int cell = c.firstColumn + d - 1;
        EXPECT_EQ(areas.at(d).left(), lefts[static_cast<std::size_t>(cell % 7)]) << "day " << d;
        EXPECT_EQ(areas.at(d).top(), tops[static_cast<std::size_t>(cell / 7)]) << "day " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Months, MonthGrid,
                         ::testing::Values(MonthCase{2024, 9, 6, 30, 6},   // starts on a Sunday
                                           MonthCase{2024, 7, 0, 31, 5},   // starts on a Monday
                                           MonthCase{2024, 2, 3, 29, 5},   // leap February
                                           MonthCase{2023, 2, 2, 28, 5},   // common February
                                           MonthCase{2021, 2, 0, 28, 4},   // four full weeks
                                           MonthCase{2000, 2, 1, 29, 5},   // leap by the 400 rule
                                           MonthCase{2100, 2, 0, 28, 4},   // no leap by the 100 rule
                                           MonthCase{2025, 3, 5, 31, 6})); // six rows

TEST_F(Calendar, ClickOnClickableDayAnnouncesItsDateAndSelectsIt)
{
    show(at(2024, 5, 20));
    // Days is indexed from zero, so index d - 1 holds day d.
    cal.Days[14].AllowClick = true; // the 15th
    std::vector<TDateTime> clicked;
    auto handler = [&](TSimpleCalendar*, TDateTime d) { clicked.push_back(d); };
    struct Sink {
        std::function<void(TSimpleCalendar*, TDateTime)> f;
        void on(TSimpleCalendar* s, TDateTime d) { f(s, d); }
    } sink{handler};
    cal.OnClickDate.Add(&sink, &Sink::on);
    cal.OnClickDate.Add(&sink, &Sink::on); // a second subscription changes nothing

    const auto areas = codeAreas(cal);
    cal.Click(areas.at(15).center());
    // One entry despite two Add calls with the same sink and method.
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_DOUBLE_EQ(clicked[0], at(2024, 5, 15));
    // The clicked day becomes the selection.
    EXPECT_EQ(cal.FLastSelected, 15);
    EXPECT_DOUBLE_EQ(cal.Date(), at(2024, 5, 20)); // a day click does not change the date
}

TEST_F(Calendar, ClicksThatHitNothingClickableDoNothing)
{
    show(at(2024, 5, 20));
    cal.Days[15].AllowClick = true; // the 16th only
    int calls = 0;
    struct Sink {
        int* n;
        void on(TSimpleCalendar*, TDateTime) { ++*n; }
    } sink{&calls};
    cal.OnClickDate.Add(&sink, &Sink::on);
    cal.DrawCalendar(picture);
    const auto areas = codeAreas(cal);
    const QRect day16 = areas.at(16);
    const QRect day1 = areas.at(1);

    // Each point lands on something other than a clickable day: a day without AllowClick, the
    // pixel just left of the 16th's cell, three pixels above the 1st, and the picture's far
    // corner.
    const std::vector<QPoint> misses = {
        areas.at(15).center(),                     // a day that is not clickable
        day16.topLeft() + QPoint(-1, 5),           // the white border between 15 and 16
        QPoint(day1.left() + 2, day1.top() - 3),   // the weekday row above the grid
        QPoint(picture.width() - 1, picture.height() - 1), // background
    };
    for (const QPoint& p : misses) {
        cal.Click(p);
        EXPECT_EQ(calls, 0) << p.x() << "," << p.y();
    }
    // The border pixel carries -1, which codeAreas skips, so it belongs to no day.
    EXPECT_EQ(cal.CodeAt(day16.topLeft() + QPoint(-1, 5)), -1);
    // Nothing moved the selection off the 20th, the day passed to show.
    EXPECT_EQ(cal.FLastSelected, 20);
    // The clickable 16th does reach the subscriber, so the misses above fail only because of where
    // they land.
    cal.Click(day16.center());
    EXPECT_EQ(calls, 1);
}

struct StepCase {
    int code;
    TDateTime from;
    TDateTime expected;
};

class ArrowStep : public Calendar, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ArrowStep, ArrowsStepMonthOrYearKeepingTheDayInsideTheMonth)
{
    show(GetParam().from);
    const auto areas = codeAreas(cal);
    // The arrow codes exist only once show has drawn them; the ASSERT keeps a missing arrow from
    // reaching areas.at.
    ASSERT_EQ(areas.count(GetParam().code), 1u);
    cal.Click(areas.at(GetParam().code).center());
    EXPECT_DOUBLE_EQ(cal.Date(), GetParam().expected);
    const DateParts p = decodeDateTime(GetParam().expected);
    // Besides the date, the shown month, year and day count must follow, so the grid is refilled
    // for the new month.
    EXPECT_EQ(cal.CM, p.month);
    EXPECT_EQ(cal.CY, p.year);
    EXPECT_EQ(cal.DaysInMonth, TSimpleCalendar::daysOfMonth(p.year, p.month));
}

// 31 March back one month clamps to 29 February of leap 2024; 15 December forward crosses into
// January of the next year; 29 February back one year clamps to the 28th; 1 June forward one year
// moves plainly.
INSTANTIATE_TEST_SUITE_P(
    Arrows, ArrowStep,
    ::testing::Values(StepCase{TSimpleCalendar::kCodePrevMonth, at(2024, 3, 31), at(2024, 2, 29)},
                      StepCase{TSimpleCalendar::kCodeNextMonth, at(2023, 12, 15), at(2024, 1, 15)},
                      StepCase{TSimpleCalendar::kCodePrevYear, at(2024, 2, 29), at(2023, 2, 28)},
                      StepCase{TSimpleCalendar::kCodeNextYear, at(2024, 6, 1), at(2025, 6, 1)}));

TEST_F(Calendar, VetoKeepsMonthAndDateAndSilencesDateChanged)
{
    show(at(2024, 5, 20));
    int changed = 0;
    struct Sink {
        int* n;
        void on(TSimpleCalendar*, TDateTime) { ++*n; }
    } sink{&changed};
    cal.OnDateChanged.Add(&sink, &Sink::on);
    // The handler refuses every change, so both the arrow step and the direct SetDate below must
    // leave 20 May in place.
    cal.SetOnBeforeDateChanged([](TSimpleCalendar*, bool& allow, TDateTime) { allow = false; });
    cal.StepMonths(1);
    cal.SetDate(at(2024, 8, 1));
    EXPECT_DOUBLE_EQ(cal.Date(), at(2024, 5, 20));
    EXPECT_EQ(cal.CM, 5);
    // A refused change must not reach OnDateChanged subscribers.
    EXPECT_EQ(changed, 0);

    // Clearing the handler with nullptr allows changes again.
    cal.SetOnBeforeDateChanged(nullptr);
    cal.SetDate(at(2024, 5, 3)); // same month: no refill, still announced
    EXPECT_EQ(changed, 1);
    // The date moves to the 3rd, but the selection stays on the 20th.
    EXPECT_EQ(cal.FLastSelected, 20);
}

TEST_F(Calendar, NamesComeFromTheLanguageFileOrStayEmpty)
{
    QTemporaryDir dir;
    const std::filesystem::path home = dir.path().toStdString();
    // The program folder is an empty temporary folder and the resource folder does not exist, so
    // no language file can be found.
    platform::setProgramFolder(home);
    platform::setResourceFolder(home / "no-resources");   // no shipped file either
    {
        TSimpleCalendar bare;
        for (const QString& n : bare.Month_lf) EXPECT_TRUE(n.isEmpty());
        for (const QString& n : bare.Days_lf) EXPECT_TRUE(n.isEmpty());
        bare.SetDate(at(2024, 5, 20));
        bare.DrawCalendar(picture);
        // May 2024 has 31 days, plus four arrow codes: 35 distinct codes even with every name
        // empty.
        EXPECT_EQ(codeAreas(bare).size(), 31u + 4u); // the grid and the arrows still work
    }
    std::filesystem::create_directories(home / "Lang");
    // Only some keys are written, so the others must come back empty; the RUS section defines
    // Month_1 alone.
    std::ofstream(home / "Lang" / "Calendar.ini")
        << "[Calendar_ENG]\nDays_1=Mo\nDays_7=Su\nMonth_1=January\nMonth_12=December\n"
        << "[Calendar_RUS]\nMonth_1=Yanvar\n";
    TSimpleCalendar cal2;
    EXPECT_EQ(cal2.Month_lf[0], "Yanvar"); // language 2 at creation
    cal2.SetLang(TLang::LENG);
    EXPECT_EQ(cal2.Month_lf[0], "January");
    EXPECT_EQ(cal2.Month_lf[11], "December");
    // Month_6 is not in the ENG section, so the sixth name stays empty.
    EXPECT_TRUE(cal2.Month_lf[5].isEmpty());
    EXPECT_EQ(cal2.Days_lf[0], "Mo");
    EXPECT_EQ(cal2.Days_lf[6], "Su");
    platform::setResourceFolder({});
    // The shipped file, UTF-8 whatever the station's code page.
    std::filesystem::remove(home / "Lang" / "Calendar.ini");
    cal2.SetLang(TLang::lUKR);
    EXPECT_EQ(cal2.Month_lf[0], QString::fromUtf8("Січень"));
    EXPECT_EQ(cal2.Days_lf[6], QString::fromUtf8("Нд"));
    // Puts the program folder back to the test station's home, which the temporary folder
    // replaced.
    platform::setProgramFolder(archivetest::station().home);
}

} // namespace
} // namespace k3
