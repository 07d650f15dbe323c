// The local library instance: disks, free-space policy, cleaning, record-file
// preparation, catalogue upkeep and recovery of files left open by a crash.
#include "Vaultdev.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "ArchivePaths.h"
#include "DiskCleaner.h"
#include "IndexFile.h"
#include "WriteFile.h"
#include "common/K3Logger.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

namespace vaultdev {

namespace fs = std::filesystem;
using k3::platform::DriveType;

namespace {
// SetMinFreeSize replaces any reserve below 2000 MiB with 2048 MiB. For example, 1 GiB becomes
// 2048 MiB, while 3 GiB stays as it is.
constexpr std::int64_t kFloorThreshold = 2097152000;   // 2000 MiB
constexpr std::int64_t kFloorDefault = 2147483648;     // 2048 MiB
// Subtracted from each readable disk's free space in NeedCleaning. Cleaning therefore starts once
// the average free space minus 100 MiB falls below the reserve.
constexpr std::int64_t kCleaningMargin = 104857600;    // 100 MiB
constexpr char kExtensionChar = 'a';

// Casting through unsigned char keeps toupper defined for bytes above 127.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool usable(DriveType t) { return t == DriveType::Fixed || t == DriveType::Removable; }
} // namespace

TVaultdevEnvironment TVaultdevEnvironment::system() {
    TVaultdevEnvironment env;
    env.home = k3::platform::programFolder();
    // The process-wide table lives as long as the process: no owner to share.
    env.volumes = std::shared_ptr<k3::platform::VolumeTable>(std::shared_ptr<void>{}, &k3::platform::volumes());
    env.player = korvanPlayLibrary();
    return env;
}

TVaultdev::TVaultdev(RemoteTag) {}

// The order of steps matters. The reserve and drives are set, and the catalogue, parser and
// journal exist, before RecoverOpenFiles closes stale files through TWriteFile. The cleaner is
// created last, once everything it reads is in place.
TVaultdev::TVaultdev(std::int64_t reservedSpace, const std::string& diskLetters, TVaultdevEnvironment env)
    : local_(true), env_(std::move(env)) {
    IndexLock();
    SetMinFreeSize(reservedSpace);
    // An empty letter string means every usable disk from C to Z.
    AddDrives(diskLetters.empty() ? GetFullDiskList() : diskLetters);
    ArchiveFile = std::make_unique<TIniFileThreadSafe>(env_.home / "ArchiveList.ini");
    parser = std::make_unique<k3::TLineParserThreadSafe>("/");
    parser->AllowEmpty = false;
    journal_ = std::make_unique<TOpenJournal>(env_.home / "VaultdevOpen");
    RecoverOpenFiles();
    if (env_.startCleaner) DiskCleaner = std::make_unique<TDiskCleaner>(*this);
}

// The cleaner is destroyed explicitly first, before any of the members it was given access to are
// destroyed.
TVaultdev::~TVaultdev() { DiskCleaner.reset(); }

// ---------------------------------------------------------------- disks

TDisk TVaultdev::makeDisk(char letter) const {
    // The system disk gets Priority 1, and any disk that is not fixed gets 2, even when it is the
    // system disk. Other disks keep TDisk's default.
    TDisk d;
    d.DriveChar = letter;
    d.FullName = volumes().pathOf(letter).value_or(fs::path());
    if (letter == volumes().systemLetter()) {
        d.Priority = 1;
        d.System = true;
    }
    if (volumes().driveType(letter) != DriveType::Fixed) d.Priority = 2;
    return d;
}

void TVaultdev::resortLocked() {
    // The letters show the order before this sort; the next change shows the sorted one.
    FDiskLetters.clear();
    for (const TDisk& d : DriveList) FDiskLetters += d.DriveChar;
    // An exchange sort by Priority: disks with a smaller Priority end up first, and ChooseDisk
    // tries them first.
    const std::size_t n = DriveList.size();
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (DriveList[i].Priority < DriveList[j].Priority) std::swap(DriveList[i], DriveList[j]);
}

void TVaultdev::AddDrives(const std::string& letters) {
    if (letters.empty()) return;
    std::lock_guard g(DriveListCS);
    for (char raw : letters) {
        const char c = upper(raw);
        // Letters are upper-cased. Anything outside A..Z, any disk that is not fixed or removable,
        // and any letter already listed is skipped silently, so a repeated letter is added once.
        if (c < 'A' || c > 'Z' || !usable(volumes().driveType(c))) continue;
        if (std::any_of(DriveList.begin(), DriveList.end(), [c](const TDisk& d) { return d.DriveChar == c; })) continue;
        DriveList.push_back(makeDisk(c));
    }
    resortLocked();
}

// Letters that are not in the list are ignored. If every disk was removed, the list falls back to
// all usable disks. AddDrives is called only after the lock is released, because it locks
// DriveListCS itself.
void TVaultdev::DelDrives(const std::string& letters) {
    bool empty;
    {
        std::lock_guard g(DriveListCS);
        for (char raw : letters) {
            const char c = upper(raw);
            auto it = std::find_if(DriveList.begin(), DriveList.end(), [c](const TDisk& d) { return d.DriveChar == c; });
            if (it != DriveList.end()) DriveList.erase(it);
        }
        resortLocked();
        empty = DriveList.empty();
    }
    if (empty) AddDrives(GetFullDiskList());
}

// A and B are never offered here, though AddDrives accepts them when they are named explicitly.
std::string TVaultdev::GetFullDiskList() const {
    std::string result;
    for (char c : volumes().letters())
        if (c >= 'C' && c <= 'Z' && usable(volumes().driveType(c))) result += c;
    return result;
}

std::string TVaultdev::DiskLetters() const {
    std::lock_guard g(DriveListCS);
    return FDiskLetters;
}

// Each distinct value gets its own string, kept for the instance's lifetime, so a pointer handed
// out earlier stays valid after the letters change. An unchanged value reuses the last string
// rather than adding another.
const char* TVaultdev::DiskLettersC() const {
    std::lock_guard g(DriveListCS);
    if (lettersC_.empty() || *lettersC_.back() != FDiskLetters)
        lettersC_.push_back(std::make_unique<std::string>(FDiskLetters));
    return lettersC_.back()->c_str();
}

std::vector<TDisk> TVaultdev::DisksSnapshot() const {
    std::lock_guard g(DriveListCS);
    return DriveList;
}

void TVaultdev::SetDiskFullAction(std::uint8_t action) {
    DiskFullAction = action;
    {
        std::lock_guard g(actionLock_);
        actionApplied_ = true;
    }
    actionSet_.notify_all();
}

// Waits until the action has been set, the wait time has run out or stop is raised. It returns
// false only when stopped. The 30 ms slices exist because nothing notifies the condition when stop
// is raised.
bool TVaultdev::WaitForDiskFullAction(const std::atomic<bool>& stop) {
    // The host creates the instance and applies its saved action right after;
    // a "stop recording" station must never lose a day in between.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(env_.diskFullActionWaitMs);
    std::unique_lock g(actionLock_);
    while (!actionApplied_ && !stop) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        actionSet_.wait_for(g, std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(30)));
    }
    return !stop;
}

