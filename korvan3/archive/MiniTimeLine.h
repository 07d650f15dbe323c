// TMiniTimeLine: one camera's record files of one day as coloured bars with
// a cursor at the play time - the model of the archive panel's time line.
//
// It loads the day from the storage library, keeps the cursor on a record as
// it moves (jumping over gaps), tells the panel which file lies under the
// cursor, zooms by levels, and paints itself into a picture. No window is
// needed: TMiniTimeLineView shows the picture and feeds it the mouse.
//
// Painting aggregates the bars per pixel column, so a day of tens of
// thousands of short records costs one fill per column run, not per record.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vaultdev.h"
#include "common/DateTime.h"
#include "korvan3/archive/Delegate.h"

namespace k3 {

// The records of the loaded day as parallel lists, in start order once loaded.
class OneDay {
public:
    TDateTime camDate = 0;
    std::vector<std::uint8_t> rects;  // colour class of each record, 0 … 2
    std::int32_t rc = 0;
    std::vector<std::string> names;   // full path of each record file (UTF-8)
    std::vector<std::int32_t> st;     // start second
    std::vector<std::int32_t> dur;    // end second (start + duration)

    // `Duration` carries the end second; a type outside 0 … 2 is stored as 2.
    void addVideo(std::string Name, std::int32_t StartTime, std::int32_t Duration, int RecordType);
    void clear();
    // Orders the records by start second, keeping the order of equal starts
    // (records of one second on several disks).
    void sortByStart();
    // A record that runs into the next one ends one second before it starts.
    void trimOverlaps();

    // The first record with start <= t <= end, or -1.
    int recordAt(std::int32_t t) const;
    // The first record starting at or after t, or -1.
    int firstFrom(std::int32_t t) const;
};

struct OneCam {
    QString CamName;
    QString CamLabel;
    QString Group;               // server name
    std::string PlayedFile;      // file under the cursor, empty when none
    TDateTime PlayedDay = 0;
    std::int32_t PlayedStartT = 0;
    std::int32_t PlayedDuration = 0;
    OneDay Dates;
};

struct TMoveLine {
    std::int32_t x = 0, y = 0;
    bool ShowCursorTime = false;
};

struct TLineSP {
    double x = 0;                // offset in pixels of second 0 of the day
    double y = 0;
    std::int32_t ZC = 0;         // zoom level 0 … 5
    double coef = 0;             // pixels per second
    std::int32_t currentTime = 0;
    bool SetInPos = false;       // the next cursor update comes from a click
    bool zoom = false;
};

struct TTimeLineColors {
    QColor background, cursor, edgeText, mouseText;
    // Per colour class (alarm, plan, manual): normal, under the cursor.
    std::array<std::array<QColor, 2>, 3> records;

    // The skin's colours 26 … 29; the record colours are the console's own.
    static TTimeLineColors fromSkin();
};

// The record under the cursor, for the panel.
struct TRecordUnderCursor {
    int index = -1;              // -1: none
    std::string path;
    std::int32_t start = 0;
    std::int32_t end = 0;
    int colourClass = 0;
    std::int64_t posMs = 0;      // cursor position within the file
};

class TMiniTimeLine {
public:
    using EOnVideo = std::function<void(TMiniTimeLine* Sender, const std::string& FileName)>;
    using EOnEndOfLine = std::function<void(TMiniTimeLine* Sender)>;
    using EOnSetInPos = std::function<void(TMiniTimeLine* Sender, const std::string& FileName, std::int64_t Pos)>;

    static constexpr int kMaxRecords = 43200;
    static constexpr int kMaxZoom = 5;
    static constexpr int kLabelPixels = 14;
    // Seconds shown across the full width, by zoom level.
    static constexpr std::array<int, kMaxZoom + 1> kZoomSpans = {86400, 43200, 21600, 3600, 1800, 300};

    TMiniTimeLine();
    // Loads `Date` of camera `Cam` of server `Group`.
    TMiniTimeLine(TDateTime Date, const QString& Cam, const QString& Group);
    TMiniTimeLine(const TMiniTimeLine&) = delete;
    TMiniTimeLine& operator=(const TMiniTimeLine&) = delete;

    // The camera whose days SetDate loads (does not load by itself).
    void SetCamera(const QString& Group, const QString& Cam);
    // Loads the camera's records of `date` (storage instance of the process)
    // and draws; the cursor second is kept.
    void SetDate(TDateTime date);
    void SetTime(std::int32_t sec);
    void IncTime(std::int32_t value);
    void IncZoom();
    void DecZoom();
    // A mouse press at x: moves the cursor there; the file is then announced
    // with the position inside it.
    void MoveToCoordX(int x);
    void Draw();
    void SetSkin();
    void SetColors(const TTimeLineColors& colors);
    void Resize(QSize size);

    // Mouse over the line (the view forwards them).
    void MouseEnter();
    void MouseMove(int x, int y);
    void MouseLeave();

    void SetOnVideo(EOnVideo handler) { FOnVideo = std::move(handler); }
    void SetOnEndLine(EOnEndOfLine handler) { FOnEndLine = std::move(handler); }
    void SetOnSetInPos(EOnSetInPos handler) { FOnSetInPos = std::move(handler); }
    // Called after a redraw of Buffer, for whoever shows it.
    std::function<void()> OnRedraw;
    // The cursor crossed into another record (its index, -1 when none).
    TDelegate<TMiniTimeLine*, int> OnRecordChanged;
    // The operator put the cursor somewhere (MoveToCoordX); the second it
    // landed on. Views that keep several lines in step follow it.
    TDelegate<TMiniTimeLine*, std::int32_t> OnPositioned;

    std::int32_t currentTime() const { return LineSP.currentTime; }
    TRecordUnderCursor fileUnderCursor() const;
    const OneDay& day() const { return Camera.Dates; }

    // Pixel column of second `sec` in the current view, and back.
    int xOfSecond(double sec) const;
    std::int32_t secondAtX(int x) const;

    // "HH:MM:SS", the hour taken modulo 24.
    static QString formatTime(std::int32_t seconds);

    TMoveLine MoveLine;
    QImage Buffer;
    TLineSP LineSP;
    OneCam Camera;

private:
    void load(TDateTime date);
    void cursorUpdate();
    void updateView();

    EOnVideo FOnVideo;
    EOnEndOfLine FOnEndLine;
    EOnSetInPos FOnSetInPos;
    TTimeLineColors colors_;
    int playedIndex_ = -1;
    // Reused between loads and paints so neither allocates per call.
    std::vector<TRecordItem> items_;
    std::vector<std::int8_t> columns_;
};

} // namespace k3
