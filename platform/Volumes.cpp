// The volume table: drive letters bound to directories, with free space and
// drive type from statvfs and the mount table. Volumes.ini is read by hand
// rather than through TIniFile because a bad line must be noticed and logged.
#include "platform/Volumes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"

namespace fs = std::filesystem;

namespace k3::platform {
namespace {

// Upper bound on the size of Volumes.ini; anything longer is rejected whole, and the default
// volume is used instead.
constexpr std::size_t kMaxVolumesFile = 64 * 1024;

// Strips spaces, tabs, CR and LF from both ends, so "  D = /srv \r" becomes "D = /srv"; other
// whitespace is kept.
std::string trim(std::string s) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// Only C through Z are bindable; A and B are refused here and in bind.
bool validLetter(char c) { return c >= 'C' && c <= 'Z'; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Mount points in mountinfo escape blanks and backslashes as \ooo.
std::string unescapeMount(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape is a backslash and exactly three octal digits: "\040" gives 0*8+0=0, 0*8+4=4,
        // 4*8+0=32, a space, and skips the three digits; a backslash not followed by three octal
        // digits is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            int v = 0;
            bool ok = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                char d = s[i + k];
                if (d < '0' || d > '7') { ok = false; break; }
                v = v * 8 + (d - '0');
            }
            if (ok) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// One mountinfo line reduced to what driveType needs: where it is mounted, the filesystem type
// after the "-" separator, and the mount source.
struct MountEntry {
    fs::path mountPoint;
    std::string fsType;
    std::string source;
};

// The mount that holds `dir`: the longest mount point that is a prefix of it.
std::optional<MountEntry> mountOf(const fs::path& dir) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::nullopt;
    std::error_code ec;
    // The directory is resolved through symlinks first, because mountinfo lists real paths and a
    // symlinked path would match the wrong mount.
    fs::path canon = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    std::string target = canon.string();
    std::optional<MountEntry> best;
    std::size_t bestLen = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        std::string w;
        while (ls >> w) f.push_back(w);
        // Fields are split on whitespace; field 4 is the mount point, and the two fields after the
        // lone "-" are the type and the source, so lines without them are skipped.
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || std::distance(dash, f.end()) < 3) continue;
        std::string mp = unescapeMount(f[4]);
        // A mount point matches the whole path or a prefix ending at a '/': for /srv/archive,
        // "/srv" matches but "/sr" does not, and "/" matches everything, so the longest match
        // wins.
        bool prefix = target == mp || mp == "/" ||
                      (target.size() > mp.size() && target.compare(0, mp.size(), mp) == 0 && target[mp.size()] == '/');
        if (!prefix || mp.size() < bestLen) continue;
        bestLen = mp.size();   // later entries of the same length stack over earlier ones
        best = MountEntry{mp, *(dash + 1), unescapeMount(*(dash + 2))};
    }
    return best;
}

bool isNetworkFs(const std::string& t) {
    static const std::set<std::string> kNet = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                                               "glusterfs", "9p", "lustre", "gfs2", "ocfs2", "davfs", "coda"};
    if (kNet.count(t)) return true;
    return t.rfind("fuse.", 0) == 0;   // sshfs, rclone, s3fs ... (fuseblk is a local disk)
}

// Local disk filesystems that report no block device of their own.
bool isDiskBackedVirtual(const std::string& t) {
    return t == "overlay" || t == "zfs" || t == "btrfs" || t == "bcachefs";
}

// Reads the first integer of a sysfs attribute; a missing file or non-numeric text gives nullopt.
std::optional<int> readNumber(const fs::path& file) {
    std::ifstream in(file);
    int v = 0;
    if (in >> v) return v;
    return std::nullopt;
}

