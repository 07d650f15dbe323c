// The backup program's file and disk routines.
#include "arcsaver/MyControls.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "ArchivePaths.h"
#include "common/LittleEndian.h"
#include "common/ShortString.h"
#include "platform/Volumes.h"

namespace fs = std::filesystem;

namespace k3::arcsaver {

namespace {

// True only when every character is an ASCII digit; an empty view gives false, so a name too short
// to hold a date is never read as one.
bool isDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// Callers check with isDigits first, so each character adds its digit value: "07" gives 7.
int number(std::string_view s)
{
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Needs month in 1..12, which the callers check first. Uses the Gregorian leap rule: (2024, 2)
// gives 29, while (2100, 2) gives 28 because 2100 is divisible by 100 but not by 400.
int daysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The comparison is case-sensitive and the extension must be exactly ".264": a file ending in
// ".2640" has a five-character extension and is rejected.
bool hasRecordExtension(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext.size() == 4 && ext[0] == '.' && ext[1] == '2' && ext[2] == '6' && ext[3] == '4';
}

// Calls fn(path) for every regular *.264 file of a camera directory.
template <typename F>
void forEachRecordFile(const std::string& dir, F&& fn)
{
    // Uses error_code overloads, so a camera directory that cannot be opened yields no files
    // instead of throwing.
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate code per entry means a failed status check skips only that entry and does not
        // end the listing.
        std::error_code ec2;
        if (!it->is_regular_file(ec2) || !hasRecordExtension(it->path())) continue;
        fn(it->path());
    }
}

// Both ends are inclusive. A file whose time cannot be found at all (nullopt) counts as outside
// every interval.
bool inInterval(const fs::path& file, TDateTime from, TDateTime to)
{
    const std::optional<TDateTime> t = My_Controls::FileCreationTime(file);
    // Compared in whole milliseconds, so that 23:59:59 is inside an interval
    // ending at 23:59:59 whatever the rounding of the day fractions.
    auto ms = [](TDateTime d) { return std::llround(d * kMsPerDay); };
    return t && ms(*t) >= ms(from) && ms(*t) <= ms(to);
}

// Zeros are stripped only when the text holds the separator, so "100" stays "100". With it, "1.50"
// becomes "1.5" and "2.00" becomes "2", the separator going too.
std::string trimZeros(std::string s, char point)
{
    if (s.find(point) == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == point) s.pop_back();
    return s;
}

} // namespace

// Holds a reference, so the volume table must outlive this object.
My_Controls::My_Controls(const platform::VolumeTable& volumes) : volumes_(volumes) {}

// Clears the list first. Drives A and B are never considered, and drives of any other type are
// left out.
void My_Controls::ListDisks(std::string& list) const
{
    list.clear();
    for (char l = 'C'; l <= 'Z'; ++l) {
        const platform::DriveType t = volumes_.driveType(l);
        if (t == platform::DriveType::Fixed || t == platform::DriveType::Removable ||
            t == platform::DriveType::Optical)
            list.push_back(l);
    }
}

int My_Controls::GetDiskIndex(char letter)
{
    // The unsigned casts keep toupper defined for chars above 127. Lower case maps like upper: 'c'
    // gives 3, just as 'C' does.
    return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(letter))) - 64;
}

fs::path My_Controls::DriveRoot(char letter) const
{
    return volumes_.pathOf(letter).value_or(fs::path());
}

// The year is always 2000 + YY. For example, "•srv_240229" gives 2024-02-29, but "•srv_230229"
// gives 0 because 2023 has no 29 February. A name shorter than six characters, or one whose last
// six are not all digits, also gives 0.
TDateTime My_Controls::DirNameToDateTime(std::string_view name)
{
    if (name.size() < 6) return 0;
    const std::string_view tail = name.substr(name.size() - 6);
    if (!isDigits(tail)) return 0;
    DateParts p;
    p.year = 2000 + number(tail.substr(0, 2));
    p.month = number(tail.substr(2, 2));
    p.day = number(tail.substr(4, 2));
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(p.year, p.month)) return 0;
    return encodeDateTime(p);
}

// Only '/' separates parts. For example, ".../•srv_a_240101/cam1" takes "•srv_a_240101" and cuts
// at its last '_', giving "•srv_a". "/cam" yields an empty day name and so "".
std::string My_Controls::GetCameraName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    const std::size_t before = slash == 0 ? std::string::npos : path.find_last_of('/', slash - 1);
    const std::string day = path.substr(before == std::string::npos ? 0 : before + 1,
                                        slash - (before == std::string::npos ? 0 : before + 1));
    const std::size_t cut = day.find_last_of('_');
    return cut == std::string::npos ? day : day.substr(0, cut);
}

void My_Controls::remove_duplicates(std::vector<std::string>& list)
{
    vaultdev::sortUniqueIgnoreCase(list);
}

// Compares without regard to case, the same rule remove_duplicates sorts by, so a kept spelling
// still matches every path of its source.
bool My_Controls::SameSource(std::string_view a, std::string_view b)
{
    return vaultdev::equalsIgnoreCase(a, b);
}