void TVaultdev::SetMinFreeSize(std::int64_t bytes) { FReservedSpace = bytes < kFloorThreshold ? kFloorDefault : bytes; }

void TVaultdev::SetEventCallBack(EventCallBack cb) {
    std::lock_guard g(callbackLock_);
    event_call_back = std::move(cb);
}

// The callback is copied under the lock and called outside it. A callback that calls
// SetEventCallBack therefore does not deadlock, and a concurrent replacement cannot destroy it
// mid-call.
void TVaultdev::emitEvent(std::int32_t code, const std::string& text) {
    EventCallBack cb;
    {
        std::lock_guard g(callbackLock_);
        cb = event_call_back;
    }
    if (cb) cb(code, text);
}

std::int64_t TVaultdev::freeOf(const TDisk& d) const {
    auto f = env_.volumes->probe().freeBytes(d.FullName);
    // A disk whose free space cannot be read gives -1. Values above INT64_MAX are capped.
    return f ? static_cast<std::int64_t>(std::min<std::uint64_t>(*f, INT64_MAX)) : -1;
}

// Returns the first disk, in priority order, where free space minus size still exceeds the
// reserve. For example, with a 2048 MiB reserve, 3000 MiB free and a 1000 MiB file, 2000 is not
// above 2048, so the next disk is tried.
std::optional<TDisk> TVaultdev::ChooseDisk(std::int64_t size) const {
    // Walk a copy: free-space queries must not hold up the settings screen.
    for (const TDisk& d : DisksSnapshot()) {
        const std::int64_t free = freeOf(d);
        if (free >= 0 && free - size > FReservedSpace.load()) return d;
    }
    return std::nullopt;
}

