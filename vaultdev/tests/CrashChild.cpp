// A recording host that gets killed: begins one record file per camera
// through the library's C interface, then writes H.264 access units (each
// after a timing SEI) in real time until it is killed. Prints "recording"
// once every file has begun and its first unit is on disk.
//
//   vaultdev_crash_child <clip.264> <cameras>      (station home from KORVAN3_HOME)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Vaultdev.h"
#include "common/DateTime.h"
#include "common/TimingSei.h"

namespace {

// The clip's access units: a new unit starts at an SPS, or at a slice after a slice.
std::vector<std::vector<std::uint8_t>> accessUnits(const std::vector<std::uint8_t>& clip) {
    std::vector<std::vector<std::uint8_t>> units;
    bool haveSlice = false;
    k3::sei::forEachNal(clip, [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        const bool slice = type == 1 || type == 5;
        if (units.empty() || type == 7 || (slice && haveSlice)) {
            units.emplace_back();
            haveSlice = false;
        }
        static const std::uint8_t start[4] = {0, 0, 0, 1};
        units.back().insert(units.back().end(), start, start + 4);
        units.back().insert(units.back().end(), nal.begin(), nal.end());
        haveSlice = haveSlice || slice;
    });
    return units;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto units = accessUnits(clip);
    const int cameras = std::atoi(argv[2]);
    if (units.empty() || cameras <= 0) return 2;

    const std::uint32_t vault = CreateVaultdev(0, "C");
    if (!vault) return 3;
    struct Cam { std::ofstream out; std::uint32_t handle = 0; };
    std::vector<Cam> cams(static_cast<std::size_t>(cameras));
    for (int c = 0; c < cameras; ++c) {
        char path[256];
        const std::string name = "Cam" + std::to_string(c + 1);
        if (!BeginRecordFile(vault, k3::now(), name.c_str(), 2, "Server1", path, sizeof path, 1 << 20, &cams[c].handle))
            return 4;
        cams[c].out.open(path, std::ios::binary);
    }
    std::size_t next = 0;
    for (long frame = 0;; ++frame) {
        for (Cam& cam : cams) {
            std::vector<std::uint8_t> bytes;
            k3::sei::appendTimingSei(bytes, nowMs());
            bytes.insert(bytes.end(), units[next].begin(), units[next].end());
            cam.out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            cam.out.flush();
        }
        next = (next + 1) % units.size();
        if (frame == 0) std::printf("recording\n"), std::fflush(stdout);
        // Half of the cameras bring their index up to date now and then, as IP cameras do.
        if (frame % 25 == 24)
            for (std::size_t c = 0; c < cams.size(); c += 2) FlushWriteFile(cams[c].handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}
