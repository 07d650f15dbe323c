// Shared by the archive tests: one QApplication, and one recording station
// for the whole test binary - a home with two record disks (C and D bound to
// temporary folders in Settings/Volumes.ini), storage instances on it, and
// real H.264 clips made by the ffmpeg command line.
//
// The station is process-wide because the storage library reads the volume
// table once per process; tests keep apart by server names of their own.
// Tests that need files of their own in the home (language files) switch
// the program folder to a fresh one for their duration.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Vaultdev.h"
#include "common/DateTime.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "testsupport/TempDir.h"

namespace k3::archivetest {

namespace fs = std::filesystem;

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

struct Station {
    fs::path root, home, diskC, diskD, clip3, clip60;
    std::uint32_t both = 0;   // queries over C and D
    std::uint32_t onlyC = 0;  // writers that put files on one disk
    std::uint32_t onlyD = 0;
    bool haveClips = false;
};

inline Station& station()
{
    static Station s;
    return s;
}

inline bool makeClip(const fs::path& file, int seconds)
{
    const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=5 -t " + std::to_string(seconds) +
                            " -c:v libx264 -g 5 -bsf:v h264_mp4toannexb -f h264 -y '" + file.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

class ArchiveEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "archive_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);

        Station& s = station();
        s.root = k3::testing::makeTempDir("k3archive");
        s.home = s.root / "home";
        s.diskC = s.root / "diskC";
        s.diskD = s.root / "diskD";
        fs::create_directories(s.home / "Settings");
        fs::create_directories(s.diskC);
        fs::create_directories(s.diskD);
        std::ofstream(s.home / "Settings" / "Volumes.ini")
            << "[Volumes]\nC=" << s.diskC.string() << "\nD=" << s.diskD.string() << "\n";
        platform::setProgramFolder(s.home);
        platform::setResourceFolder(s.root / "share");
        // Both the library and this program read the table once, from here.
        platform::volumes();

        s.both = CreateVaultdev(0, "CD");
        s.onlyC = CreateVaultdev(0, "C");
        s.onlyD = CreateVaultdev(0, "D");
        setVaultdevInstance(s.both);
        s.clip3 = s.root / "clip3.264";
        s.clip60 = s.root / "clip60.264";
        s.haveClips = makeClip(s.clip3, 3) && makeClip(s.clip60, 60);
    }
    void TearDown() override
    {
        app_.reset();
        std::error_code ec;
        fs::remove_all(station().root, ec);
    }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kArchiveEnvironment =
    ::testing::AddGlobalTestEnvironment(new ArchiveEnvironment); // gtest owns it

// Records `clip` as a file of `type` for (server, cam) starting at `start`,
// through the storage library; returns the file's path ("" on failure).
inline std::string record(std::uint32_t writer, const std::string& server, const std::string& cam, TDateTime start,
                          int type, const fs::path& clip)
{
    char fileName[1024] = {};
    std::uint32_t handle = 0;
    if (!BeginRecordFile(writer, start, cam.c_str(), static_cast<std::uint8_t>(type), server.c_str(), fileName,
                         sizeof fileName, 5u << 20, &handle))
        return {};
    std::error_code ec;
    fs::copy_file(clip, fileName, fs::copy_options::overwrite_existing, ec);
    if (!EndRecordFile(handle) || ec)
        return {};
    return fileName;
}

// The library puts a new file at the second of its own clock, as a recording
// camera does. To lay out a day at chosen seconds, a file recorded through the
// library is moved to `second`: its slot in "Video.idx" (type byte at
// 64 + s, 16-bit duration at 64 + 86400 + 2 s, 24-bit pointer at
// 64 + 259200 + 3 s, behind the writer's 64-byte header) and the file name.
inline std::string recordAt(std::uint32_t writer, const std::string& server, const std::string& cam, TDateTime day,
                            int second, int type, const fs::path& clip)
{
    const std::string made = record(writer, server, cam, day, type, clip);
    if (made.empty())
        return {};
    const fs::path file = made;
    const std::string name = file.filename().string();
    const int from = std::stoi(name.substr(0, 2)) * 3600 + std::stoi(name.substr(2, 2)) * 60 + std::stoi(name.substr(4, 2));
    std::fstream idx(file.parent_path() / "Video.idx", std::ios::in | std::ios::out | std::ios::binary);
    auto move = [&](std::streamoff base, int width) {
        char bytes[3] = {};
        const char zero[3] = {};
        idx.seekg(base + from * width);
        idx.read(bytes, width);
        idx.seekp(base + from * width);
        idx.write(zero, width);
        idx.seekp(base + second * width);
        idx.write(bytes, width);
    };
    move(64, 1);
    move(64 + 86400, 2);
    move(64 + 259200, 3);
    if (!idx)
        return {};
    char moved[32];
    std::snprintf(moved, sizeof moved, "%.2d%.2d%.2d%da.264", second / 3600, second / 60 % 60, second % 60, type);
    const fs::path to = file.parent_path() / moved;
    fs::rename(file, to);
    return to.string();
}

#define K3_NEED_CLIPS()                                                                                                \
    if (!::k3::archivetest::station().haveClips)                                                                       \
    GTEST_SKIP() << "the ffmpeg command line is needed to make record files"

} // namespace k3::archivetest
