// Shared pieces of the library's tests: a temporary station home with record
// disks bound to temporary directories, a disk probe whose free space the
// test sets (full disks cannot be made here), a stand-in player library, and a
// settable clock.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "PlayerLibrary.h"
#include "Vaultdev.hpp"
#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "testsupport/TempDir.h"

namespace vdtest {

namespace fs = std::filesystem;
using k3::platform::DriveType;

constexpr std::uint64_t GiB = 1ull << 30;
constexpr std::uint64_t MiB = 1ull << 20;

using TempDir = k3::testing::TempDir;

class FakeProbe : public k3::platform::DiskProbe {
public:
    std::optional<std::uint64_t> freeBytes(const fs::path& dir) const override {
        std::lock_guard g(m);
        if (freeFn) return freeFn(dir);
        auto it = free.find(dir);
        return it == free.end() ? std::optional<std::uint64_t>(100 * GiB) : it->second;
    }
    std::optional<std::uint64_t> totalBytes(const fs::path&) const override { return 1000 * GiB; }
    DriveType driveType(const fs::path& dir) const override {
        std::lock_guard g(m);
        auto it = type.find(dir);
        return it == type.end() ? DriveType::Fixed : it->second;
    }
    void setFree(const fs::path& dir, std::uint64_t bytes) { std::lock_guard g(m); free[dir] = bytes; }
    void setFreeFn(std::function<std::optional<std::uint64_t>(const fs::path&)> f) { std::lock_guard g(m); freeFn = std::move(f); }
    void setType(const fs::path& dir, DriveType t) { std::lock_guard g(m); type[dir] = t; }
    // The directory taken for the one on the root filesystem (none by default),
    // whatever filesystem the test's temporary folder is on.
    bool onRootFilesystem(const fs::path& dir) const override { std::lock_guard g(m); return dir == root; }
    void setRoot(const fs::path& dir) { std::lock_guard g(m); root = dir; }

private:
    mutable std::mutex m;
    std::map<fs::path, std::optional<std::uint64_t>> free;
    std::map<fs::path, DriveType> type;
    std::function<std::optional<std::uint64_t>(const fs::path&)> freeFn;
    fs::path root;
};

// Plays every existing file for `seconds(name)` seconds (default 10); a
// missing file does not open.
class FakePlayer : public vaultdev::TPlayerLibrary {
public:
    std::uint32_t OpenFile(const std::string& path) override {
        std::lock_guard g(m);
        if (!fs::exists(path)) return 0;
        open[++next] = fs::path(path).filename().string();
        return next;
    }
    std::int32_t GetFileTime(std::uint32_t h) override {
        std::lock_guard g(m);
        auto it = durations.find(open[h]);
        return it == durations.end() ? defaultSeconds.load() : it->second;
    }
    void CloseFile(std::uint32_t h) override { std::lock_guard g(m); open.erase(h); }
    void set(const std::string& name, std::int32_t s) { std::lock_guard g(m); durations[name] = s; }

    std::atomic<std::int32_t> defaultSeconds{10};

private:
    std::mutex m;
    std::uint32_t next = 0;
    std::map<std::uint32_t, std::string> open;
    std::map<std::string, std::int32_t> durations;
};

inline k3::TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    k3::DateParts p;
    p.year = y; p.month = mo; p.day = d; p.hour = h; p.minute = mi; p.second = s;
    return k3::encodeDateTime(p);
}

// A station home with record disks; each test makes its own.
class Station {
public:
    explicit Station(const std::string& letters = "C") {
        k3::platform::setProgramFolder(tmp.path());
        k3::setLogFile(tmp.path() / "Vaultdev.txt");
        volumes->clear();
        for (char l : letters) addDisk(l);
        probe->setRoot(diskDir('C'));   // C is the system disk of these stations
    }
    fs::path addDisk(char letter) {
        fs::path dir = tmp.path() / (std::string("disk") + letter);
        fs::create_directories(dir);
        volumes->bind(letter, dir);
        return dir;
    }
    fs::path diskDir(char letter) const { return tmp.path() / (std::string("disk") + letter); }
    vaultdev::TVaultdevEnvironment env(bool cleaner = false) {
        vaultdev::TVaultdevEnvironment e;
        e.home = tmp.path();
        e.volumes = volumes;
        e.player = player;
        e.clock = [this] { return clockNow.load(); };
        e.startCleaner = cleaner;
        return e;
    }
    std::unique_ptr<vaultdev::TVaultdev> make(const std::string& letters = "", bool cleaner = false,
                                              std::int64_t floor = 0) {
        return std::make_unique<vaultdev::TVaultdev>(floor, letters, env(cleaner));
    }
    std::string log() const {
        std::ifstream f(tmp.path() / "Vaultdev.txt");
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    std::string catalogue() const {
        std::ifstream f(tmp.path() / "ArchiveList.ini");
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    TempDir tmp;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<k3::platform::VolumeTable> volumes = std::make_shared<k3::platform::VolumeTable>(probe);
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::atomic<double> clockNow{at(2024, 1, 31, 14, 5, 9)};
};

// Writes a stand-in record file at the path the library returned.
inline void touch(const std::string& path, std::size_t bytes = 16) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

inline std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace vdtest
