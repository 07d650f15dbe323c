// The time line model: loading a day, the cursor rules, zoom and painting.
#include "korvan3/archive/MiniTimeLine.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

#include "common/CodePage.h"
#include "common/ShortString.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/Volumes.h"

namespace k3 {

namespace {

// Rounds to the nearest integer, halves to the even neighbour.
long roundEven(double v) { return std::lrint(v); }

// order must be a permutation of the indices. Each element is moved out once, and the list is
// rebuilt in that order.
template <typename T>
void permute(std::vector<T>& list, const std::vector<std::size_t>& order)
{
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

} // namespace

// ---- OneDay ---------------------------------------------------------------

void OneDay::addVideo(std::string Name, std::int32_t StartTime, std::int32_t Duration, int RecordType)
{
    // Out-of-range types are stored as class 2. load passes the record type minus one, so types
    // 1..3 map to 0..2 and a type 0 (giving -1) also lands on 2.
    rects.push_back(static_cast<std::uint8_t>(RecordType >= 0 && RecordType <= 2 ? RecordType : 2));
    names.push_back(std::move(Name));
    st.push_back(StartTime);
    // dur holds the record's end second, not its length: load passes start plus duration.
    dur.push_back(Duration);
    // rc always equals the number of stored records.
    rc = static_cast<std::int32_t>(st.size());
}

void OneDay::clear()
{
    rects.clear();
    names.clear();
    st.clear();
    dur.clear();
    rc = 0;
}

void OneDay::sortByStart()
{
    // Records come disk by disk, each run in second order; a stable sort
    // gives the order of adjacent exchanges without their n² cost.
    if (std::is_sorted(st.begin(), st.end()))
        return;
    std::vector<std::size_t> order(st.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted rather than the records themselves, so the four parallel vectors can be
    // reordered identically. Equal starts keep their disk order.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return st[a] < st[b]; });
    permute(rects, order);
    permute(names, order);
    permute(st, order);
    permute(dur, order);
}

void OneDay::trimOverlaps()
{
    // Each end is pulled back to one second before the next start. For example, 100..200 followed
    // by a start at 150 becomes 100..149, while equal starts leave the first ending before it
    // begins.
    for (std::size_t i = 0; i + 1 < st.size(); ++i)
        if (st[i + 1] < dur[i])
            dur[i] = st[i + 1] - 1;
}

int OneDay::recordAt(std::int32_t t) const
{
    // After trimming, every end lies before the next start, so only the last
    // record starting at or before t can hold it; equal starts were trimmed
    // to end before they begin and hold nothing.
    auto it = std::upper_bound(st.begin(), st.end(), t);
    // No record starts at or before t.
    if (it == st.begin())
        return -1;
    const auto i = static_cast<std::size_t>(it - st.begin()) - 1;
    // For example, records 0..50 and 100..200 with t = 75: the candidate is 0..50, which ends
    // before 75, so the result is -1.
    if (dur[i] < t)
        return -1;
    // An untrimmed list (records added by hand) may hold t in an earlier one.
    std::size_t first = i;
    while (first > 0 && st[first - 1] <= t && dur[first - 1] >= t)
        --first;
    return static_cast<int>(first);
}

// Gives the first record starting at or after t, or -1 when every record starts earlier.
int OneDay::firstFrom(std::int32_t t) const
{
    auto it = std::lower_bound(st.begin(), st.end(), t);
    return it == st.end() ? -1 : static_cast<int>(it - st.begin());
}

// ---- colours --------------------------------------------------------------

TTimeLineColors TTimeLineColors::fromSkin()
{
    TTimeLineColors c;
    c.edgeText = skinColor(scTimeLineEndText);
    c.mouseText = skinColor(scTimeLineCursorText);
    c.background = skinColor(scTimeLineBack);
    c.cursor = skinColor(scTimeLineCursor);
    // Alarm records in amber-red, planned in green, manual in steel blue;
    // the record being played is lit up.
    c.records = {{{QColor(0xB0, 0x3A, 0x2E), QColor(0xFF, 0x6B, 0x4A)},
                  {QColor(0x2E, 0x8B, 0x57), QColor(0x5C, 0xE0, 0x8F)},
                  {QColor(0x3A, 0x6E, 0xA5), QColor(0x6C, 0xB4, 0xFF)}}};
    return c;
}

// ---- TMiniTimeLine --------------------------------------------------------

TMiniTimeLine::TMiniTimeLine() : colors_(TTimeLineColors::fromSkin()) {}

TMiniTimeLine::TMiniTimeLine(TDateTime Date, const QString& Cam, const QString& Group) : TMiniTimeLine()
{
    SetCamera(Group, Cam);
    // SetDate loads and draws, so the camera must be set first.
    SetDate(Date);
}

void TMiniTimeLine::SetCamera(const QString& Group, const QString& Cam)
{
    Camera.Group = Group;
    Camera.CamName = Cam;
}

// The zoom is reset and the day reloaded, but currentTime keeps its value. playedIndex_ = -1 makes
// the next cursorUpdate report a record change.
void TMiniTimeLine::SetDate(TDateTime date)
{
    LineSP.ZC = 0;
    LineSP.zoom = false;
    LineSP.x = LineSP.y = 0;
    Camera.PlayedDay = date;
    Camera.Dates.clear();
    playedIndex_ = -1;
    load(date);
    Draw();
}

void TMiniTimeLine::load(TDateTime date)
{
    OneDay& day = Camera.Dates;
    day.camDate = date;
    const std::string server = Camera.Group.toStdString();
    const std::string cam = Camera.CamName.toStdString();

    std::uint8_t dirName[256] = {};
    // If the directory name cannot be had, the day stays empty.
    if (!GetDirName(vaultdevInstance(), " ", server.c_str(), cam.c_str(), date, dirName))
        return;
    const std::string below = readShortStringUtf8(dirName, 255);

    items_.resize(kMaxRecords);
    // The count is clamped so a negative or oversized reply never reads past items_.
    const int n = std::clamp(GetRecordList(vaultdevInstance(), server.c_str(), cam.c_str(), items_.data(),
                                           kMaxRecords, date),
                             0, kMaxRecords);

    // Each record names its disk; the letter's directory replaces the drive
    // of "X:\..." style paths. A letter no longer bound keeps the
    // letter form, which no player opens.
    std::array<std::optional<std::string>, 256> diskDirs;
    // Each disk letter's directory is looked up once per load and cached.
    auto diskDir = [&](unsigned char letter) -> const std::string& {
        auto& dir = diskDirs[letter];
        if (!dir) {
            auto bound = platform::volumes().pathOf(static_cast<char>(letter));
            // An unbound letter gives "X:" so the path still names its disk.
            std::string d = bound ? bound->string() : std::string(1, static_cast<char>(letter)) + ":";
            if (d.empty() || d.back() != '/')
                d += '/';
            dir = d + below;
        }
        return *dir;
    };

    day.rects.reserve(static_cast<std::size_t>(n));
    day.names.reserve(static_cast<std::size_t>(n));
    day.st.reserve(static_cast<std::size_t>(n));
    day.dur.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TRecordItem& item = items_[static_cast<std::size_t>(i)];
        // The high byte holds the record type and the low 24 bits the start second. Duration packs
        // the disk letter and the length the same way.
        const int type = static_cast<int>(item.RecTimeAndChar >> 24);
        const auto start = static_cast<std::int32_t>(item.RecTimeAndChar & 0xFFFFFF);
        const auto letter = static_cast<unsigned char>(item.Duration >> 24);
        const auto duration = static_cast<std::int32_t>(item.Duration & 0xFFFFFF);
        char name[40];
        // For example, start 3723 with type 1 gives "0102031a.264".
        std::snprintf(name, sizeof name, "%.2d%.2d%.2d%d%s.264", start / 3600, start / 60 % 60, start % 60, type, "a");
        day.addVideo(diskDir(letter) + name, start, start + duration, type - 1);
    }
    // The records are sorted before trimming, because trimOverlaps compares neighbours in start
    // order.
    day.sortByStart();
    day.trimOverlaps();
}

void TMiniTimeLine::SetTime(std::int32_t sec)
{
    LineSP.currentTime = sec;
    cursorUpdate();
}

void TMiniTimeLine::IncTime(std::int32_t value)
{
    LineSP.currentTime += value;
    cursorUpdate();
}

// PlayedFile is cleared first, so it is empty whenever no record is found.
void TMiniTimeLine::cursorUpdate()
{
    OneDay& day = Camera.Dates;
    Camera.PlayedFile.clear();
    int i = day.recordAt(LineSP.currentTime);
    if (i < 0) {
        // Jump over a gap to the next record.
        i = day.firstFrom(LineSP.currentTime);
        if (i >= 0)
            LineSP.currentTime = day.st[static_cast<std::size_t>(i)];
    }
    if (i >= 0) {
        const auto k = static_cast<std::size_t>(i);
        Camera.PlayedFile = day.names[k];
        Camera.PlayedStartT = day.st[k];
        // dur is the end second, so this difference is the record's length.
        Camera.PlayedDuration = day.dur[k] - day.st[k];
    }
    // The comparison must use the old playedIndex_, which is why it comes before the update.
    const bool crossed = i != playedIndex_;
    playedIndex_ = i;

    if (i >= 0) {
        if (LineSP.SetInPos) {
            LineSP.SetInPos = false;
            // For example, time 130 in a record starting at 100 gives 30000 ms.
            const std::int64_t pos = static_cast<std::int64_t>(LineSP.currentTime - Camera.PlayedStartT) * 1000;
            // At a record's first second the file opens on the next tick.
            if (pos != 0) {
                if (FOnSetInPos)
                    FOnSetInPos(this, Camera.PlayedFile, pos);
                else if (FOnVideo)
                    FOnVideo(this, Camera.PlayedFile);
            }
        } else if (FOnVideo) {
            FOnVideo(this, Camera.PlayedFile);
        }
    } else {
        // A click past the last record has no position to set; keeping the
        // flag would swallow the first announcement after the next date change.
        LineSP.SetInPos = false;
        if (FOnEndLine)
            FOnEndLine(this);
    }
    // The event also fires with -1 when the cursor leaves all records.
    if (crossed)
        OnRecordChanged.Invoke(this, i);
    Draw();
}

void TMiniTimeLine::MoveToCoordX(int x)
{
    // The flag makes the cursorUpdate below announce a seek position instead of a plain file
    // start.
    LineSP.SetInPos = true;
    double t = x;
    if (LineSP.zoom)
        t -= LineSP.x;
    updateView(); // coef of the current size and level
    // Unzoomed at a width of 864, coef is 0.01, so x = 432 gives 43200 s. Times are never
    // negative.
    LineSP.currentTime = std::max<std::int32_t>(0, static_cast<std::int32_t>(roundEven(t / LineSP.coef)));
    cursorUpdate();
    // The reported time is the time after a possible jump over a gap.
    OnPositioned.Invoke(this, LineSP.currentTime);
}

void TMiniTimeLine::IncZoom()
{
    LineSP.zoom = true;
    // ZC indexes kZoomSpans, so it never goes above kMaxZoom.
    LineSP.ZC = std::min(LineSP.ZC + 1, kMaxZoom);
    Draw();
}

void TMiniTimeLine::DecZoom()
{
    // Zooming out below level 0 ends zoom mode.
    if (--LineSP.ZC < 0) {
        LineSP.ZC = 0;
        LineSP.zoom = false;
    }
    Draw();
}

void TMiniTimeLine::SetSkin()
{
    SetColors(TTimeLineColors::fromSkin());
}

void TMiniTimeLine::SetColors(const TTimeLineColors& colors)
{
    colors_ = colors;
    Draw();
}

void TMiniTimeLine::Resize(QSize size)
{
    if (size == Buffer.size())
        return;
    // An empty size gives a null image, and Draw then only notifies OnRedraw.
    Buffer = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
    Draw();
}

void TMiniTimeLine::MouseEnter()
{
    MoveLine.ShowCursorTime = true;
}

void TMiniTimeLine::MouseMove(int x, int y)
{
    MoveLine.x = x;
    MoveLine.y = y;
    MoveLine.ShowCursorTime = true;
    Draw();
}

void TMiniTimeLine::MouseLeave()
{
    MoveLine.ShowCursorTime = false;
    Draw();
}

void TMiniTimeLine::updateView()
{
    // A width of at least 1 keeps coef above zero, so secondAtX never divides by zero.
    const int width = std::max(1, Buffer.width());
    if (LineSP.ZC <= 0) {
        LineSP.coef = width / 86400.0;
        LineSP.x = 0;
    } else {
        LineSP.coef = width / static_cast<double>(kZoomSpans[static_cast<std::size_t>(LineSP.ZC)]);
        // For example, a width of 600 with a span of 3600 s gives a coef of 1/6, and a time of
        // 7200 gives x = 300 - 1200 = -900, which centres the cursor.
        LineSP.x = width / 2.0 - LineSP.currentTime * LineSP.coef;
    }
}

int TMiniTimeLine::xOfSecond(double sec) const
{
    // Unzoomed, the offset is ignored, which matches updateView setting it to 0.
    return static_cast<int>(roundEven(sec * LineSP.coef) + (LineSP.ZC > 0 ? roundEven(LineSP.x) : 0));
}

std::int32_t TMiniTimeLine::secondAtX(int x) const
{
    return static_cast<std::int32_t>(roundEven((x - LineSP.x) / LineSP.coef));
}

QString TMiniTimeLine::formatTime(std::int32_t seconds)
{
    // Hours wrap into 0..23, so the unzoomed right edge of 86400 s reads "00:00:00". Minutes and
    // seconds of negative times are shown unsigned.
    const int h = ((seconds / 3600) % 24 + 24) % 24;
    const int m = (seconds / 60) % 60;
    const int s = seconds % 60;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, std::abs(m), std::abs(s));
    return QString::fromLatin1(text);
}

// Unlike cursorUpdate, there is no jump over gaps: a time in a gap gives an empty result with
// index -1.
TRecordUnderCursor TMiniTimeLine::fileUnderCursor() const
{
    TRecordUnderCursor r;
    const OneDay& day = Camera.Dates;
    const int i = day.recordAt(LineSP.currentTime);
    if (i < 0)
        return r;
    const auto k = static_cast<std::size_t>(i);
    r.index = i;
    r.path = day.names[k];
    r.start = day.st[k];
    r.end = day.dur[k];
    r.colourClass = day.rects[k];
    r.posMs = static_cast<std::int64_t>(LineSP.currentTime - day.st[k]) * 1000;
    return r;
}

void TMiniTimeLine::Draw()
{
    // Without an image, listeners are still told to repaint.
    if (Buffer.isNull()) {
        if (OnRedraw)
            OnRedraw();
        return;
    }
    updateView();
    const int width = Buffer.width();
    const int height = Buffer.height();
    const OneDay& day = Camera.Dates;
    const bool zoomed = LineSP.ZC > 0;
    const long ox = zoomed ? roundEven(LineSP.x) : 0;
    const std::int32_t now = LineSP.currentTime;

    // Which bar shows in each pixel column: later records paint over earlier
    // ones, as when each is filled in turn. Value: class * 2 + lit, or -1.
    columns_.assign(static_cast<std::size_t>(width), -1);
    std::size_t first = 0;
    std::size_t last = day.st.size();
    if (zoomed) {
        // Only records that can reach the view; one second either side
        // covers the rounding of the edges.
        const double leftSec = (0 - LineSP.x) / LineSP.coef - 1;
        const double rightSec = (width - LineSP.x) / LineSP.coef + 1;
        auto lo = std::upper_bound(day.st.begin(), day.st.end(), static_cast<std::int32_t>(std::floor(leftSec)));
        first = static_cast<std::size_t>(lo - day.st.begin());
        // Earlier records may run into the view (long or untrimmed ones).
        while (first > 0 && day.dur[first - 1] >= leftSec)
            --first;
        last = static_cast<std::size_t>(
            std::upper_bound(day.st.begin(), day.st.end(), static_cast<std::int32_t>(std::ceil(rightSec))) -
            day.st.begin());
    }
    for (std::size_t i = first; i < last; ++i) {
        long l = roundEven(day.st[i] * LineSP.coef) + ox;
        long r = roundEven(day.dur[i] * LineSP.coef) + ox;
        // Every record is at least one pixel wide, so short ones stay visible.
        if (r < l + 1)
            r = l + 1;
        // Unzoomed, a bar that crosses an edge is skipped rather than clipped. Zoomed bars are
        // clipped to the view.
        if (!zoomed && (l < 0 || r > width))
            continue;
        l = std::max(l, 0L);
        r = std::min(r, static_cast<long>(width));
        if (l >= r)
            continue;
        const bool lit = day.st[i] <= now && now <= day.dur[i];
        // For example, a class-1 record under the cursor gives 3, which is drawn with
        // records[1][1].
        const auto value = static_cast<std::int8_t>(day.rects[i] * 2 + (lit ? 1 : 0));
        std::fill(columns_.begin() + l, columns_.begin() + r, value);
    }

    Buffer.fill(colors_.background);
    QPainter p(&Buffer);
    // Each run of equal columns is filled as one rectangle.
    for (int c = 0; c < width;) {
        const std::int8_t v = columns_[static_cast<std::size_t>(c)];
        int e = c + 1;
        while (e < width && columns_[static_cast<std::size_t>(e)] == v)
            ++e;
        if (v >= 0)
            p.fillRect(c, 0, e - c, height, colors_.records[static_cast<std::size_t>(v / 2)][static_cast<std::size_t>(v % 2)]);
        c = e;
    }

    // Zoomed, the view is centred on the current time, so the cursor always stands in the middle.
    const int cursorX = zoomed ? width / 2 : static_cast<int>(roundEven(now * LineSP.coef));
    p.fillRect(cursorX, 0, 1, height, colors_.cursor);

    QFont font = p.font();
    font.setPixelSize(kLabelPixels);
    p.setFont(font);
    const QFontMetrics fm(font);
    p.setPen(colors_.edgeText);
    const auto leftTime = static_cast<std::int32_t>(roundEven((0 - LineSP.x) / LineSP.coef));
    // A negative left-edge time, which happens when zoomed early in the day, gets no label.
    if (leftTime >= 0)
        p.drawText(QPoint(0, fm.ascent()), formatTime(leftTime));
    const QString right = formatTime(static_cast<std::int32_t>(roundEven((width - LineSP.x) / LineSP.coef)));
    p.drawText(QPoint(width - fm.horizontalAdvance(right), fm.ascent()), right);

    if (MoveLine.ShowCursorTime) {
        const std::int32_t mouseTime = secondAtX(MoveLine.x);
        // The time under the mouse is shown only for non-negative seconds.
        if (mouseTime >= 0) {
            p.setPen(colors_.mouseText);
            p.drawText(QPoint(MoveLine.x + 5, MoveLine.y - 5 + fm.ascent()), formatTime(mouseTime));
        }
    }
    p.end();
    // Listeners are notified only after the painter has finished with Buffer.
    if (OnRedraw)
        OnRedraw();
}

} // namespace k3
