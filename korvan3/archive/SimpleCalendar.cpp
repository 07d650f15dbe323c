// The month calendar model: days of the shown month, date steps, drawing and
// the click buffer that hit-tests what was drawn.
#include "korvan3/archive/SimpleCalendar.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cmath>

#include "common/LangFile.h"
#include "platform/ProgramFolder.h"

namespace k3 {

namespace {

// The suffix of the language file's section; any language other than Ukrainian and English reads
// the Russian section.
const char* langCode(TLang lang)
{
    switch (lang) {
    case TLang::lUKR: return "UKR";
    case TLang::LENG: return "ENG";
    default: return "RUS";
    }
}

// Rounds to the nearest integer, halves to the even neighbour.
int roundEven(double v) { return static_cast<int>(std::lrint(v)); }

// Sizes are given in points, as the screens' fonts are designed; at
// the usual 96 dpi a point is 4/3 pixel. Pixel sizes keep the layout
// independent of the screen's reported resolution.
QFont pointFont(int points)
{
    QFont f;
    // Points become pixels at 96 dpi, at least one: 10 points are 13.33 pixels, so 13.
    f.setPixelSize(std::max(1, roundEven(points * 96.0 / 72.0)));
    return f;
}

// The code goes into the low 24 bits of an opaque colour, so day 5 paints 0xFF000005; CodeAt masks
// the alpha off again.
QColor codeColor(int code) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | static_cast<unsigned>(code))); }

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

TSimpleCalendar::TSimpleCalendar()
{
    // Today's year and month, against which DrawCalendar decides whether to frame a day.
    const DateParts today = decodeDateTime(now());
    NY = static_cast<std::uint16_t>(today.year);
    NM = static_cast<std::uint16_t>(today.month);
    // 0 fills selected days, 1 draws text and arrows, 2 fills the last selected day, 3 frames the
    // day of the date.
    Colors = {QColor(0x80, 0x80, 0x80), QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0xFF, 0x00), QColor(0xFF, 0x00, 0x00)};
    SetLang(TLang::lRUS);
}

void TSimpleCalendar::SetLang(TLang Value)
{
    FLang = Value;
    // An unreadable language file keeps the names we had.
    if (const auto ini = TLangFile::Open(platform::findLangFile("Calendar.ini"))) {
        const std::string section = std::string("Calendar_") + langCode(Value);
        std::array<QString, 7> days;
        std::array<QString, 12> months;
        // A missing key reads as an empty string and replaces the old name; Days_1 heads the
        // Monday column.
        for (int i = 0; i < 7; ++i)
            days[i] = QString::fromStdString(ini->ReadText(section, "Days_" + std::to_string(i + 1), ""));
        for (int i = 0; i < 12; ++i)
            months[i] = QString::fromStdString(ini->ReadText(section, "Month_" + std::to_string(i + 1), ""));
        // Both arrays are replaced only after every key has been read.
        Days_lf = days;
        Month_lf = months;
    }
    // Runs whether or not the file could be opened.
    Changed();
}

int TSimpleCalendar::firstColumnOf(int year, int month)
{
    DateParts p;
    p.year = year;
    p.month = month;
    p.day = 1;
    // The weekday function counts Monday as 1, so subtracting one gives the grid column.
    return dayOfWeekMonday1(encodeDateTime(p)) - 1;
}

int TSimpleCalendar::daysOfMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // A month outside 1 … 12 gives 0 days, so FillDays then builds an empty grid.
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

TDateTime TSimpleCalendar::incMonth(TDateTime date, int months)
{
    DateParts p = decodeDateTime(date);
    // The time of day is kept apart and added back after the date is rebuilt.
    const TDateTime timeOfDay = date - dateOf(date);
    // Months counted from year 0: January 2024 minus one gives 24287, so December 2023; January 31
    // plus one gives February, day limited to 29.
    int m = p.year * 12 + (p.month - 1) + months;
    p.year = m / 12;
    p.month = m % 12 + 1;
    p.day = std::min(p.day, daysOfMonth(p.year, p.month));
    p.hour = p.minute = p.second = p.msec = 0;
    return encodeDateTime(p) + timeOfDay;
}

