// TSimpleCalendar: the month calendar of the archive views as a model that
// draws into pictures - month and year with arrows to step them, the weekday
// row, the Monday-first day grid, marked and clickable days.
//
// Hit-testing reads an invisible click buffer painted in step with every
// drawing pass: each clickable area has its own colour code, so what the
// operator sees and what a click hits can never disagree. The drawn control
// (TMiniCalendar) shows the pictures; this class needs no window.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/archive/Delegate.h"
#include "korvan3/core/Vocabulary.h"

namespace k3 {

struct TSimpleDay {
    std::int32_t Day = 0; // 0-based index in the month
    bool Selected = false;
    bool AllowClick = false;
};

class TSimpleCalendar;
using TOnBeforeDateChanged = std::function<void(TSimpleCalendar* Sender, bool& Allow, TDateTime NewDate)>;

class TSimpleCalendar {
public:
    // Click-buffer codes (1 … 31 are the days).
    static constexpr int kCodeBackground = 0;
    static constexpr int kCodePrevMonth = 50;
    static constexpr int kCodeNextMonth = 51;
    static constexpr int kCodePrevYear = 52;
    static constexpr int kCodeNextYear = 53;
    static constexpr QRgb kBorder = 0xFFFFFF;

    TSimpleCalendar();
    virtual ~TSimpleCalendar() = default;
    TSimpleCalendar(const TSimpleCalendar&) = delete;
    TSimpleCalendar& operator=(const TSimpleCalendar&) = delete;

    // Remembers the language and loads the names from "Lang/Calendar.ini".
    void SetLang(TLang Value);
    TLang Lang() const { return FLang; }

    void SetDate(TDateTime date);
    TDateTime Date() const { return FDate; }
    void SetOnBeforeDateChanged(TOnBeforeDateChanged handler) { FOnBeforeDateChanged = std::move(handler); }
    void SetSelectCurrentDate(bool flag);
    bool SelectCurrentDate() const { return FSelectCurrentDate; }

    // Steps the shown month by `months` (±1 month, ±12 a year), asking the
    // before-change handler first.
    void StepMonths(int months);

    // Paints the calendar onto `target` (whose size is the control's) and the
    // click buffer in step with it.
    void DrawCalendar(QImage& target);
    // A click at `pos` in surface coordinates.
    void Click(QPoint pos);
    // The code of the click buffer at `pos`, or -1 on a border / outside.
    int CodeAt(QPoint pos) const;

    std::int32_t FirstDay = 0;
    QImage ClickBuffer;
    std::int32_t DaysInMonth = 0;
    std::array<QString, 12> Month_lf;
    std::array<QString, 7> Days_lf;
    std::int32_t FLastSelected = 0;
    std::uint16_t CM = 0, NM = 0, NY = 0, CY = 0;
    std::array<QColor, 4> Colors;
    std::vector<TSimpleDay> Days;
    TDelegate<TSimpleCalendar*, TDateTime> OnClickDate;
    TDelegate<TSimpleCalendar*, TDateTime> OnDateChanged;

    // Monday = 0 … Sunday = 6 of the first of the month; days of a month.
    static int firstColumnOf(int year, int month);
    static int daysOfMonth(int year, int month);
    // `date` moved by `months`, the day kept but limited to the new month.
    static TDateTime incMonth(TDateTime date, int months);

protected:
    // Rebuilds the days of the month of FDate; subclasses mark days after it.
    virtual void FillDays();
    // The background of the calendar picture.
    virtual void DrawBackground(QImage& target);
    // The model changed and wants to be shown again; the control redraws.
    virtual void Changed() {}

    TDateTime FDate = 0;
    bool FSelectCurrentDate = false;
    TOnBeforeDateChanged FOnBeforeDateChanged;
    TLang FLang = TLang::lRUS;

private:
    bool allowed(TDateTime newDate);
};

} // namespace k3
