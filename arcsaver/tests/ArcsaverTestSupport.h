// Shared by the backup program's tests: a station home with a two-disk
// record archive (C and D bound to temporary folders) and a target drive E,
// with drive kinds and free space of a fake probe (a full disk or a USB
// stick cannot be had here), and record files laid out as the recorder
// names them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "common/DateTime.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "testsupport/TempDir.h"

namespace k3::arcsaver::test {

namespace fs = std::filesystem;

inline const std::string kBullet = "\xE2\x80\xA2";

inline TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    DateParts p;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return encodeDateTime(p);
}

// Free space: a fixed amount, less what has been written below the drive's
// folder since (so that a copy uses the space up as on a real disk).
class FakeProbe : public platform::DiskProbe {
public:
    struct Drive {
        platform::DriveType type = platform::DriveType::Fixed;
        std::uint64_t free = 1ull << 40;
        std::uint64_t total = 2ull << 40;
    };
    std::map<fs::path, Drive> drives;

    static std::uint64_t used(const fs::path& dir)
    {
        std::uint64_t bytes = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) bytes += it->file_size(ec);
        return bytes;
    }
    std::optional<std::uint64_t> freeBytes(const fs::path& dir) const override
    {
        auto it = drives.find(dir);
        if (it == drives.end()) return std::nullopt;
        const std::uint64_t u = used(dir);
        return it->second.free > u ? it->second.free - u : 0;
    }
    std::optional<std::uint64_t> totalBytes(const fs::path& dir) const override
    {
        auto it = drives.find(dir);
        return it == drives.end() ? std::nullopt : std::optional<std::uint64_t>(it->second.total);
    }
    platform::DriveType driveType(const fs::path& dir) const override
    {
        auto it = drives.find(dir);
        return it == drives.end() ? platform::DriveType::Other : it->second.type;
    }
};

struct Station {
    testing::TempDir tmp{"k3arcsaver"};
    fs::path home = tmp / "home";
    fs::path diskC = tmp / "diskC";
    fs::path diskD = tmp / "diskD";
    fs::path diskE = tmp / "diskE";   // the target
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    platform::VolumeTable volumes{probe};

    Station()
    {
        for (const fs::path& d : {home, diskC, diskD, diskE}) fs::create_directories(d);
        platform::setProgramFolder(home);
        volumes.bind('C', diskC);
        volumes.bind('D', diskD);
        volumes.bind('E', diskE);
        probe->drives[diskC] = {};
        probe->drives[diskD] = {};
        probe->drives[diskE] = {};
    }

    // A record file of `bytes` bytes: <disk>/_RecordVideo_/•<server>_<YYMMDD>/<cam>/<HHMMSS><type>a.264.
    fs::path record(const fs::path& disk, const std::string& server, const std::string& day, const std::string& cam,
                    const std::string& hhmmss, std::size_t bytes, char type = '1') const
    {
        const fs::path dir = disk / "_RecordVideo_" / (kBullet + server + "_" + day) / cam;
        fs::create_directories(dir);
        const fs::path file = dir / (hhmmss + type + "a.264");
        std::ofstream out(file, std::ios::binary);
        std::string data(bytes, '\0');
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 131 + hhmmss[5]) & 0xFF);
        out << data;
        return file;
    }
};

inline std::string readAll(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace k3::arcsaver::test