void TSimpleCalendar::FillDays()
{
    const DateParts p = decodeDateTime(FDate);
    CY = static_cast<std::uint16_t>(p.year);
    CM = static_cast<std::uint16_t>(p.month);
    FLastSelected = p.day;
    FirstDay = firstColumnOf(p.year, p.month);
    DaysInMonth = daysOfMonth(p.year, p.month);
    // assign clears the marks of every day; subclasses set Selected and AllowClick after this.
    Days.assign(static_cast<std::size_t>(DaysInMonth), TSimpleDay{});
    for (int i = 0; i < DaysInMonth; ++i)
        Days[static_cast<std::size_t>(i)].Day = i;
}

bool TSimpleCalendar::allowed(TDateTime newDate)
{
    bool allow = true;
    // With no handler every date is allowed.
    if (FOnBeforeDateChanged)
        FOnBeforeDateChanged(this, allow, newDate);
    return allow;
}

void TSimpleCalendar::SetDate(TDateTime date)
{
    if (!allowed(date))
        return;
    const DateParts was = decodeDateTime(FDate);
    const DateParts will = decodeDateTime(date);
    const bool sameMonth = was.year == will.year && was.month == will.month;
    FDate = date;
    // Within the same month the days and their marks are kept and nothing is redrawn, but
    // OnDateChanged still fires.
    if (!sameMonth || Days.empty()) {
        FillDays();
        Changed();
    }
    OnDateChanged.Invoke(this, FDate);
}

void TSimpleCalendar::SetSelectCurrentDate(bool flag)
{
    FSelectCurrentDate = flag;
    Changed();
}

void TSimpleCalendar::StepMonths(int months)
{
    const TDateTime next = incMonth(FDate, months);
    // SetDate asks the handler once more before storing the date.
    if (allowed(next))
        SetDate(next);
}

void TSimpleCalendar::DrawBackground(QImage& target)
{
    target.fill(Qt::black);
}

int TSimpleCalendar::CodeAt(QPoint pos) const
{
    if (ClickBuffer.isNull() || !ClickBuffer.rect().contains(pos))
        return -1;
    const QRgb code = ClickBuffer.pixel(pos) & 0xFFFFFF;
    // The border code gives -1; untouched background gives 0.
    return code == kBorder ? -1 : static_cast<int>(code);
}

void TSimpleCalendar::Click(QPoint pos)
{
    const int code = CodeAt(pos);
    switch (code) {
    case kCodePrevMonth: StepMonths(-1); return;
    case kCodeNextMonth: StepMonths(1); return;
    case kCodePrevYear: StepMonths(-12); return;
    case kCodeNextYear: StepMonths(12); return;
    default: break;
    }
    // Only codes 1 … DaysInMonth of clickable days act, which also keeps the index inside Days.
    if (code < 1 || code > DaysInMonth || !Days[static_cast<std::size_t>(code - 1)].AllowClick)
        return;
    // Only the highlight moves; FDate stays as it was, and the clicked day goes out through
    // OnClickDate.
    FLastSelected = code;
    Changed();
    DateParts p;
    p.year = CY;
    p.month = CM;
    p.day = code;
    OnClickDate.Invoke(this, encodeDateTime(p));
}

