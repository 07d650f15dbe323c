// Accuracy and speed of the plate reader on the generated plate test set,
// against plain Tesseract on the same plate crops in the same run.
//
//   platelib_accuracy_bench [--count N] [--seed S] [--second-seed S2] [--verbose]
//
// Two sets are measured one after the other, from seeds S (5000) and S2
// (20000; 0 leaves the second set out), and a table is printed for each.
// Passages go through libplatelib.so frame by frame (40 ms apart, then empty
// time until the passage ends), once without templates and once with the
// template "aa8888aa" on the passages of that layout. Frames are also read
// one by one through the same pipeline to count exact frame readings. The
// baseline hands the plate's true bounding box (plus 3 pixels) of every frame
// to Tesseract as it comes (LSTM model, one line, no character list, no
// preparation) and keeps the letters and digits of its answer.
#include "CharacterSets.h"
#include "OcrEngine.h"
#include "PlateLocator.h"
#include "PlateReader.h"
#include "PlateScene.h"
#include "platelib.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace k3::plate;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock time, and the processor time of the process (which the other
// programs of a busy machine hardly change), in milliseconds.
struct Stamp {
    Clock::time_point wall = Clock::now();
    double cpu = processCpuMs();
    static double processCpuMs() {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
};

struct Tally {
    int n = 0, hits = 0;
    void add(bool hit) {
        ++n;
        hits += hit;
    }
    double percent() const { return n ? 100.0 * hits / n : 0.0; }
};

struct Timing {
    double wall = 0, cpu = 0;
    int n = 0;
    void add(const Stamp& since) {
        wall += std::chrono::duration<double, std::milli>(Clock::now() - since.wall).count();
        cpu += Stamp::processCpuMs() - since.cpu;
        ++n;
    }
    double mean() const { return n ? wall / n : 0.0; }
    double meanCpu() const { return n ? cpu / n : 0.0; }
};

struct PassageRun {
    Tally exact;          // passages with a plate reported exactly
    int falseReports = 0; // reports on plate-free passages
    int plateFree = 0;
    Timing plateFrame, emptyFrame;
};

// One passage through ACM_process_file; returns the reported texts.
std::vector<std::string> runPassage(const testset::Passage& p, int& clockMs, Timing& plateFrame, Timing& emptyFrame,
                                    bool verbose) {
    std::vector<std::string> reports;
    std::vector<unsigned char> best(testset::kFrameWidth * testset::kFrameHeight);
    int rect[4], direction = 0, angle = 0, readings = 0, scale = 0;
    char text[PLATELIB_TEXT_SIZE] = {}, layout[PLATELIB_TEXT_SIZE] = {}, name[PLATELIB_TEMPLATE_NAME_SIZE] = {};
    auto call = [&](const unsigned char* frame) {
        const int r = ACM_process_file(0, &clockMs, frame, testset::kFrameWidth, testset::kFrameHeight, 0, 0,
                                       best.data(), rect, &direction, &angle, &readings, &scale, text, layout, name);
        if (r == 1) {
            reports.emplace_back(text);
            if (verbose)
                std::printf("    report %s layout %s dir %d readings %d angle %d scale %d template \"%s\"\n", text,
                            layout, direction, readings, angle, scale, name);
        }
    };
    for (const cv::Mat& frame : p.frames) {
        const Stamp t0;
        call(frame.data);
        (p.plate ? plateFrame : emptyFrame).add(t0);
        clockMs += testset::kFrameIntervalMs;
    }
    // Time runs on without frames until any passage has ended.
    for (int waited = 0; waited <= 2100; waited += testset::kFrameIntervalMs) {
        call(nullptr);
        clockMs += testset::kFrameIntervalMs;
    }
    return reports;
}

std::string lettersAndDigits(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
        if (isOcrCharacter(c)) out.push_back(c);
    }
    return out;
}