// The sysfs folder of a block device, or nullopt when the kernel shows none.
std::optional<fs::path> sysfsOf(dev_t dev) {
    std::error_code ec;
    // The major:minor pair names the device's link under /sys/dev/block, for example "8:1";
    // resolving it yields the real device folder that blockDeviceKind reads.
    fs::path sys = fs::path("/sys/dev/block") / (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    fs::path real = fs::canonical(sys, ec);
    if (ec) return std::nullopt;
    return real;
}

// The probe used outside tests: sizes from statvfs, and drive type from stat, the mount table and
// sysfs, in that order.
class SystemDiskProbe : public DiskProbe {
public:
    std::optional<std::uint64_t> freeBytes(const fs::path& dir) const override {
        struct statvfs st {};
        if (statvfs(dir.c_str(), &st) != 0) return std::nullopt;
        // Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096
        // bytes give 4096000.
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }
    std::optional<std::uint64_t> totalBytes(const fs::path& dir) const override {
        struct statvfs st {};
        if (statvfs(dir.c_str(), &st) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    }
    DriveType driveType(const fs::path& dir) const override {
        struct stat st {};
        // An unreachable path counts as having no root; only a directory or an optical device node
        // gets any other type.
        if (stat(dir.c_str(), &st) != 0) return DriveType::NoRoot;
        if (S_ISBLK(st.st_mode)) {
            // A drive bound by its device node: only an optical one is a drive.
            std::optional<fs::path> sys = sysfsOf(st.st_rdev);
            return sys && blockDeviceKind(*sys) == DriveType::Optical ? DriveType::Optical : DriveType::NoRoot;
        }
        if (!S_ISDIR(st.st_mode)) return DriveType::NoRoot;
        std::optional<MountEntry> m = mountOf(dir);
        // A directory whose mount cannot be found, or that lives on a network filesystem, is
        // reported as Other.
        if (!m) return DriveType::Other;
        if (isNetworkFs(m->fsType)) return DriveType::Other;
        // The device that holds the data: the mount source when it is a block
        // device (btrfs and friends report anonymous numbers), else st_dev.
        std::optional<dev_t> dev;
        struct stat src {};
        // A source under /dev is trusted only if it really is a block device; otherwise st_dev is
        // used, unless its major number is 0.
        if (m->source.rfind("/dev/", 0) == 0 && stat(m->source.c_str(), &src) == 0 && S_ISBLK(src.st_mode))
            dev = src.st_rdev;
        else if (major(st.st_dev) != 0)
            dev = st.st_dev;
        if (dev) {
            if (std::optional<fs::path> sys = sysfsOf(*dev)) return blockDeviceKind(*sys);
        }
        // No sysfs folder was found: overlay, zfs, btrfs and bcachefs still count as Fixed;
        // anything else, such as tmpfs, is Other.
        return isDiskBackedVirtual(m->fsType) ? DriveType::Fixed : DriveType::Other;
    }
};

// False when either path cannot be stat'ed, so a missing directory is never taken for the system
// disk.
bool sameDevice(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool isBlockDevice(const fs::path& p) {
    std::error_code ec;
    return fs::is_block_file(p, ec);
}

} // namespace

// Same st_dev as "/" means the same filesystem; a separate mount under the root reports a
// different device and is not counted.
bool DiskProbe::onRootFilesystem(const fs::path& dir) const { return sameDevice(dir, "/"); }

// The partition folder is checked first, then its parent disk folder, so a partition inherits the
// disk's flags. Optical is checked in both folders before removable is checked in either.
DriveType blockDeviceKind(const fs::path& sysfsDir) {
    // A partition's folder lies inside its disk's: the disk holds the flags.
    for (const fs::path& dir : {sysfsDir, sysfsDir.parent_path()}) {
        const std::string name = dir.filename().string();
        if (readNumber(dir / "device" / "type") == 5 || name.rfind("sr", 0) == 0) return DriveType::Optical;
    }
    // The first "removable" value found decides; with neither file readable the device is taken as
    // Fixed.
    for (const fs::path& dir : {sysfsDir, sysfsDir.parent_path()})
        if (std::optional<int> removable = readNumber(dir / "removable")) return *removable ? DriveType::Removable : DriveType::Fixed;
    return DriveType::Fixed;
}

std::shared_ptr<DiskProbe> systemDiskProbe() {
    // A single shared probe for the process, built on first call.
    static std::shared_ptr<DiskProbe> probe = std::make_shared<SystemDiskProbe>();
    return probe;
}

// A null probe falls back to the system probe, so probe_ is never null.
VolumeTable::VolumeTable(std::shared_ptr<DiskProbe> probe)
    : probe_(probe ? std::move(probe) : systemDiskProbe()) {}

void VolumeTable::load(const fs::path& home) {
    const fs::path file = home / "Settings" / "Volumes.ini";
    std::map<char, fs::path> found;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        // Any result longer than kMaxVolumesFile is handled like an unreadable file.
        std::optional<std::vector<std::uint8_t>> bytes = readWholeFile(file, kMaxVolumesFile + 1);
        if (!bytes || bytes->size() > kMaxVolumesFile) {
            WriteLog("K3: Volumes.ini unreadable or too large, using the default volume");
        } else {
            std::istringstream in(std::string(bytes->begin(), bytes->end()));
            std::string line, section;
            int lineNo = 0;
            // Bindings go into a local map and replace the table only at the end, so readers never
            // see a half-read file.
            while (std::getline(in, line)) {
                ++lineNo;
                line = trim(line);
                if (line.empty() || line[0] == ';' || line[0] == '#') continue;
                if (line.front() == '[') {
                    // A header without a closing bracket clears the section, so the lines under it
                    // are ignored until the next valid header.
                    section = line.back() == ']' ? trim(line.substr(1, line.size() - 2)) : std::string();
                    continue;
                }
                // Only keys under [Volumes] count, with the name matched without regard to case;
                // keys in other sections are ignored without logging.
                if (section.size() != 7 || !std::equal(section.begin(), section.end(), "Volumes",
                                                       [](char a, char b) { return upper(a) == upper(b); }))
                    continue;
                auto eq = line.find('=');
                std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
                std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
                // A valid line has a one-character key that upper-cases to C..Z and a non-empty
                // value; "d=/srv" binds D, while "DD=/srv" or "D=" is logged and skipped.
                bool ok = key.size() == 1 && validLetter(upper(key[0])) && !value.empty() &&
                          value.find('\0') == std::string::npos;
                if (!ok) {
                    WriteLog("K3: Volumes.ini line " + std::to_string(lineNo) + " skipped");
                    continue;
                }
                fs::path dir(value);
                if (dir.is_relative()) dir = home / dir;   // relative to the station home
                // A letter given twice keeps its last line.
                found[upper(key[0])] = dir.lexically_normal();
            }
            if (found.empty()) WriteLog("K3: Volumes.ini binds no volume, using the default volume");
        }
    }
    // A missing file, a rejected file or a file with no valid binding all end here with C bound to
    // <home>/Archive. A failure to create that folder is ignored.
    if (found.empty()) {
        fs::path def = home / "Archive";
        fs::create_directories(def, ec);   // a fresh station records into its home
        found['C'] = def;
    }
    std::lock_guard lock(lock_);
    bound_ = std::move(found);
}

void VolumeTable::bind(char letter, const fs::path& dir) {
    letter = upper(letter);
    // Invalid letters and empty paths are dropped without notice; an existing binding is
    // overwritten.
    if (!validLetter(letter) || dir.empty()) return;
    std::lock_guard lock(lock_);
    bound_[letter] = dir;
}

void VolumeTable::unbind(char letter) {
    std::lock_guard lock(lock_);
    bound_.erase(upper(letter));
}

void VolumeTable::clear() {
    std::lock_guard lock(lock_);
    bound_.clear();
}

std::optional<fs::path> VolumeTable::pathOf(char letter) const {
    std::lock_guard lock(lock_);
    auto it = bound_.find(upper(letter));
    if (it == bound_.end()) return std::nullopt;
    return it->second;
}

std::string VolumeTable::letters() const {
    std::lock_guard lock(lock_);
    std::string s;
    // The map is ordered by letter, so the string comes out sorted, for example "CDE".
    for (const auto& [l, dir] : bound_) s.push_back(l);
    return s;
}

char VolumeTable::systemLetter() const {
    // The map is copied so that the disk probes below run without holding lock_.
    std::map<char, fs::path> copy;
    {
        std::lock_guard lock(lock_);
        copy = bound_;
    }
    for (const auto& [l, dir] : copy)
        if (isDirectory(dir) && probe_->onRootFilesystem(dir)) return l;
    return 0;
}

std::optional<std::uint64_t> VolumeTable::freeBytes(char letter) const {
    std::optional<fs::path> dir = pathOf(letter);
    // Sizes are asked only for existing directories, so a letter bound to a device node has no
    // sizes.
    if (!dir || !isDirectory(*dir)) return std::nullopt;
    return probe_->freeBytes(*dir);
}

std::optional<std::uint64_t> VolumeTable::totalBytes(char letter) const {
    std::optional<fs::path> dir = pathOf(letter);
    if (!dir || !isDirectory(*dir)) return std::nullopt;
    return probe_->totalBytes(*dir);
}

DriveType VolumeTable::driveType(char letter) const {
    std::optional<fs::path> dir = pathOf(letter);
    // A device node passes here as well as a directory, so an optical drive bound by its node can
    // still be typed by the probe.
    if (!dir || !(isDirectory(*dir) || isBlockDevice(*dir))) return DriveType::NoRoot;
    return probe_->driveType(*dir);
}

VolumeTable& volumes() {
    static VolumeTable table;
    static std::once_flag loaded;
    // call_once makes sure that concurrent first callers wait for a single load from the program
    // folder.
    std::call_once(loaded, [] { table.load(programFolder()); });
    return table;
}

} // namespace k3::platform