// DiskFullAction 1 turns cleaning off. For example, with a 2048 MiB reserve and disks at 5000 and
// 100 MiB free: (4900 + 0) = 4900 is not below 4096, so no cleaning is needed. With no readable
// disk, 0 < 0 is false.
bool TVaultdev::NeedCleaning() const {
    if (DiskFullAction == 1) return false;
    std::lock_guard g(DriveListCS);
    std::int64_t sum = 0, counted = 0;
    for (const TDisk& d : DriveList) {
        // A disk whose free space cannot be read (unplugged) neither asks for
        // cleaning nor lets another disk be emptied on its behalf.
        const std::int64_t free = freeOf(d);
        if (free < 0) continue;
        sum += free - kCleaningMargin;
        ++counted;
    }
    return sum < FReservedSpace.load() * counted;
}

// ---------------------------------------------------------------- cleaning

std::filesystem::path TVaultdev::archiveRoot(char letter) const {
    return volumes().pathOf(letter).value_or(fs::path()) / kRecordRoot;
}

std::vector<std::string> TVaultdev::dateKeysOf(char letter) {
    return ArchiveFile->ReadSection(std::string("Drive_") + letter);
}

// The date keys of every disk's section are collected under the catalogue lock. As text they sort
// oldest first for YYMMDD keys. Each date is then deleted on all disks before the need is checked
// again, and the loop stops once space suffices or stop is raised.
void TVaultdev::CleanOldestDays(const std::atomic<bool>& stop) {
    std::vector<std::string> dates;
    {
        std::lock_guard g(*ArchiveFile);
        for (char l : DiskLetters()) {
            auto keys = dateKeysOf(l);
            dates.insert(dates.end(), keys.begin(), keys.end());
        }
    }
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    for (const std::string& date : dates) {
        if (stop) return;
        for (const TDisk& disk : DisksSnapshot()) DeleteDayOnDisk(disk, date);
        if (!NeedCleaning()) return;
    }
}

// Returns the server part of every real directory named bullet + server + "_" + date in the disk's
// record root; links and plain files are skipped. For example, date "240105" and directory
// "<bullet>Srv1_240105" give "Srv1".
std::vector<std::string> TVaultdev::serversWithDayDir(const TDisk& disk, const std::string& date) const {
    const std::string bullet = kBullet;
    const std::size_t tail = date.size() + 1;   // "_YYMMDD"
    std::vector<std::string> servers;
    std::error_code ec;
    for (fs::directory_iterator it(disk.FullName / kRecordRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() >= bullet.size() + tail && n.compare(0, bullet.size(), bullet) == 0 &&
            n.compare(n.size() - date.size(), date.size(), date) == 0 && n[n.size() - tail] == '_' &&
            it->is_directory(ec) && !it->is_symlink(ec))
            servers.push_back(n.substr(bullet.size(), n.size() - bullet.size() - tail));
    }
    return servers;
}

bool TVaultdev::holdsOpenRecording(const fs::path& dir) const {
    // Appending "" ends the prefix with a separator, so a file under "/a/day10" does not count as
    // being under "/a/day1".
    const std::string prefix = (dir.lexically_normal() / "").string();
    for (const fs::path& f : journal_->openFiles())
        if (f.lexically_normal().string().rfind(prefix, 0) == 0) return true;
    return false;
}

