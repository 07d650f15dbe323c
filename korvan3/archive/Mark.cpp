// Marks: writing one mark into the day directory's Mark.dat and reading them back.
#include "korvan3/archive/Mark.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "common/IniFile.h"
#include "common/ShortString.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/Volumes.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {

namespace {

// Readers test section names only for "VUzediz", without the underscore, so any section containing
// it counts as a mark.
constexpr const char* kSectionPrefix = "VUzediz_";
constexpr const char* kMarkFileName = "Mark.dat";
// MarkFile refuses a Mark.dat whose path string is longer than this many bytes.
constexpr std::size_t kMaxPath = 255;

// The camera directory of (server, cam, Date) below a disk's directory, as
// the storage library names it; nullopt when it would not stay below the
// archive root of the disk (names with separators or "..").
std::optional<std::filesystem::path> cameraDirBelowDisk(const std::string& server, const std::string& cam,
                                                         TDateTime Date) {
    // Zero-filled so that a short reply reads back cleanly; at most 255 bytes of the name are
    // read.
    std::uint8_t buf[256] = {};
    if (!GetDirName(vaultdevInstance(), " ", server.c_str(), cam.c_str(), Date, buf)) return std::nullopt;
    std::filesystem::path rel(readShortStringUtf8(buf, 255));
    // Normalising folds "." and "a/.." steps. A trailing separator survives as an empty file name,
    // which the next line drops by taking the parent.
    rel = rel.lexically_normal();
    if (!rel.has_filename()) rel = rel.parent_path();   // the trailing "/"
    // An absolute path would replace the disk root when joined with "/", so it is rejected along
    // with an empty one.
    if (rel.empty() || rel.is_absolute()) return std::nullopt;
    // "_RecordVideo_/<day>/<camera>/": exactly three components, none of them "..".
    int parts = 0;
    // After normalisation a ".." can only remain at the front, and this loop catches it there.
    for (const auto& p : rel) {
        if (p.empty()) continue;
        if (p == ".." || p == ".") return std::nullopt;
        ++parts;
    }
    // An empty camera name is rejected, so callers without a camera pass a placeholder.
    if (parts != 3 || cam.empty()) return std::nullopt;
    return rel;
}

// Any filesystem error counts as "not a directory" rather than throwing.
bool isDir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

} // namespace

// Milliseconds are printed with %d, unpadded, so 45 ms and 450 ms give suffixes of different
// length.
std::string TMarkList::SectionNameOf(TDateTime created) {
    const DateParts p = decodeDateTime(created);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%02d%02d%02d %02d%02d%02d%d", kSectionPrefix, p.year % 100, p.month, p.day,
                  p.hour, p.minute, p.second, p.msec);
    return buf;
}

std::string TMarkList::FormatDate(TDateTime t) { return formatDateTime("dd.mm.yyyy hh:nn:ss", t); }

// A seventh conversion means text follows the seconds, so only exactly six matches are accepted.
// Each number is read with a width limit of 2 or 4 digits.
std::optional<TDateTime> TMarkList::ParseDate(const std::string& text) {
    int d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d:%2d%c", &d, &mo, &y, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    // The day is only checked against 1..31, not against the month's length.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    return encodeDateTime({y, mo, d, h, mi, s, 0});
}

// Escaping runs first and quoting afterwards, so the added quotes are never escaped. The reserve
// of two extra bytes is for them. For example, " a" is written as "\" a\"".
std::string TMarkList::EncodeValue(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    // The check looks at the escaped text. A note ending in a line break therefore ends in 'n' and
    // is not quoted.
    auto blankOrQuote = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '"' || c == '\''; };
    if (!out.empty() && (blankOrQuote(out.front()) || blankOrQuote(out.back()))) out = "\"" + out + "\"";
    return out;
}

// Encode doubles every backslash, so decoding an encoded value gives the original back. An unknown
// escape such as "\t" stays as both characters, and a lone backslash at the end is kept as it is.
std::string TMarkList::DecodeValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char n = value[++i];
        switch (n) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            default:   // not one of ours: kept as written
                out += '\\';
                out += n;
        }
    }
    return out;
}

std::optional<std::filesystem::path> TMarkList::MarkFile(const std::string& DiskLetters, const std::string& server,
                                                         const std::string& cam, TDateTime Date, bool create) {
    // With no disk letters there is nowhere to look, so the result is nullopt.
    if (DiskLetters.empty()) return std::nullopt;
    const auto rel = cameraDirBelowDisk(server, cam, Date);
    if (!rel) return std::nullopt;
    const auto& vols = platform::volumes();
    std::optional<std::filesystem::path> camDir;
    // The first pass prefers a disk that already holds the camera's day directory, in the order of
    // DiskLetters. Only if none does are directories created.
    for (char L : DiskLetters) {
        auto root = vols.pathOf(L);
        if (root && isDir(*root / *rel)) {
            camDir = *root / *rel;
            break;
        }
    }
    if (!camDir && create) {
        for (char L : DiskLetters) {
            auto root = vols.pathOf(L);
            if (!root) continue;
            std::error_code ec;
            // The error code is ignored. Success is judged by the directory existing afterwards,
            // which also covers a directory created meanwhile by someone else.
            std::filesystem::create_directories(*root / *rel, ec);
            if (isDir(*root / *rel)) {
                camDir = *root / *rel;
                break;
            }
        }
    }
    if (!camDir) return std::nullopt;
    // Mark.dat sits in the day directory, the parent of the camera directory. All cameras of one
    // server and day therefore share one file.
    const auto file = camDir->parent_path() / kMarkFileName;
    if (file.string().size() > kMaxPath) return std::nullopt;
    return file;
}