void My_Controls::Searchcameras(const std::string& disks, std::vector<std::string>& paths, TDateTime end,
                                TDateTime start) const
{
    // Days are compared by date only. A start at 14:00 still includes that whole day's directory;
    // the time of day is filtered per file later by inInterval.
    const double firstDay = dateOf(start);
    const double lastDay = dateOf(end);
    // Appends to `paths` without clearing it.
    for (char letter : disks) {
        const fs::path root = DriveRoot(letter);
        if (root.empty()) continue;
        const fs::path archive = root / vaultdev::kRecordRoot;
        std::error_code ec;
        fs::directory_iterator days(archive, ec), none;
        for (; !ec && days != none; days.increment(ec)) {
            std::error_code ec2;
            if (!days->is_directory(ec2)) continue;
            const TDateTime day = DirNameToDateTime(days->path().filename().string());
            // Day 0 marks a directory whose name carries no date, so it is skipped as well as days
            // outside the range.
            if (day == 0 || day < firstDay || day > lastDay) continue;
            fs::directory_iterator cams(days->path(), ec2);
            for (; !ec2 && cams != none; cams.increment(ec2)) {
                std::error_code ec3;
                if (cams->is_directory(ec3)) paths.push_back(cams->path().string());
            }
        }
    }
}

void My_Controls::GETCAMERAINFO(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                                std::vector<CAMERAS_STRUCT>& info, TDateTime from, TDateTime to)
{
    // Resets `info` to one zeroed entry per name, so info[i] always belongs to names[i], even when
    // no file matches.
    info.assign(names.size(), CAMERAS_STRUCT{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        CAMERAS_STRUCT& c = info[i];
        c.Name = cutToAnsiLength(names[i], kShortName);
        for (const std::string& path : paths) {
            // Every path of the source contributes, across all days and drives found.
            if (!SameSource(GetCameraName(path), names[i])) continue;
            forEachRecordFile(path, [&](const fs::path& file) {
                if (!inInterval(file, from, to)) return;
                const std::int64_t size = FileSize(file.string());
                ++c.Count;
                // A file that vanished since the listing (size -1) is still counted but adds no
                // bytes.
                if (size > 0) c.Size += size;
            });
        }
    }
}

void My_Controls::GETARCHIVEINFO(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                                 std::int32_t& count, std::vector<ARCHIVE>& archive, TDateTime from, TDateTime to)
{
    // Appends to `archive` without clearing it. Entries follow the order of `paths`, then of
    // `names`.
    for (const std::string& path : paths) {
        const std::string source = GetCameraName(path);
        for (const std::string& name : names) {
            if (!SameSource(source, name)) continue;
            std::vector<fs::path> files;
            forEachRecordFile(path, [&](const fs::path& file) {
                if (inInterval(file, from, to)) files.push_back(file);
            });
            // Directory order is the file system's: list a camera's files by time.
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                ARCHIVE a;
                a.Camera = cutToAnsiLength(name, kShortName);
                a.Source = name;
                // Only the display fields are cut; Location keeps the full path used for the copy.
                a.Name = cutToAnsiLength(file.filename().string(), kShortName);
                // Can be -1 if the file disappeared after the listing.
                a.Size = FileSize(file.string());
                a.Location = file.string();
                archive.push_back(std::move(a));
            }
        }
    }
    count = static_cast<std::int32_t>(archive.size());
}

std::int64_t My_Controls::FileSize(const std::string& path)
{
    struct stat st {};
    // Gives -1 for directories and other non-regular entries too. stat follows symbolic links, so
    // a link to a regular file reports that file's size.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::string My_Controls::ToFormatSize(std::int64_t bytes)
{
    constexpr double kKB = 1024.0, kMB = kKB * 1024, kGB = kMB * 1024, kTB = kGB * 1024;
    const double b = static_cast<double>(bytes);
    double value = 0;
    const char* unit = nullptr;
    // Thresholds are strict. Exactly 1024 bytes gives "0.00 KB"; 1536 bytes gives "1.5 KB";
    // exactly 1 GiB is not above kGB, so it shows as "1024 MB".
    if (b > kTB) { value = b / kTB; unit = " TB"; }
    else if (b > kGB) { value = b / kGB; unit = " GB"; }
    else if (b > kMB) { value = b / kMB; unit = " MB"; }
    else if (b > 1024) { value = b / kKB; unit = " KB"; }
    else return "0.00 KB";
    // printf writes the locale's decimal separator, as the window shows sizes.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    const char* point = std::localeconv()->decimal_point;
    // Only the first character of the locale's separator is used for trimming.
    return trimZeros(text, point && *point ? *point : '.') + unit;
}

std::int64_t My_Controls::ReadReservedSpace(const fs::path& msFile)
{
    std::ifstream in(msFile, std::ios::binary);
    std::uint8_t head[304] = {};
    // A file shorter than 304 bytes, or one that cannot be opened, fails the read and gives 0.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
    const std::int32_t mib = loadLE<std::int32_t>(head + 300);
    // The value is in MiB: 100 becomes 104857600 bytes. Zero or negative gives 0.
    return mib > 0 ? static_cast<std::int64_t>(mib) * 1048576 : 0;
}

TDateTime My_Controls::DayOfFile(const fs::path& file)
{
    // Goes two levels up, past the camera directory, to the day directory.
    return DirNameToDateTime(file.parent_path().parent_path().filename().string());
}

std::optional<TDateTime> My_Controls::FileCreationTime(const fs::path& file)
{
    // For example, ".../•srv_240101/cam1/123045Xa.264" gives 2024-01-01 plus 45045/86400 of a day
    // (12:30:45).
    const TDateTime day = DayOfFile(file);
    const std::string name = file.filename().string();
    if (day != 0 && name.size() >= 6 && isDigits(std::string_view(name).substr(0, 6))) {
        const int h = number(std::string_view(name).substr(0, 2));
        const int m = number(std::string_view(name).substr(2, 2));
        const int s = number(std::string_view(name).substr(4, 2));
        // An out-of-range time such as "250000" falls through to the modification time.
        if (h < 24 && m < 60 && s < 60) return day + (h * 3600 + m * 60 + s) / 86400.0;
    }
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // Converts the file clock to the system clock, so the modification time can become a
    // TDateTime.
    return fromTimePoint(std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written)));
}

} // namespace k3::arcsaver
