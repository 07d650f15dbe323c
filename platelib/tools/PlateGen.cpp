// k3plategen: writes the plate test set into a folder, one sub-folder per
// passage (frame_00.png …, truth.txt). The same arguments always give the
// same pictures.
//
//   k3plategen OUT [--count N] [--seed S] [--plate-free-every K]
#include "PlateScene.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// 2 marks a usage error, apart from the 1 given when writing fails.
int usage() {
    std::fprintf(stderr, "usage: k3plategen OUT [--count N] [--seed S] [--plate-free-every K]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace k3::plate::testset;
    std::string out;
    SetOptions set;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value and parses it in base 10; it fails when there is no
        // next argument or when any character is left over, so "12x" is refused.
        auto value = [&](long& v) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            v = std::strtol(argv[++i], &end, 10);
            return end && *end == 0;
        };
        long v = 0;
        // A flag whose value fails its check falls through to the last branch and prints the
        // usage. Only the first argument not starting with '-' becomes OUT; a second one also
        // prints the usage.
        if (a == "--count" && value(v) && v > 0 && v <= 100000)
            set.count = int(v);
        else if (a == "--seed" && value(v) && v >= 0)
            set.baseSeed = static_cast<std::uint32_t>(v);
        else if (a == "--plate-free-every" && value(v) && v >= 0)
            set.plateFreeEvery = int(v);
        else if (!a.empty() && a[0] != '-' && out.empty())
            out = a;
        else
            return usage();
    }
    if (out.empty()) return usage();
    try {
        for (int i = 0; i < set.count; ++i) {
            // Passage i uses seed baseSeed + i, so any single passage can be made again from its
            // seed and index alone.
            const Passage p = generatePassage(set.baseSeed + static_cast<std::uint32_t>(i), standardOptions(i, set));
            char name[32];
            std::snprintf(name, sizeof name, "passage_%03d", i);
            if (!writePassage(p, std::filesystem::path(out) / name)) {
                std::fprintf(stderr, "k3plategen: cannot write %s/%s\n", out.c_str(), name);
                return 1;
            }
            // Prints one line per passage, the plate text or "-" for a plate-free one.
            std::printf("%s %s\n", name, p.plate ? p.text.c_str() : "-");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "k3plategen: %s\n", e.what());
        return 1;
    }
    return 0;
}