bool TMarkList::AddMark(const std::string& DiskLetters, const std::string& MarkText, const std::string& server,
                        const std::string& cam, TMarkType MarkType, TDateTime Date) {
    // The creation time, and with it the section name, is the moment of this call.
    return AddMark(DiskLetters, MarkText, server, cam, MarkType, Date, now());
}

bool TMarkList::AddMark(const std::string& DiskLetters, const std::string& MarkText, const std::string& server,
                        const std::string& cam, TMarkType MarkType, TDateTime Date, TDateTime created) {
    try {
        // create is true, so a first mark of the day makes the camera directory.
        const auto file = MarkFile(DiskLetters, server, cam, Date, true);
        if (!file) return false;
        TIniFile ini(*file);
        // The section name comes from the creation time, while the marked moment goes into the
        // "Date" key. Two marks created in the same millisecond would get the same section name.
        const std::string section = SectionNameOf(created);
        // One write: a reader (the archive views) never sees half a mark.
        return ini.WriteStrings(section, {{"Text", EncodeValue(MarkText)},
                                          {"Cam", EncodeValue(cam)},
                                          {"Server", EncodeValue(server)},
                                          {"Date", FormatDate(Date)},
                                          {"MarkType", std::to_string(static_cast<int>(MarkType))}});
    } catch (const std::exception&) {
        // Any exception from the file layer is turned into false.
        return false;
    }
}

std::vector<TMark> TMarkList::ReadFile(const std::filesystem::path& file) {
    std::vector<TMark> marks;
    try {
        std::error_code ec;
        // A missing file gives an empty list without opening the INI file at all.
        if (!std::filesystem::is_regular_file(file, ec)) return marks;
        TIniFile ini(file);
        for (const auto& section : ini.ReadSections()) {
            if (section.find("VUzediz") == std::string::npos) continue;
            TMark m;
            m.SectionName = section;
            m.Text = DecodeValue(ini.ReadString(section, "Text", ""));
            m.Cam = DecodeValue(ini.ReadString(section, "Cam", ""));
            m.Server = DecodeValue(ini.ReadString(section, "Server", ""));
            // A "Date" that does not parse becomes 0.0 instead of dropping the mark.
            m.Date = ParseDate(ini.ReadString(section, "Date", "")).value_or(0.0);
            const int type = ini.ReadInteger(section, "MarkType", 0);
            // A stored type outside 0..2 (for example 7) becomes mtNone.
            m.MarkType = (type >= 0 && type <= 2) ? static_cast<TMarkType>(type) : TMarkType::mtNone;
            marks.push_back(std::move(m));
        }
    } catch (const std::exception&) {
    }
    return marks;
}

std::vector<TMark> TMarkList::MarksOfDay(const std::string& DiskLetters, const std::string& server, TDateTime day,
                                         const std::string& cam) {
    std::vector<TMark> out;
    // The day directory is named after the server and the date only; any
    // camera name gives it (the mark's own camera is in its "Cam" key).
    const auto rel = cameraDirBelowDisk(server, cam.empty() ? std::string("_") : cam, day);
    if (!rel) return out;
    const auto& vols = platform::volumes();
    // Letters not bound to a volume are skipped. The marks of every other disk are appended in
    // letter order.
    for (char L : DiskLetters) {
        auto root = vols.pathOf(L);
        if (!root) continue;
        // The parent of the camera directory is the day directory that holds Mark.dat.
        for (auto& m : ReadFile((*root / *rel).parent_path() / kMarkFileName))
            if (cam.empty() || m.Cam == cam) out.push_back(std::move(m));
    }
    return out;
}

bool TMarkList::DeleteMark(const std::string& DiskLetters, const TMark& mark) {
    // The day directory of the marked moment's date on every disk: the mark
    // lies in one of them (the one its camera recorded on that day).
    const auto rel = cameraDirBelowDisk(mark.Server, mark.Cam.empty() ? std::string("_") : mark.Cam, mark.Date);
    // A name without the mark prefix is refused before any file is touched, so other sections of
    // Mark.dat cannot be erased through this path.
    if (!rel || mark.SectionName.find("VUzediz") == std::string::npos) return false;
    const auto& vols = platform::volumes();
    bool deleted = false;
    for (char L : DiskLetters) {
        auto root = vols.pathOf(L);
        if (!root) continue;
        const std::filesystem::path file = (*root / *rel).parent_path() / kMarkFileName;
        std::error_code ec;
        // Only existing files are opened, so deleting never creates an empty Mark.dat on a disk.
        if (!std::filesystem::exists(file, ec)) continue;
        TIniFile ini(file);
        // The "Cam" key must match as well, because marks of different cameras can share a section
        // name when created in the same millisecond.
        if (!ini.SectionExists(mark.SectionName) || ini.ReadString(mark.SectionName, "Cam", "") != mark.Cam) continue;
        // The loop goes on over all disks, and the result is true if any of them erased the
        // section.
        deleted |= ini.EraseSection(mark.SectionName);
    }
    return deleted;
}

void TMarkList::Load(const std::string& DiskLetters, const std::string& server, TDateTime day, const std::string& cam) {
    // Items is replaced wholesale, not merged.
    Items = MarksOfDay(DiskLetters, server, day, cam);
}

} // namespace k3
