// The programs an operator runs: the test-set generator gives the same
// pictures for the same seeds, and the command-line reader reports the
// plates of a folder of pictures and of a recorded .264 file.
#include "PlateScene.h"

#include "H264Encoder.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace k3::plate;

namespace {

// The status stays -1 when the shell could not be started or the program did not exit normally;
// out collects its standard output and error together.
struct ProgramRun {
    int status = -1;
    std::string out;
};

// Runs the command through the shell with stderr sent into the same pipe, reads the pipe to its
// end, then takes the exit code from pclose; a program ended by a signal gives -1.
ProgramRun run(const std::string& command) {
    ProgramRun r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Single quotes keep folder names with spaces as one shell argument.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A passage with a fixed layout, direction, character height of 22 and 12 frames, so the reader
// has a known plate to find; the rest comes from the seed and the generator's defaults.
testset::Passage passage(std::uint32_t seed, const std::string& text, int direction) {
    testset::PassageOptions o;
    o.text = text;
    o.layout = "aa 8888 aa";
    o.direction = direction;
    o.charHeight = 22;
    o.frames = 12;
    return testset::generatePassage(seed, o);
}

} // namespace

// Two runs with the same seed must write the same bytes. With --plate-free-every 2, index 1 gives
// 1 % 2 == 2 - 1, so passage_001 has no plate and its truth reads "plate -".
TEST(PlateTools, TheGeneratorWritesTheSameSetForTheSameSeed) {
    k3::testing::TempDir dir("plategen");
    const std::string gen = K3_PLATEGEN;
    ASSERT_EQ(run(gen + " " + quoted(dir / "a") + " --count 2 --seed 77 --plate-free-every 2").status, 0);
    ASSERT_EQ(run(gen + " " + quoted(dir / "b") + " --count 2 --seed 77 --plate-free-every 2").status, 0);
    for (const char* passage : {"passage_000", "passage_001"}) {
        for (const char* file : {"frame_00.png", "frame_11.png", "truth.txt"})
            EXPECT_EQ(readFile(dir / "a" / passage / file), readFile(dir / "b" / passage / file)) << passage << file;
    }
    const std::string truth = readFile(dir / "a" / "passage_000" / "truth.txt");
    // Passage 0 is seed 77 + 0 with the set's options for index 0, so generating it here must give
    // the same truth text the program wrote.
    const testset::Passage first = testset::generatePassage(77, {});
    EXPECT_EQ(truth, testset::truthText(first));
    EXPECT_NE(truth.find("plate " + first.text + "\n"), std::string::npos);
    EXPECT_NE(readFile(dir / "a" / "passage_001" / "truth.txt").find("plate -\n"), std::string::npos);
    const cv::Mat frame = cv::imread((dir / "a" / "passage_000" / "frame_00.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(frame.cols, testset::kFrameWidth);
    EXPECT_EQ(frame.channels(), 1);
    // Without an output folder the program prints its usage and exits with 2.
    EXPECT_NE(run(gen).status, 0);   // no output folder: usage
}

TEST(PlateTools, TheReaderReportsThePlatesOfAFolderAndOfARecording) {
    k3::testing::TempDir dir("platescan");
    const std::string scan = K3_PLATESCAN;
    ASSERT_TRUE(testset::writePassage(passage(81, "AB1234CE", 1), dir / "pictures"));
    // The template's name UA must show up in the report as "template UA".
    const ProgramRun folder = run(scan + " --template aa8888aa:UA --best " + quoted(dir / "best") + " " + quoted(dir / "pictures"));
    EXPECT_EQ(folder.status, 0) << folder.out;
    EXPECT_NE(folder.out.find(": AB1234CE layout aa8888aa direction 1"), std::string::npos) << folder.out;
    EXPECT_NE(folder.out.find("template UA"), std::string::npos) << folder.out;
    EXPECT_NE(folder.out.find("1 plate reported"), std::string::npos) << folder.out;
    int bestFiles = 0;
    // Each report saves one best frame, so one passage gives exactly one .png.
    for (const auto& e : fs::directory_iterator(dir / "best")) bestFiles += e.path().extension() == ".png";
    EXPECT_EQ(bestFiles, 1);

    // A recording as the station writes it: a timing SEI before every unit,
    // one vehicle going up the frame, one coming down.
    k3::boards::H264Encoder encoder;
    // 25 frames a second, matching the clock's 40 ms step below.
    ASSERT_TRUE(encoder.open(testset::kFrameWidth, testset::kFrameHeight, 25));
    std::ofstream out(dir / "cam.264", std::ios::binary);
    std::int64_t clock = 1'700'000'000'000;
    bool first = true;
    const cv::Mat road = testset::emptyRoad(83);
    for (const testset::Passage& p : {passage(82, "KT9545BA", -1), passage(83, "EH5915MK", 1)}) {
        std::vector<cv::Mat> frames = p.frames;
        // 25 road frames are one second at 25 fps, so each passage has ended before the next
        // vehicle appears.
        frames.insert(frames.end(), 25, road);   // a second for the passage to end
        for (const cv::Mat& f : frames) {
            AVFrame* in = encoder.input();
            // The luma rows are copied one by one because the encoder's linesize may be wider than
            // the picture; both chroma planes, half size each way, are filled with 128 so the
            // frames stay grey.
            for (int y = 0; y < f.rows; ++y) std::memcpy(in->data[0] + y * in->linesize[0], f.ptr(y), f.cols);
            for (int y = 0; y < f.rows / 2; ++y) {
                std::memset(in->data[1] + y * in->linesize[1], 128, f.cols / 2);
                std::memset(in->data[2] + y * in->linesize[2], 128, f.cols / 2);
            }
            bool key = false;
            const auto packet = encoder.encode(first, clock, key);
            out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
            first = false;
            clock += 40;
        }
    }
    out.close();
    // No templates this time; the vehicle going up must be reported before the one coming down.
    const ProgramRun recording = run(scan + " " + quoted(dir / "cam.264"));
    EXPECT_EQ(recording.status, 0) << recording.out;
    const auto up = recording.out.find(": KT9545BA layout aa8888aa direction -1");
    const auto down = recording.out.find(": EH5915MK layout aa8888aa direction 1");
    EXPECT_NE(up, std::string::npos) << recording.out;
    EXPECT_NE(down, std::string::npos) << recording.out;
    EXPECT_LT(up, down);
    EXPECT_NE(recording.out.find("2 plates reported"), std::string::npos) << recording.out;

    // A missing input makes main fail with 1; "a9:TOOLONG" has a '9' in its layout and a
    // seven-letter name, so option parsing stops with 2.
    EXPECT_EQ(run(scan + " " + quoted(dir / "missing")).status, 1);
    EXPECT_EQ(run(scan + " --template a9:TOOLONG " + quoted(dir / "pictures")).status, 2);
}
