// The backup program's copy: target names and the copy thread.
#include "arcsaver/MyBackup.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "ArchivePaths.h"
#include "IndexFile.h"
#include "common/LittleEndian.h"
#include "common/PortableName.h"

namespace fs = std::filesystem;

namespace k3::arcsaver {

namespace {

// ShortDate copies the pattern under this lock and formats outside it, so SetShortDatePattern may
// run on another thread; an empty pattern means the locale's date format.
std::mutex gPatternLock;   // guards gPattern
std::string gPattern;

// Closes a descriptor on every path out.
struct Fd {
    // -1 means nothing to close; code that closes the descriptor itself must set fd to -1
    // afterwards, or the destructor would close it a second time.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// write may take only part of the bytes, so it loops until all are written; EINTR is retried, and
// an error or a zero-byte write gives false.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies `length` bytes from the start of in to out: in the kernel where the
// file systems allow it, else through a buffer.
bool copyBytes(int in, int out, std::uint64_t length)
{
    // done counts bytes already in out; kernel turns false once copy_file_range cannot serve this
    // pair of files.
    std::uint64_t done = 0;
    bool kernel = true;
    while (done < length && kernel) {
        // With null offsets both file offsets advance by n, which keeps the kernel copy and the
        // buffered copy in step.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, length - done, 0);
        if (n > 0) { done += static_cast<std::uint64_t>(n); continue; }
        // A zero return before length is reached means end of file, so fewer bytes exist than
        // fstat reported.
        if (n == 0) return false;   // the source became shorter
        if (errno == EINTR) continue;
        // These errors mean the kernel path is unavailable here (another file system, no support),
        // so the rest goes through the buffer; any other error fails the copy.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) kernel = false;
        else return false;
    }
    if (done == length) return true;
    // Both offsets are set to done so the buffered loop goes on where the kernel copy stopped.
    if (::lseek(in, static_cast<off_t>(done), SEEK_SET) < 0 || ::lseek(out, static_cast<off_t>(done), SEEK_SET) < 0)
        return false;
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<std::uint8_t> buffer(1u << 20);
    while (done < length) {
        // The last read is shorter: 2.5 MiB left reads 1 MiB, 1 MiB, then 0.5 MiB.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        const ssize_t r = ::read(in, buffer.data(), want);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(r))) return false;
        done += static_cast<std::uint64_t>(r);
    }
    return true;
}

// A rename only becomes durable once its directory is flushed; false if the directory cannot be
// opened or flushed.
bool syncDirectory(const fs::path& dir)
{
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return d.fd >= 0 && ::fsync(d.fd) == 0;
}

fs::path backupRoot(const fs::path& targetRoot) { return targetRoot / My_Backup::kBackupFolder; }

// The target folder of one record file below a "Bk..._(<source>)" folder.
fs::path cameraFolder(const fs::path& sourceFolder, const std::string& file)
{
    // The record file's own directory name becomes a subfolder, so files from different
    // directories of one source stay apart.
    return sourceFolder / portableName(fs::path(file).parent_path().filename().string());
}

// Gives every item a target of its own: a name met before gets "~2", "~3" ...
// before its extension (names made alike by portableName, say).
void makeUnique(std::vector<CopyItem>& items)
{
    // Counts how often each target path has been handed out, including the "~n" names made here.
    std::map<std::string, int> seen;
    for (CopyItem& item : items) {
        fs::path target = item.folder / fs::path(item.from).filename();
        // The first holder of a path keeps it (n is 1); a later one tries "x~2.avi", then
        // "x~3.avi", until a path not yet counted is found.
        int n = ++seen[target.string()];
        while (n > 1) {
            const fs::path name = fs::path(item.from).filename();
            fs::path alt = item.folder / (name.stem().string() + "~" + std::to_string(n) + name.extension().string());
            // The chosen alternative is counted too, so a later file really named "x~2.avi" is
            // itself moved on to "~3".
            if (++seen[alt.string()] == 1) { target = alt; break; }
            ++n;
        }
        item.target = target;
    }
}

} // namespace

void My_Backup::SetShortDatePattern(const std::string& pattern)
{
    std::lock_guard l(gPatternLock);
    gPattern = pattern;
}

std::string My_Backup::ShortDate(TDateTime date)
{
    std::string pattern;
    {
        std::lock_guard l(gPatternLock);
        pattern = gPattern;
    }
    if (pattern.empty()) {
        const char* d = ::nl_langinfo(D_FMT);
        // Used when the locale gives no date format either.
        pattern = d && *d ? d : "%d.%m.%Y";
    }
    const DateParts p = decodeDateTime(date);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    // The modulo keeps the value in tm_wday's 0 to 6 range for patterns that print a weekday.
    tm.tm_wday = dayOfWeekMonday1(date) % 7;
    std::array<char, 128> text{};
    // strftime returns 0 when the text does not fit 128 bytes, which gives an empty date.
    const std::size_t n = std::strftime(text.data(), text.size(), pattern.c_str(), &tm);
    return std::string(text.data(), n);
}

std::vector<CopyItem> My_Backup::PlanNormal(const std::vector<std::string>& checkedSources,
                                            const std::vector<ARCHIVE>& archive, const fs::path& targetRoot)
{
    // Items follow the order of checkedSources, and within one source the order of archive.
    std::vector<CopyItem> items;
    for (const std::string& source : checkedSources) {
        for (const ARCHIVE& a : archive) {
            if (!My_Controls::SameSource(a.Source, source)) continue;
            // The day of the file's day directory (never of a "_" in a camera name).
            const std::string day = ShortDate(My_Controls::DayOfFile(a.Location));
            // One folder per day and source, "Bk_<date>_(<source>)", with the date in the short
            // pattern.
            const fs::path folder = backupRoot(targetRoot) / portableName("Bk_" + day + "_(" + a.Source + ")");
            items.push_back(CopyItem{a.Location, cameraFolder(folder, a.Location), {}});
        }
    }
    makeUnique(items);
    return items;
}

std::vector<CopyItem> My_Backup::PlanPlayer(const std::vector<std::string>& files, const fs::path& targetRoot,
                                            TDateTime today)
{
    std::vector<CopyItem> items;
    // Every player file goes under today's date, whatever day it was recorded.
    const std::string day = ShortDate(today);
    for (const std::string& file : files) {
        const std::string source = My_Controls::GetCameraName(fs::path(file).parent_path().string());
        const fs::path folder = backupRoot(targetRoot) / portableName("BkKorvanPlayer_" + day + "_(" + source + ")");
        items.push_back(CopyItem{file, cameraFolder(folder, file), {}});
    }
    makeUnique(items);
    return items;
}

bool My_Backup::StillRecording(const fs::path& file)
{
    const std::string name = file.filename().string();
    // The first six characters must be digits read as HHMMSS; shorter or other names count as not
    // recording.
    if (name.size() < 6) return false;
    int second = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    // For example "013005" gives 1*3600 + 30*60 + 5 = 5405, the slot of that second in the day.
    second = std::stoi(name.substr(0, 2)) * 3600 + std::stoi(name.substr(2, 2)) * 60 + std::stoi(name.substr(4, 2));
    // Digits like "99" in the hour field give seconds past the index arrays, so such names are
    // refused.
    if (second >= static_cast<int>(vaultdev::idx::kSlots)) return false;
    Fd fd(::open((file.parent_path() / vaultdev::idx::kFileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return false;
    std::uint8_t header[24];
    if (::pread(fd.fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    // A valid header yields the base offset of the arrays; any failed open, read or check gives
    // false.
    const std::optional<std::uint32_t> d = vaultdev::checkIndexHeader(header);
    if (!d) return false;
    std::uint8_t type = 0, duration[2] = {};
    if (::pread(fd.fd, &type, 1, *d + vaultdev::idx::kTypeArray + second) != 1) return false;
    if (::pread(fd.fd, duration, 2, *d + vaultdev::idx::kDurationArray + 2 * second) != 2) return false;
    // Recording still runs when the slot is used and its duration holds the open marker.
    return type != 0 && loadLE<std::uint16_t>(duration) == vaultdev::idx::kOpen;
}

CopyResult My_Backup::CopyFile(const fs::path& from, const fs::path& target, bool* grew)
{
    if (grew) *grew = false;
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat src {};
    if (in.fd < 0 || ::fstat(in.fd, &src) != 0 || !S_ISREG(src.st_mode)) return CopyResult::Failed;
    // The length is fixed here; bytes appended later are not copied, which grew reports.
    const auto length = static_cast<std::uint64_t>(src.st_size);

    struct stat dst {};
    // A shorter existing target is replaced by the rename below.
    if (::stat(target.c_str(), &dst) == 0) {
        // Only whole copies ever get the target's name: one at least as long
        // as the source is this file's earlier backup.
        if (static_cast<std::uint64_t>(dst.st_size) >= length) return CopyResult::AlreadyThere;
    }

    // The hidden ".part" file sits in the target's directory, so the rename stays on one file
    // system and the target name only ever appears on a whole copy.
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".part");
    {
        Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (out.fd < 0) return CopyResult::Failed;
        // The data is flushed before the rename, so a crash cannot leave the final name on
        // unwritten bytes.
        const bool ok = copyBytes(in.fd, out.fd, length) && ::fsync(out.fd) == 0;
        if (!ok || ::close(out.fd) != 0) {
            out.fd = -1;
            ::unlink(temp.c_str());
            return CopyResult::Failed;
        }
        // Already closed above; -1 stops the destructor from closing it again.
        out.fd = -1;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return CopyResult::Failed;
    }
    syncDirectory(target.parent_path());
    struct stat after {};
    // The source is still open, so a larger size now means it grew while being copied.
    if (grew && ::fstat(in.fd, &after) == 0 && static_cast<std::uint64_t>(after.st_size) > length) *grew = true;
    return CopyResult::Copied;
}

My_Backup::My_Backup(Options options, std::vector<CopyItem> items)
    : options_(std::move(options)), items_(std::move(items))
{
    // The last index: 10 items give 9, no items give -1.
    progress_.maximum = static_cast<std::int32_t>(items_.size()) - 1;
}

My_Backup::~My_Backup()
{
    // The thread uses this object, so it must end before the members go.
    Terminate();
    WaitFor();
}

void My_Backup::Start()
{
    {
        std::lock_guard l(lock_);
        // Set before the thread exists, so a poll right after Start already sees a running copy.
        progress_.running = true;
    }
    // Start must be called once: assigning to a joinable std::thread ends the program.
    thread_ = std::thread([this] { run(); });
}

void My_Backup::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

BackupProgress My_Backup::Progress() const
{
    // The window polls this from its own thread, so it gets a copy taken under the lock.
    std::lock_guard l(lock_);
    return progress_;
}

void My_Backup::setStatus(const std::string& text)
{
    std::lock_guard l(lock_);
    progress_.message = text;
}

void My_Backup::setBackuped(int n)
{
    std::lock_guard l(lock_);
    progress_.backuped = n;
}

void My_Backup::copyBundle()
{
    const fs::path folder = backupRoot(options_.targetRoot) / kBundleFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const std::string& name : options_.bundleFiles) {
        // The installation's layout is kept (bin/, lib/, share/), so that the
        // program finds its libraries beside it as installed.
        const fs::path rel = fs::path(name).lexically_normal();
        // Empty, absolute or ".."-leading names are skipped, so every target stays inside the
        // bundle folder.
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") continue;
        const fs::path target = folder / rel;
        // A file already there is kept, even if older.
        if (fs::exists(target, ec)) continue;   // never replaced
        fs::create_directories(target.parent_path(), ec);
        // Failures are ignored: the backup itself does not depend on the bundle.
        if (CopyFile(options_.bundleSource / name, target) == CopyResult::Copied) {
            struct stat st {};
            // CopyFile creates files with 0644, so the source's permission bits are copied to keep
            // programs executable.
            if (::stat((options_.bundleSource / name).c_str(), &st) == 0) ::chmod(target.c_str(), st.st_mode & 0777);
        }
    }
}

void My_Backup::run()
{
    const My_Lang& t = options_.texts;
    {
        std::lock_guard l(lock_);
        progress_.running = true;
    }
    setStatus(t("statusFiles"));
    // The bundle is only copied in player mode to a removable target.
    if (options_.playerMode && options_.removable) copyBundle();

    setStatus(t("statusFolders"));
    std::vector<bool> folderOk(items_.size(), true);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        std::error_code ec;
        fs::create_directories(items_[i].folder, ec);
        if (ec) fs::create_directories(items_[i].folder, ec);   // one more attempt
        // A folder that exists despite the error still counts as usable.
        folderOk[i] = !ec || fs::is_directory(items_[i].folder);
    }

    setStatus(t("statusCopying"));
    const int n = static_cast<int>(items_.size());
    std::string ending;
    for (int i = 0; i < n && ending.empty(); ++i) {
        const CopyItem& item = items_[static_cast<std::size_t>(i)];
        // Stop is honoured only between files; a file being copied is finished first.
        if (stop_) {
            ending = t("stoppedByUser");
            break;
        }
        const std::int64_t size = My_Controls::FileSize(item.from);
        const std::optional<std::uint64_t> free = options_.freeSpace ? options_.freeSpace() : std::nullopt;
        // Unknown free space counts as 0 and stops the copy; 700 MB with 500 MB reserved needs
        // more than 1200 MB free.
        if (size + options_.reservedSpace > static_cast<std::int64_t>(free.value_or(0))) {
            ending = t("stoppedNoSpace");
            break;
        }
        bool grew = false;
        // Without its folder an item fails without a copy being tried.
        const CopyResult r = folderOk[static_cast<std::size_t>(i)] ? CopyFile(item.from, item.target, &grew)
                                                                   : CopyResult::Failed;
        if (r == CopyResult::Failed) {
            ++failed_;
        } else {
            ++copied_;
            // AlreadyThere counts as copied too; a growing file's backup is only a snapshot.
            if (grew || StillRecording(item.from)) ++growing_;
        }
        // Counts items processed, failed ones included, so the window's progress reaches n.
        setBackuped(i + 1);
        setStatus(t("backuped") + (options_.playerMode ? "" : " ") + std::to_string(i + 1) + t("from") +
                  std::to_string(n));
    }
    if (ending.empty()) {
        ending = failed_ == 0 ? t("finished")
                              : t("notCopied") + std::to_string(failed_) + t("from") + std::to_string(n);
    }
    if (growing_ > 0) ending += t("stillRecording") + std::to_string(growing_) + ")";
    {
        // The final message and running=false change together, so the window never sees the end
        // without its text.
        std::lock_guard l(lock_);
        progress_.message = ending;
        progress_.running = false;
    }
    finished_ = true;
}

} // namespace k3::arcsaver