void TSimpleCalendar::DrawCalendar(QImage& target)
{
    if (target.isNull())
        return;
    const int width = target.width();
    const int height = target.height();
    // The buffer is reallocated only when the size changes, and always matches the picture pixel
    // for pixel.
    if (ClickBuffer.size() != target.size())
        ClickBuffer = QImage(target.size(), QImage::Format_RGB32);

    DrawBackground(target);
    // Anything not drawn below reads as background.
    ClickBuffer.fill(codeColor(kCodeBackground));

    QPainter p(&target);
    QPainter hit(&ClickBuffer);
    // Without antialiasing no edge pixel of the click buffer blends two codes into a third.
    p.setRenderHint(QPainter::Antialiasing, false);
    hit.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Colors[1]);

    int y = 0;
    // A header line with its two arrows: the text centred, a triangle on each
    // side, and the arrows' boxes in the click buffer.
    auto headerLine = [&](const QString& text, double sizeFactor, double riseFactor, double depthFactor,
                          int codeLeft, int codeRight) {
        // Font sizes follow the height: at 200 pixels the month line is 18 points, 24 pixels.
        const QFont font = pointFont(roundEven(height * sizeFactor));
        p.setFont(font);
        const QFontMetrics fm(font);
        const int tw = fm.horizontalAdvance(text);
        const int th = fm.height();
        const int x = (width - tw) / 2;
        p.drawText(QRect(x, y, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, text);

        // Triangles 0.68 of the text height: with th = 28, c = 19 and the month's depth 14.
        const int c = roundEven(th * 0.68);
        const int depth = roundEven(c * depthFactor);
        const int top = y + roundEven(th * riseFactor);
        p.setBrush(Colors[1]);
        p.drawPolygon(QPolygon({QPoint(x - 5, top), QPoint(x - 5, top + c), QPoint(x - 5 - depth, top + c / 2)}));
        p.drawPolygon(QPolygon({QPoint(x + tw + 5, top), QPoint(x + tw + 5, top + c),
                                QPoint(x + tw + 5 + depth, top + c / 2)}));
        p.setBrush(Qt::NoBrush);

        // Each arrow's hit box spans from th pixels to 5 pixels beside the text, wider than its
        // triangle.
        hit.fillRect(QRect(QPoint(x - th, y), QPoint(x - 5, y + th - 1)), codeColor(codeLeft));
        hit.fillRect(QRect(QPoint(x + tw + 5, y), QPoint(x + tw + th, y + th - 1)), codeColor(codeRight));
        y += th;
    };

    // Before FillDays, CM is 0 and no month name is shown.
    const QString month = CM >= 1 && CM <= 12 ? Month_lf[CM - 1u] : QString();
    headerLine(month, 0.09, 0.15, 0.75, kCodePrevMonth, kCodeNextMonth);
    // The year is padded to four digits: 987 shows as "0987".
    headerLine(QString::number(CY).rightJustified(4, QLatin1Char('0')), 0.06, 0.1, 0.8, kCodePrevYear, kCodeNextYear);

    // Weekday row.
    const double w = (width - 6) / 7.0;
    {
        const QFont font = pointFont(roundEven(height * 0.05));
        p.setFont(font);
        const QFontMetrics fm(font);
        for (int i = 0; i < 7; ++i)
            p.drawText(QPoint(roundEven(6 + i * w), y + fm.ascent()), Days_lf[static_cast<std::size_t>(i)]);
        y += fm.height();
    }

    // Day grid.
    const QFont dayFont = pointFont(10);
    p.setFont(dayFont);
    const QFontMetrics fm(dayFont);
    const int h = fm.height();
    const bool currentMonth = CM == NM && CY == NY;
    const int dayOfDate = decodeDateTime(FDate).day;
    double x = 6 + w * FirstDay;
    int column = FirstDay;
    for (int d = 1; d <= DaysInMonth; ++d) {
        const TSimpleDay& day = Days[static_cast<std::size_t>(d - 1)];
        const int l = roundEven(x);
        const int r = roundEven(x + w);
        const QRect cell(l, y, r - l, h);
        // The cell gets the border code, its inside the day's code, so a click on the one-pixel
        // ring between cells hits nothing.
        hit.fillRect(cell, codeColor(static_cast<int>(kBorder)));
        hit.fillRect(cell.adjusted(1, 1, -1, -1), codeColor(d));

        // Fill and frame sit 3 pixels left of the number.
        const QRect field = cell.translated(-3, 0);
        if (day.Selected)
            p.fillRect(field, d == FLastSelected ? Colors[2] : Colors[0]);
        p.setPen(Colors[1]);
        p.drawText(QPoint(l, y + fm.ascent()), QString::number(d));
        // Frames FDate's day, and only while the shown month is the month of today.
        if (d == dayOfDate && currentMonth) {
            p.setPen(Colors[3]);
            p.drawRect(field.adjusted(0, 0, -1, -1));
        }
        x += w;
        // After the Sunday column the next day starts a new row at the margin.
        if (++column == 7) {
            column = 0;
            x = 6;
            y += h;
        }
    }
}

} // namespace k3
