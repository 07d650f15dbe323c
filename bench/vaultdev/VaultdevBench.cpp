// Speed of the record storage library against plain file I/O, in one run:
//  (a) a day's record list over 4 disks with a full index, against one plain
//      518 400-byte read per disk;
//  (b) begin/flush/end cycles with 64 cameras open at once, against the same
//      number of plain open/write/close of 256 bytes.
// The player library is a stand-in that answers at once, so (b) measures the
// library's own work (index, journal, catalogue), not H.264 parsing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "IndexFile.h"
#include "Vaultdev.hpp"
#include "WriteFile.h"
#include "common/K3Logger.h"
#include "common/LittleEndian.h"
#include "platform/ProgramFolder.h"

namespace fs = std::filesystem;
using namespace vaultdev;
using Clock = std::chrono::steady_clock;

namespace {

// Answers every call at once with fixed values: handle 1 from OpenFile, 10 from GetFileTime, and
// nothing to do on CloseFile, so no media file is ever opened.
class InstantPlayer : public TPlayerLibrary {
public:
    std::uint32_t OpenFile(const std::string&) override { return 1; }
    std::int32_t GetFileTime(std::uint32_t) override { return 10; }
    void CloseFile(std::uint32_t) override {}
};

// Sorts the wall times of `runs` calls and returns the middle one; for 200 runs that is index 100,
// the 101st fastest. There is no warm-up call, and `runs` must be at least 1 or t[0] is out of
// range.
template <typename F>
double medianMs(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it is given the string's own writable
    // buffer; if no folder can be made the run exits with 1.
    std::string tmpl = (fs::temp_directory_path() / "vaultdev_bench_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path home = tmpl;
    k3::platform::setProgramFolder(home);
    k3::setLogFile(home / "Vaultdev.txt");

    TVaultdevEnvironment env;
    env.home = home;
    env.volumes = std::make_shared<k3::platform::VolumeTable>();
    env.player = std::make_shared<InstantPlayer>();
    env.startCleaner = false;
    const std::string letters = "DEFG";
    // Each letter gets its own folder under the temporary home, bound as that letter's volume, so
    // all four disks are folders on one file system.
    for (char l : letters) {
        fs::create_directories(home / (std::string("disk") + l));
        env.volumes->bind(l, home / (std::string("disk") + l));
    }
    const k3::TDateTime day = 45322;   // 2024-01-31
    // Built only after env is complete; it is held by a unique_ptr so that it can be destroyed
    // before the home folder is removed.
    auto v = std::make_unique<TVaultdev>(0, letters, env);

    // (a) full indexes: a file starts in every second of the day on every disk.
    auto image = makeIndexImage();
    // For every slot j, writes the byte 2 at offset 64 + j and a little-endian 16-bit 1 at 64 +
    // 86400 + 2 * j; the same image is then written to each of the four disks.
    for (std::uint32_t j = 0; j < idx::kSlots; ++j) {
        image[64 + j] = 2;
        k3::storeLE<std::uint16_t>(&image[64 + 86400 + 2 * j], 1);
    }
    std::vector<fs::path> files;
    for (char l : letters) {
        fs::path dir = v->archiveRoot(l) / "\xE2\x80\xA2Server1_240131" / "Cam1";
        fs::create_directories(dir);
        files.push_back(dir / "Video.idx");
        std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // 4 * 86400 = 345600 items, room for one record per second of the day on each disk.
    const int maxCount = 4 * 86400;
    std::vector<TRecordItem> items(maxCount);
    int got = 0;
    // got keeps the count returned by the last of the 200 calls, which is the one printed.
    const double listMs = medianMs(200, [&] { got = v->GetRecordList("Server1", "Cam1", items.data(), maxCount, day); });
    std::vector<std::uint8_t> buf(idx::kArraysSize);
    // Baseline: each file is opened, buf.size() bytes are read from offset 64 (the region filled
    // above) and the file is closed; a short read aborts the run.
    const double plainMs = medianMs(200, [&] {
        for (const auto& f : files) {
            int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (::pread(fd, buf.data(), buf.size(), 64) != static_cast<ssize_t>(buf.size())) std::abort();
            ::close(fd);
        }
    });
    std::printf("(a) GetRecordList, 4 disks x 86400 records: %.3f ms (%d records)\n", listMs, got);
    std::printf("    plain 518400-byte read per disk:         %.3f ms\n", plainMs);
    std::printf("    ratio %.2fx (target: under 2 ms and within 2x)\n\n", listMs / plainMs);

    // (b) 64 cameras recording at once.
    constexpr int kCameras = 64, kRounds = 20;
    // Each round replaces all 64 writers, so every camera's file is open at the same time until
    // the Flush and Close loops run.
    std::vector<std::unique_ptr<TWriteFile>> open(kCameras);
    std::vector<std::string> paths(kCameras);
    const std::string block(256, 'v');
    auto t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (int c = 0; c < kCameras; ++c) {
            // PrepareFileName returns the writer and fills paths[c]; the 256 bytes are then
            // written to that path with plain I/O before the library flushes and closes it.
            open[c] = v->PrepareFileName(k3::now(), "Cam" + std::to_string(c), 2, "Server1", paths[c], 256, 1 << 20);
            if (!open[c]) std::abort();
            int fd = ::open(paths[c].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (::write(fd, block.data(), block.size()) != 256) std::abort();
            ::close(fd);
        }
        for (auto& f : open) f->Flush();
        for (auto& f : open) f->Close();
    }
    // Covers 20 rounds of 64 cameras, i.e. 1280 cycles, including the plain writes inside them;
    // libPerSec is 1280 divided by this time.
    const double cycleSec = std::chrono::duration<double>(Clock::now() - t0).count();
    const double libPerSec = kCameras * kRounds / cycleSec;

    fs::path plainDir = home / "plain";
    fs::create_directories(plainDir);
    t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (int c = 0; c < kCameras; ++c) {
            // The same 64 names are truncated and rewritten in every round.
            const fs::path p = plainDir / ("f" + std::to_string(c));
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (::write(fd, block.data(), block.size()) != 256) std::abort();
            ::close(fd);
        }
    const double plainSec = std::chrono::duration<double>(Clock::now() - t0).count();
    const double plainPerSec = kCameras * kRounds / plainSec;
    std::printf("(b) begin + 256-byte write + flush + end, 64 cameras: %.0f cycles/s\n", libPerSec);
    std::printf("    plain open/write/close of 256 bytes:              %.0f per s\n", plainPerSec);
    // Prints how many times faster plain I/O is: for example 20000 plain per s against 2000 cycles
    // per s prints 10.0x.
    std::printf("    ratio %.1fx slower (the library syncs the journal entry and the closed slot)\n", plainPerSec / libPerSec);

    // The library is destroyed before its folders are deleted; errors from remove_all are
    // collected in ec and ignored.
    v.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
