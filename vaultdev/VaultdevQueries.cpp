// Archive queries of a local instance: answered from the catalogue and the
// day indexes, never by listing video files.
#include <algorithm>
#include <cstring>
#include <set>

#include "ArchivePaths.h"
#include "IndexFile.h"
#include "Vaultdev.hpp"
#include "common/LineParser.h"
#include "common/ShortString.h"

namespace vaultdev {

namespace {
// Each name occupies a fixed 256-byte slot, so name n starts at byte n * 256 of the caller's
// array; at most 255 bytes are handed to writeShortString for one name.
constexpr std::size_t kNameSlot = 256;

// Copies names in list order until maxCount slots are used and returns how many were written. With
// five servers and maxCount 3, only the first three sorted names are written and 3 is returned.
std::int32_t fillNames(std::uint8_t* names, std::int32_t maxCount, const std::vector<std::string>& list) {
    std::int32_t n = 0;
    for (const std::string& name : list) {
        if (n >= maxCount) break;
        k3::writeShortString(names + std::size_t(n) * kNameSlot, kNameSlot - 1, name);
        ++n;
    }
    return n;
}

// Entry i stands for day from + i; the walk stops at `to` or after daysCount entries, whichever
// comes first. For a three-day range and daysCount 10, only entries 0 to 2 can become 1. Entries
// are never cleared here, so callers zero the array first.
void fillDays(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime from, k3::TDateTime to,
              const std::vector<std::string>& dates) {
    std::set<std::string> known(dates.begin(), dates.end());
    k3::TDateTime d = from;
    for (std::int32_t i = 0; d <= to && i < daysCount; ++i, d += 1)
        if (known.count(dateKey(d))) days[i] = 1;
}
} // namespace

std::int32_t TVaultdev::GetServerList(std::uint8_t* names, std::int32_t maxCount, k3::TDateTime date) {
    if (!names || maxCount <= 0) return 0;
    // Every slot is zeroed first, so slots past the returned count read as empty names.
    std::memset(names, 0, std::size_t(maxCount) * kNameSlot);
    const std::string key = dateKey(date);
    std::vector<std::string> servers;
    {
        // Locks are taken in the documented order: ArchiveFile, then DriveListCS inside
        // DiskLetters, then the parser.
        std::lock_guard g(*ArchiveFile);
        const k3::TIniSnapshot cat = ArchiveFile->Snapshot();
        const std::string letters = DiskLetters();
        for (char l : letters) {
            const std::string value = cat.ReadString(std::string("Drive_") + l, key, "");
            // The splitter is shared, so its Items are copied out before UnLock lets another
            // thread replace them.
            parser->Lock();
            parser->SetLine(value);
            servers.insert(servers.end(), parser->Items.begin(), parser->Items.end());
            parser->UnLock();
        }
    }
    // The same server listed on several disks is reported once, whatever the case of each
    // spelling.
    sortUniqueIgnoreCase(servers);
    return fillNames(names, maxCount, servers);
}

// Camera names are the keys of the server's catalogue section, decoded by nameOfCatalogueKey.
std::int32_t TVaultdev::GetCamList(const std::string& server, std::uint8_t* names, std::int32_t maxCount) {
    if (!names || maxCount <= 0) return 0;
    std::memset(names, 0, std::size_t(maxCount) * kNameSlot);
    std::vector<std::string> cams;
    {
        std::lock_guard g(*ArchiveFile);
        const k3::TIniSnapshot cat = ArchiveFile->Snapshot();
        if (auto section = serverSection(cat, server))
            for (const std::string& k : cat.ReadSection(*section)) cams.push_back(nameOfCatalogueKey(k));
    }
    sortUniqueIgnoreCase(cams);
    return fillNames(names, maxCount, cams);
}

bool TVaultdev::GetDays(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime fromDate, k3::TDateTime toDate) {
    if (!days || daysCount <= 0) return true;
    std::memset(days, 0, std::size_t(daysCount));
    std::vector<std::string> dates;
    {
        std::lock_guard g(*ArchiveFile);
        const k3::TIniSnapshot cat = ArchiveFile->Snapshot();
        for (char l : DiskLetters()) {
            // A day counts when any listed disk has its date key, whatever server or camera
            // recorded it.
            auto keys = cat.ReadSection(std::string("Drive_") + l);
            dates.insert(dates.end(), keys.begin(), keys.end());
        }
    }
    fillDays(days, daysCount, fromDate, toDate, dates);
    return true;
}

bool TVaultdev::GetDaysEx(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime fromDate, k3::TDateTime toDate,
                          const std::string& server, const std::string& camera) {
    if (!days || daysCount <= 0) return true;
    std::memset(days, 0, std::size_t(daysCount));
    // A remote instance gets all zeros, because this query is not virtual.
    if (!local_) return true;
    // One read of the catalogue under its lock (a record file that begins
    // meanwhile waits only for that); the year of dates is walked after.
    k3::TIniSnapshot cat;
    {
        std::lock_guard g(*ArchiveFile);
        cat = ArchiveFile->Snapshot();
    }
    auto section = serverSection(cat, server);
    if (!section) return true;
    const auto cams = cat.ReadSection(*section);
    // The camera is only checked against the server's section; the days below are chosen by server
    // alone.
    if (std::none_of(cams.begin(), cams.end(),
                     [&](const std::string& c) { return equalsIgnoreCase(nameOfCatalogueKey(c), camera); }))
        return true;
    std::vector<std::string> accepted;
    k3::TLineParser split("/");
    split.AllowEmpty = false;
    // Only disks in the current list are searched, so a disk that was removed no longer adds days.
    for (const TDisk& disk : DisksSnapshot()) {
        for (const auto& [date, value] : cat.ReadSectionValues(std::string("Drive_") + disk.DriveChar)) {
            split.SetLine(value);
            if (std::any_of(split.Items.begin(), split.Items.end(),
                            [&](const std::string& s) { return equalsIgnoreCase(s, server); }))
                accepted.push_back(date);
        }
    }
    fillDays(days, daysCount, fromDate, toDate, accepted);
    return true;
}

std::int32_t TVaultdev::GetRecordList(const std::string& server, const std::string& camera, TRecordItem* items,
                                      std::int32_t maxCount, k3::TDateTime date) {
    if (!items || maxCount <= 0 || !local_) return 0;
    // A name that would leave the archive root names nothing in it.
    if (!isSafeName(server) || !isSafeName(camera)) return 0;
    const std::string dayDir = dayDirName(server, date);
    std::size_t count = 0;
    for (char l : DiskLetters()) {
        if (count >= std::size_t(maxCount)) break;
        // Day and camera directory names are matched ignoring case on each disk.
        const std::filesystem::path camDir = childIgnoringCase(childIgnoringCase(archiveRoot(l), dayDir), camera);
        // Each disk is given only the capacity that is left, so the total never exceeds maxCount.
        // Items from disks earlier in the letter string come first.
        count += readSlotTable(camDir / idx::kFileName, l, items + count, std::size_t(maxCount) - count);
    }
    return static_cast<std::int32_t>(count);
}

} // namespace vaultdev