// Returns false when the catalogue does not list this date for the disk. Otherwise it returns
// true, even when some directories stayed.
bool TVaultdev::DeleteDayOnDisk(const TDisk& disk, const std::string& date) {
    {
        std::lock_guard g(*ArchiveFile);
        auto keys = dateKeysOf(disk.DriveChar);
        if (std::find(keys.begin(), keys.end(), date) == keys.end()) return false;
    }
    const fs::path root = disk.FullName / kRecordRoot;
    for (const std::string& server : serversWithDayDir(disk, date)) {
        // A recording still being written keeps its day (DeleteDirTree):
        // unlinking its file would succeed here, hide the video and free
        // nothing until the file is closed.
        DeleteDirTree(root / (kBullet + server + "_" + date));
    }
    // The value lists what is still there, so a day directory that a record
    // file began meanwhile stays listed as well.
    std::lock_guard g(*ArchiveFile);
    std::string remaining;
    for (const std::string& server : serversWithDayDir(disk, date)) remaining += server + "/";
    const std::string section = std::string("Drive_") + disk.DriveChar;
    if (!remaining.empty())
        ArchiveFile->WriteString(section, date, remaining);
    else
        ArchiveFile->DeleteKey(section, date);
    return true;
}

// The event is emitted before anything is removed. After the first subdirectory fails, further
// subdirectories are left alone but plain files are still removed. Any failure returns false and
// keeps the directory.
bool TVaultdev::DeleteDirTree(const fs::path& path) {
    if (holdsOpenRecording(path)) return false;
    emitEvent(VAULTDEV_EVENT_DELETE_DIR, path.string() + "/");
    bool ok = true;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return false;
    bool index = false;
    for (const auto& e : entries) {
        std::error_code ec2;
        // Links are removed, never followed out of the archive.
        if (e.is_directory(ec2) && !e.is_symlink(ec2)) {
            if (ok) ok = DeleteDirTree(e.path());
            continue;
        }
        // The index goes last, together with its directory (below).
        if (e.path().filename() == idx::kFileName) {
            index = true;
            continue;
        }
        if (!fs::remove(e.path(), ec2) || ec2) ok = false;
    }
    if (!ok) return false;
    // A record file that began in this directory meanwhile keeps it and its index.
    std::lock_guard g(archiveTreeLock_);
    if (holdsOpenRecording(path)) return false;
    if (index && (!fs::remove(path / idx::kFileName, ec) || ec)) return false;
    return fs::remove(path, ec) && !ec;
}

// ---------------------------------------------------------------- record files

std::optional<std::string> TVaultdev::serverSection(const k3::TIniSnapshot& cat, const std::string& server) {
    const std::string key = catalogueKey(server);
    if (cat.SectionExists(key)) return key;
    for (const std::string& s : cat.ReadSections()) {
        // "Drive_X" as it stands is a disk's section, never a server's.
        if (s.size() == 7 && equalsIgnoreCase(s.substr(0, 6), "Drive_")) continue;
        if (equalsIgnoreCase(nameOfCatalogueKey(s), server)) return s;
    }
    return std::nullopt;
}

// Appends "/server" to the day's value unless an item already matches ignoring case, and adds the
// camera key to the server's section if it is absent. Both checks read the one snapshot taken
// under the lock. The parser is shared, so its own lock brackets SetLine and the read of Items.
void TVaultdev::addToCatalogue(char letter, const std::string& date, const std::string& server,
                               const std::string& camera) {
    std::lock_guard g(*ArchiveFile);
    // One read of the catalogue; it is written only when something is new.
    const k3::TIniSnapshot cat = ArchiveFile->Snapshot();
    const std::string section = std::string("Drive_") + letter;
    const std::string value = cat.ReadString(section, date, "");
    bool listed = false;
    parser->Lock();
    parser->SetLine(value);
    for (const std::string& item : parser->Items) listed = listed || equalsIgnoreCase(item, server);
    parser->UnLock();
    if (!listed) ArchiveFile->WriteString(section, date, value + "/" + server);
    const std::string serverSec = serverSection(cat, server).value_or(catalogueKey(server));
    const auto keys = cat.ReadSection(serverSec);
    if (std::none_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return equalsIgnoreCase(nameOfCatalogueKey(k), camera); }))
        ArchiveFile->WriteString(serverSec, catalogueKey(camera), "");
}

