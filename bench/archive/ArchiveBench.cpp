// Speed of opening a day on the time line, in one run: a camera day whose
// index lists a record in every second (86 400 one-second records, of which
// the time line asks for its 43 200) is
//  (a) listed with the bare GetRecordList call, against
//  (b) loaded into a TMiniTimeLine (list, file paths, order, overlaps) and
//      painted the first time into its picture.
// Prints both medians and the ratio.
//
// With "--screenshot FILE" it also draws the date picker above a time line
// holding a day of alarm, planned and manual records into FILE (PNG).
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vaultdev.h"
#include "common/DateTime.h"
#include "korvan3/archive/MiniCalendar.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/ProgramFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

template <typename F>
double medianMs(int runs, F&& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

k3::TDateTime day(int y, int m, int d)
{
    k3::DateParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    return k3::encodeDateTime(p);
}

// Lets the library create the day's directory, catalogue entry and index
// with one real (empty) file, then lays out the index layout directly: the
// library itself only ever files a record at the current second.
struct Slot {
    int second, seconds, type;
};
bool makeDay(std::uint32_t vd, const char* server, const char* cam, k3::TDateTime date, const std::vector<Slot>& layout)
{
    char fileName[1024] = {};
    std::uint32_t handle = 0;
    if (!BeginRecordFile(vd, date, cam, 3, server, fileName, sizeof fileName, 5u << 20, &handle))
        return false;
    std::ofstream(fileName, std::ios::binary).put('\0');
    EndRecordFile(handle);
    const fs::path dir = fs::path(fileName).parent_path();
    std::vector<char> arrays(86400 * 6, 0);
    for (const Slot& s : layout) {
        arrays[static_cast<std::size_t>(s.second)] = static_cast<char>(s.type);
        arrays[86400 + 2 * static_cast<std::size_t>(s.second)] = static_cast<char>(s.seconds & 0xFF);
        arrays[86400 + 2 * static_cast<std::size_t>(s.second) + 1] = static_cast<char>(s.seconds >> 8);
    }
    std::fstream idx(dir / "Video.idx", std::ios::in | std::ios::out | std::ios::binary);
    idx.seekp(64);
    idx.write(arrays.data(), static_cast<std::streamsize>(arrays.size()));
    return static_cast<bool>(idx);
}

void screenshot(std::uint32_t vd, const std::string& file)
{
    const k3::TDateTime date = day(2024, 6, 12);
    std::vector<Slot> layout;
    // A working day: planned recording in office hours, alarms at night,
    // a few manual recordings by the operator.
    for (int s = 8 * 3600; s < 18 * 3600; s += 600) layout.push_back({s, s % 7200 == 0 ? 420 : 590, 2});
    for (int s : {3600 + 700, 2 * 3600 + 1500, 4 * 3600 + 100, 5 * 3600 + 2500, 20 * 3600 + 900, 22 * 3600 + 3000})
        layout.push_back({s, 400, 1});
    for (int s : {10 * 3600 + 120, 13 * 3600 + 2000, 19 * 3600 + 600}) layout.push_back({s, 1500, 3});
    std::sort(layout.begin(), layout.end(), [](const Slot& a, const Slot& b) { return a.second < b.second; });
    if (!makeDay(vd, "Office", "Gate", date, layout)) {
        std::fprintf(stderr, "cannot make the screenshot day\n");
        return;
    }
    // The language file the date picker reads its names from.
    fs::create_directories(k3::platform::programFolder() / "Lang");
    std::ofstream(k3::platform::programFolder() / "Lang" / "Calendar.ini")
        << "[Calendar_ENG]\nDays_1=Mo\nDays_2=Tu\nDays_3=We\nDays_4=Th\nDays_5=Fr\nDays_6=Sa\nDays_7=Su\n"
        << "Month_6=June\n";
    k3::TMiniCalendar cal;
    cal.SetLang(k3::TLang::LENG);
    cal.SetSkin();
    cal.resize(150, 150);
    cal.SetCamera("Office", "Gate");
    cal.SetDate(date);
    cal.Draw();

    k3::TMiniTimeLine tl;
    tl.SetSkin();
    tl.Resize(QSize(720, 20));
    tl.SetCamera("Office", "Gate");
    tl.SetDate(date);
    tl.SetTime(13 * 3600 + 2600);
    tl.MouseMove(560, 16);

    k3::TMiniTimeLine zoomed;
    zoomed.SetSkin();
    zoomed.Resize(QSize(720, 20));
    zoomed.SetCamera("Office", "Gate");
    zoomed.SetDate(date);
    zoomed.SetTime(10 * 3600 + 1000);
    for (int i = 0; i < 3; ++i) zoomed.IncZoom();

    QImage out(920, 170, QImage::Format_RGB32);
    out.fill(k3::skinColor(k3::scGradientBottom));
    QPainter p(&out);
    p.drawImage(755, 10, cal.buffer());
    p.setPen(k3::skinColor(k3::scText));
    p.drawText(10, 24, "Office / Gate - 12.06.2024 (whole day; cursor on a manual record)");
    p.drawImage(10, 40, tl.Buffer);
    p.drawText(10, 94, "Zoom level 3 (one hour) around 10:16:40 - alarm, planned, manual");
    p.drawImage(10, 110, zoomed.Buffer);
    p.end();
    out.save(QString::fromStdString(file));
    std::printf("screenshot: %s\n", file.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the date picker is a widget
    std::string tmpl = (fs::temp_directory_path() / "archive_bench_XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        return 1;
    const fs::path home = tmpl;
    k3::platform::setProgramFolder(home);
    const std::uint32_t vd = CreateVaultdev(0, "C");
    k3::setVaultdevInstance(vd);
    k3::LoadColorSet("Gray");

    const k3::TDateTime date = day(2024, 6, 11);
    std::vector<Slot> every;
    every.reserve(86400);
    for (int s = 0; s < 86400; ++s) every.push_back({s, 1, 1 + s % 3});
    if (!makeDay(vd, "Bench", "cam", date, every)) {
        std::fprintf(stderr, "cannot make the day\n");
        return 1;
    }

    const int runs = 15;
    std::vector<TRecordItem> items(k3::TMiniTimeLine::kMaxRecords);
    int listed = 0;
    const double listMs = medianMs(runs, [&] {
        listed = GetRecordList(vd, "Bench", "cam", items.data(), k3::TMiniTimeLine::kMaxRecords, date);
    });
    int loaded = 0;
    const double openMs = medianMs(runs, [&] {
        k3::TMiniTimeLine tl;
        tl.Resize(QSize(1600, 20));
        tl.SetCamera("Bench", "cam");
        tl.SetDate(date);
        loaded = tl.day().rc;
    });
    std::printf("day of 86400 one-second records; the time line asks for %d, gets %d (list) / %d (loaded)\n",
                k3::TMiniTimeLine::kMaxRecords, listed, loaded);
    std::printf("GetRecordList alone:                 %8.2f ms\n", listMs);
    std::printf("time line load + first paint 1600px: %8.2f ms\n", openMs);
    std::printf("ratio (time line / list):            %8.2f\n", listMs > 0 ? openMs / listMs : 0.0);

    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--screenshot")
            screenshot(vd, argv[i + 1]);

    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
