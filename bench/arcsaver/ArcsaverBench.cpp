// Backup throughput, in one run on one disk: the record files of a
// two-disk archive (2 GiB by default: 64 files of 32 MiB, two servers, four
// cameras) are
//  (a) copied by `cp` into a folder and made durable with `sync` - the
//      baseline, with the same durability as the backup's own copy, against
//  (b) backed up by the backup program's copy (search, target names, the
//      reserve check before every file, temporary name, fsync, rename).
// Both read the same files from the page cache. Each is run twice, in
// alternating order; the better run of each counts. Prints MiB/s of both
// and the ratio backup / cp (goal: at least 0.9).
//
//   arcsaver_bench [--mib N] [--dir DIR]   (DIR on the disk to measure; default the temporary folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "arcsaver/MyBackup.h"
#include "arcsaver/MySearch.h"
#include "platform/Volumes.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace k3;
using namespace k3::arcsaver;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void writeFile(const fs::path& file, std::size_t bytes, std::mt19937_64& rng)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);   // 1 MiB
    for (std::size_t done = 0; done < bytes; done += block.size() * 8) {
        for (auto& w : block) w = rng();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(bytes - done, block.size() * 8)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t totalMiB = 2048;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--mib") totalMiB = std::stoul(argv[++i]);
        else if (std::string(argv[i]) == "--dir") base = argv[++i];
    }
    const fs::path root = base / ("k3arcsaver-bench-" + std::to_string(::getpid()));
    const fs::path diskC = root / "C", diskD = root / "D", target = root / "E";
    const std::size_t fileMiB = 32;
    const std::size_t files = std::max<std::size_t>(1, totalMiB / fileMiB);
    std::printf("arcsaver_bench: %zu files of %zu MiB in %s\n", files, fileMiB, root.c_str());

    std::mt19937_64 rng(42);
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path disk = i % 2 ? diskD : diskC;
        const std::string server = i % 4 < 2 ? "Yard" : "Gate";
        const std::string cam = "cam" + std::to_string(i % 4);
        char name[32];
        std::snprintf(name, sizeof name, "%02zu%02zu%02zu1a.264", 8 + i / 3600, i / 60 % 60, i % 60);
        const fs::path file = disk / "_RecordVideo_" / ("\xE2\x80\xA2" + server + "_240131") / cam / name;
        writeFile(file, fileMiB << 20, rng);
        sources.push_back(file.string());
    }
    ::sync();

    platform::VolumeTable volumes;
    volumes.bind('C', diskC);
    volumes.bind('D', diskD);
    fs::create_directories(target);
    volumes.bind('E', target);
    My_Controls controls(volumes);
    DateParts day;
    day.year = 2024;
    day.month = 1;
    day.day = 31;
    const TDateTime from = encodeDateTime(day);

    auto runCp = [&] {
        const fs::path out = target / "cp";
        fs::remove_all(out);
        fs::create_directories(out);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // Distinct names, as the backup gives them.
            const fs::path dir = out / std::to_string(i);
            fs::create_directories(dir);
        }
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const std::string one = "cp '" + sources[i] + "' '" + (out / std::to_string(i)).string() + "/'";
            if (std::system(one.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
        }
        ::sync();
        const auto t1 = Clock::now();
        fs::remove_all(out);
        ::sync();
        return seconds(t0, t1);
    };
    auto runBackup = [&] {
        fs::remove_all(target / "_KorvanBackup_");
        ::sync();
        const auto t0 = Clock::now();
        const SearchResult r = My_Search::Run(controls, "CD", from, from + 86399.0 / 86400);
        My_Backup::Options o;
        o.targetRoot = target;
        o.freeSpace = [&] { return volumes.freeBytes('E'); };
        My_Backup bk(o, My_Backup::PlanNormal(r.Cameras_Names, r.ARCHIVE_INFO, target));
        bk.run();
        const auto t1 = Clock::now();
        if (bk.Copied() != static_cast<int>(sources.size()))
            std::fprintf(stderr, "backup copied %d of %zu\n", bk.Copied(), sources.size());
        fs::remove_all(target / "_KorvanBackup_");
        ::sync();
        return seconds(t0, t1);
    };

    double cp = 1e9, backup = 1e9;
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            cp = std::min(cp, runCp());
            backup = std::min(backup, runBackup());
        } else {
            backup = std::min(backup, runBackup());
            cp = std::min(cp, runCp());
        }
    }
    const double mib = static_cast<double>(files * fileMiB);
    std::printf("cp + sync : %7.2f s  %8.1f MiB/s\n", cp, mib / cp);
    std::printf("backup    : %7.2f s  %8.1f MiB/s\n", backup, mib / backup);
    std::printf("ratio backup/cp throughput: %.2f (goal >= 0.90)\n", cp / backup);
    fs::remove_all(root);
    return 0;
}