// On any failure it returns nullptr with fileName empty. capacity must count a terminating byte,
// so a 40-character path needs capacity 41. With no disk and DiskFullAction 0, it blocks on
// WaitForFreeSpace until that is set, then tries once more.
std::unique_ptr<TWriteFile> TVaultdev::PrepareFileName(k3::TDateTime startTime, const std::string& camName,
                                                       std::uint8_t recType, const std::string& serverName,
                                                       std::string& fileName, std::size_t capacity,
                                                       std::uint32_t fileSize) {
    fileName.clear();
    if (!local_) return nullptr;
    // The names become directory names: one that would leave the archive root is never used.
    if (!isSafeName(serverName) || !isSafeName(camName)) {
        k3::WriteLog("BeginRecordFile: refused server \"" + serverName + "\" camera \"" + camName + "\"");
        return nullptr;
    }
    // Record type 0 is treated as type 1.
    if (recType == 0) recType = 1;
    auto disk = ChooseDisk(fileSize);
    if (!disk && DiskFullAction == 0) {
        WaitForFreeSpace.wait();
        disk = ChooseDisk(fileSize);
    }
    if (!disk) return nullptr;

    const std::string date = dateKey(startTime);
    const fs::path dayDir = childIgnoringCase(disk->FullName / kRecordRoot, dayDirName(serverName, startTime));
    const fs::path camDir = childIgnoringCase(dayDir, camName);
    std::unique_ptr<TWriteFile> wf;
    try {
        // Until the journal names the new file, the cleaner must not take the directory.
        std::lock_guard tree(archiveTreeLock_);
        fs::create_directories(camDir);
        wf = std::make_unique<TWriteFile>(*this, camDir, startTime, fileSize, recType, kExtensionChar);
    } catch (const std::exception& e) {
        // Shown without blocking: the caller records video.
        k3::platform::MessageBoxAsync(std::string("create ") + e.what(), "", k3::platform::MB_OK);
        return nullptr;
    }
    std::string path = wf->FilePath().string();
    // When the name does not fit, the writer is closed and the catalogue is not updated.
    if (path.size() + 1 > capacity) {
        k3::WriteLog("BeginRecordFile: file name does not fit the buffer: " + path);
        wf->Close();
        return nullptr;
    }
    fileName = std::move(path);
    // The catalogue is updated only after the file exists and its name fits the caller's buffer.
    addToCatalogue(disk->DriveChar, date, serverName, camName);
    return wf;
}

// Each stale entry with readable contents is reopened through TWriteFile and closed; unreadable
// entries are only deleted. The returned count includes both kinds.
std::size_t TVaultdev::RecoverOpenFiles() {
    auto stale = journal_->stale();
    for (auto& s : stale) {
        if (!s.entry) {
            journal_->remove(s.file);
            continue;
        }
        k3::WriteLog("Closing record file left open: " + (s.entry->Path / s.entry->Name).string());
        TWriteFile left(*this, *s.entry, s.file);
        left.Close();
    }
    return stale.size();
}

// A blank or zero drive, or a drive with no known path, yields the path relative to its disk.
// Otherwise the disk's path, with a '/' added if missing, is put in front. For example, a drive at
// "/mnt/d" gives "/mnt/d/" + root + "/" + day directory + "/" + camera + "/".
std::string TVaultdev::GetDirName(const k3::platform::VolumeTable& volumes, char drive, const std::string& server,
                                  const std::string& camera, k3::TDateTime date) {
    std::string below = std::string(kRecordRoot) + "/" + dayDirName(server, date) + "/" + camera + "/";
    auto dir = volumes.pathOf(drive);
    if (drive == ' ' || drive == 0 || !dir) return below;
    std::string d = dir->string();
    if (d.empty() || d.back() != '/') d += '/';
    return d + below;
}

} // namespace vaultdev
