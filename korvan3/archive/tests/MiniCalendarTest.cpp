// The date picker against the real storage library: the days on which the
// camera's server recorded are marked, drawn on the marked field and
// clickable; the others are not.
#include "korvan3/archive/MiniCalendar.h"

#include <gmock/gmock.h>

#include "ArchiveTestSupport.h"

namespace k3 {
namespace {

using archivetest::at;
using archivetest::record;
using archivetest::station;
using archivetest::Station;

TEST(MiniCalendar, DaysWithRecordsAreMarkedAndClickable)
{
    K3_NEED_CLIPS();
    const Station& s = station();
    ASSERT_FALSE(record(s.onlyC, "CalSrv", "cam1", at(2024, 4, 3, 10, 0, 0), 3, s.clip3).empty());
    ASSERT_FALSE(record(s.onlyD, "CalSrv", "cam1", at(2024, 4, 17, 23, 59, 0), 1, s.clip3).empty());
    ASSERT_FALSE(record(s.onlyC, "CalSrv", "cam1", at(2024, 5, 1, 0, 0, 5), 2, s.clip3).empty());
    ASSERT_FALSE(record(s.onlyC, "OtherSrv", "cam1", at(2024, 4, 9, 8, 0, 0), 2, s.clip3).empty());

    TMiniCalendar cal;
    cal.resize(150, 150);
    cal.SetCamera("CalSrv", "cam1");
    cal.SetDate(at(2024, 4, 20));
    ASSERT_EQ(cal.Days.size(), 30u);
    for (int d = 1; d <= 30; ++d) {
        const bool expected = d == 3 || d == 17;
        EXPECT_EQ(cal.Days[static_cast<std::size_t>(d - 1)].Selected, expected) << "day " << d;
        EXPECT_EQ(cal.Days[static_cast<std::size_t>(d - 1)].AllowClick, expected) << "day " << d;
    }

    // A camera the server never had: nothing is marked.
    cal.SetCamera("CalSrv", "nocam");
    for (const TSimpleDay& d : cal.Days) EXPECT_FALSE(d.Selected);

    // Marked days are drawn on the marked field, in the skin colours.
    cal.SetCamera("CalSrv", "cam1");
    cal.Colors[0] = QColor(0x10, 0x20, 0x30);
    cal.Colors[2] = QColor(0x40, 0x50, 0x60);
    cal.Draw();
    auto fieldColourOf = [&](int day) {
        // The field is the cell shifted 3 pixels left; sample its left edge.
        for (int y = 0; y < cal.ClickBuffer.height(); ++y)
            for (int x = 0; x < cal.ClickBuffer.width(); ++x)
                if (cal.CodeAt(QPoint(x, y)) == day)
                    return QColor(cal.buffer().pixel(x - 3, y + 1));
        return QColor();
    };
    EXPECT_EQ(fieldColourOf(3), cal.Colors[0]);
    EXPECT_EQ(fieldColourOf(4), cal.backColor);

    TDateTime clicked = 0;
    struct Sink {
        TDateTime* out;
        void on(TSimpleCalendar*, TDateTime d) { *out = d; }
    } sink{&clicked};
    cal.OnClickDate.Add(&sink, &Sink::on);
    for (int y = 0; y < cal.ClickBuffer.height() && clicked == 0; ++y)
        for (int x = 0; x < cal.ClickBuffer.width() && clicked == 0; ++x)
            if (cal.CodeAt(QPoint(x, y)) == 17)
                cal.Click(QPoint(x + 2, y + 2));
    EXPECT_DOUBLE_EQ(clicked, at(2024, 4, 17));
    EXPECT_EQ(fieldColourOf(17), cal.Colors[2]); // the selected marked day

    // Stepping to May marks May's day.
    cal.StepMonths(1);
    ASSERT_EQ(cal.Days.size(), 31u);
    EXPECT_TRUE(cal.Days[0].Selected);
    EXPECT_FALSE(cal.Days[1].Selected);
}

} // namespace
} // namespace k3