// The whole measurement on the set of `count` passages from `seed`.
bool measureSet(int count, std::uint32_t seed, bool verbose) {
    std::printf("generating %d passages from seed %u ...\n", count, seed);
    const testset::SetOptions set{count, seed, 10};
    std::vector<testset::Passage> passages;
    for (int i = 0; i < count; ++i)
        passages.push_back(testset::generatePassage(seed + static_cast<std::uint32_t>(i), testset::standardOptions(i, set)));

    // Frame by frame through the pipeline, and the baseline on the same crops.
    std::string note;
    auto engine = OcrEngine::create("eng", kOcrCharacters, "", &note);
    tesseract::TessBaseAPI plain;
    if (!engine || plain.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        std::fprintf(stderr, "no Tesseract model: %s\n", note.c_str());
        return false;
    }
    plain.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    Tally framesOurs, framesPlain, passagesPlain;
    Timing plainTime;
    for (const testset::Passage& p : passages) {
        if (!p.plate) continue;
        std::map<std::string, int> plainVotes;
        if (verbose) std::printf("passage %u %s (%s, direction %d, angle %.1f)\n", p.seed, p.text.c_str(), p.layout.c_str(), p.direction, p.angleDeg);
        for (std::size_t f = 0; f < p.frames.size(); ++f) {
            const cv::Mat& frame = p.frames[f];
            const LocatedPlate located = LocatePlate(frame, 0, 0, kPrepareTopHat);
            std::string ours;
            if (located.score > 0) ours = RecognizePlate(frame, located.rect, engine.get(), {}).reading.text;
            framesOurs.add(ours == p.text);

            const cv::Rect box = cv::Rect(p.plateBoxes[f].x - 3, p.plateBoxes[f].y - 3, p.plateBoxes[f].width + 6,
                                          p.plateBoxes[f].height + 6) &
                                 cv::Rect(0, 0, frame.cols, frame.rows);
            const cv::Mat crop = frame(box).clone();
            const Stamp t0;
            plain.SetImage(crop.data, crop.cols, crop.rows, 1, static_cast<int>(crop.step));
            plain.SetSourceResolution(300);
            std::unique_ptr<char[]> answer(plain.GetUTF8Text());
            plainTime.add(t0);
            const std::string plainText = lettersAndDigits(answer.get());
            framesPlain.add(plainText == p.text);
            ++plainVotes[plainText];
            if (verbose)
                std::printf("  frame %2zu  ours %-10s plain %-10s  located %d,%d-%d,%d  true %d,%d %dx%d\n", f,
                            ours.c_str(), plainText.c_str(), located.rect.left, located.rect.top, located.rect.right,
                            located.rect.bottom, p.plateBoxes[f].x, p.plateBoxes[f].y, p.plateBoxes[f].width,
                            p.plateBoxes[f].height);
        }
        // The baseline's passage answer: its most frequent frame answer.
        const auto top = std::max_element(plainVotes.begin(), plainVotes.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
        passagesPlain.add(top != plainVotes.end() && top->first == p.text);
    }
    plain.End();

    // Passages through the library: without templates over every passage,
    // with the "aa8888aa" template over the passages of that layout.
    auto run = [&](bool withTemplate) {
        PassageRun r;
        TPlateTemplate tpl{};
        const char* layout = "aa8888aa";
        for (int k = 0; k < 8; ++k) tpl.elements[k] = {static_cast<uint8_t>(layout[k]), {0, 0, 0}, 28 * k, 0, 24, 40};
        std::memcpy(tpl.name, "UA", 3);
        ACM_start(0, "", withTemplate ? &tpl : nullptr, withTemplate ? 1 : 0);
        int clockMs = 1000;
        for (const testset::Passage& p : passages) {
            if (withTemplate && (!p.plate || p.layout != "aa8888aa")) continue;
            if (verbose) std::printf("%s passage %u %s\n", withTemplate ? "template" : "free", p.seed, p.plate ? p.text.c_str() : "-");
            const auto reports = runPassage(p, clockMs, r.plateFrame, r.emptyFrame, verbose);
            if (p.plate) {
                r.exact.add(reports.size() == 1 && reports[0] == p.text);
            } else {
                ++r.plateFree;
                r.falseReports += static_cast<int>(reports.size());
            }
        }
        ACM_stop(0);
        return r;
    };
    const PassageRun free = run(false);
    const PassageRun templated = run(true);

    // Plate-free frames of an empty road, for the time of a frame with no plate.
    Timing emptyRoad;
    {
        ACM_start(0, "", nullptr, 0);
        int clockMs = 0, dummy[4], d = 0;
        for (int i = 0; i < 200; ++i) {
            const cv::Mat road = testset::emptyRoad(static_cast<std::uint32_t>(i % 20));
            const Stamp t0;
            ACM_process_file(0, &clockMs, road.data, road.cols, road.rows, 0, 0, nullptr, dummy, &d, &d, &d, &d,
                             nullptr, nullptr, nullptr);
            emptyRoad.add(t0);
            clockMs += 40;
        }
        ACM_stop(0);
    }

    std::printf("\nplate test set from seed %u: %d passages (%d plate-free), %d plate frames, %dx%d\n", seed, count,
                free.plateFree, framesOurs.n, testset::kFrameWidth, testset::kFrameHeight);
    std::printf("%-44s %10s %10s %8s\n", "", "platelib", "plain OCR", "ratio");
    std::printf("%-44s %9.1f%% %9.1f%% %8.2f   (target >= 95%%)\n", "passages exact, template aa8888aa",
                templated.exact.percent(), passagesPlain.percent(),
                passagesPlain.percent() > 0 ? templated.exact.percent() / passagesPlain.percent() : 0.0);
    std::printf("%-44s %9.1f%% %9.1f%% %8.2f   (target >= 90%%)\n", "passages exact, no template", free.exact.percent(),
                passagesPlain.percent(), passagesPlain.percent() > 0 ? free.exact.percent() / passagesPlain.percent() : 0.0);
    std::printf("%-44s %9.1f%% %9.1f%% %8.2f   (target >= 80%%)\n", "frames read exactly", framesOurs.percent(),
                framesPlain.percent(), framesPlain.percent() > 0 ? framesOurs.percent() / framesPlain.percent() : 0.0);
    std::printf("%-44s %10d %10s %8s   (target 0)\n", "reports on plate-free passages", free.falseReports, "-", "-");
    // Times as wall clock and as processor time: a target counts as met
    // when either meets it, as other programs on a shared machine lengthen
    // the wall clock of one phase and not of another.
    const auto timeRow = [](const char* what, const Timing& ours, const Timing* plain, double limit, bool plus) {
        const double wallLimit = plus ? plain->mean() + limit : limit, cpuLimit = plus ? plain->meanCpu() + limit : limit;
        const bool met = ours.mean() <= wallLimit || ours.meanCpu() <= cpuLimit;
        if (plain)
            std::printf("%-44s %8.2fms %8.2fms %8.2f   (target <= plain + %.0f ms: %s)\n%-44s %8.2fms %8.2fms %8.2f\n",
                        what, ours.mean(), plain->mean(), plain->mean() > 0 ? ours.mean() / plain->mean() : 0.0, limit,
                        met ? "met" : "missed", "  processor time", ours.meanCpu(), plain->meanCpu(),
                        plain->meanCpu() > 0 ? ours.meanCpu() / plain->meanCpu() : 0.0);
        else
            std::printf("%-44s %8.2fms %10s %8s   (target <= %.0f ms: %s)\n%-44s %8.2fms\n", what, ours.mean(), "-",
                        "-", limit, met ? "met" : "missed", "  processor time", ours.meanCpu());
    };
    timeRow("time per frame with a plate", free.plateFrame, &plainTime, 15, true);
    timeRow("time per frame, plate-free passages", free.emptyFrame, nullptr, 10, false);
    timeRow("time per frame, empty road", emptyRoad, nullptr, 10, false);
    std::printf("(plain OCR passages: its most frequent frame answer; time ratio: platelib frame / plain OCR crop;\n"
                " OMP_THREAD_LIMIT %s)\n", std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "unset");
        return true;
}

} // namespace

int main(int argc, char** argv) {
    int count = 100;
    std::uint32_t seed = 5000, secondSeed = 20000;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--second-seed") && i + 1 < argc)
            secondSeed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else {
            std::fprintf(stderr, "usage: platelib_accuracy_bench [--count N] [--seed S] [--second-seed S2] [--verbose]\n");
            return 2;
        }
    }

    // The second set, from other seeds, shows whether a gain on the first
    // holds on plates it was not measured on.
    if (!measureSet(count, seed, verbose)) return 1;
    if (secondSeed != 0 && secondSeed != seed && !measureSet(count, secondSeed, verbose)) return 1;
    return 0;
}
