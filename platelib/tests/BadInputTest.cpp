// Bad input at the C interface, built with AddressSanitizer: no argument may
// crash the library or make it read or write outside the caller's buffers.
// Every buffer here is allocated at exactly the size the interface asks for,
// so a byte too far is caught.
#include "PlateScene.h"
#include "platelib.h"

#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

// Leaks inside the OCR engine and OpenMP runtime are theirs, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtesseract.so\nleak:libgomp.so\nleak:liblept.so\n"; }

namespace fs = std::filesystem;
using namespace k3::plate;

namespace {

std::size_t strideOf(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t(3); }

// A heap buffer of exactly n bytes.
std::unique_ptr<unsigned char[]> exact(std::size_t n, unsigned char fill = 0) {
    auto p = std::make_unique<unsigned char[]>(n);
    std::memset(p.get(), fill, n);
    return p;
}

// A caller's frame: rows padded to 4 bytes, nothing beyond.
std::unique_ptr<unsigned char[]> frameOf(const cv::Mat& picture, int width) {
    auto p = exact(strideOf(width) * static_cast<std::size_t>(picture.rows));
    for (int y = 0; y < picture.rows; ++y) std::memcpy(p.get() + strideOf(width) * y, picture.ptr(y), width);
    return p;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override { k3::platform::setProgramFolder(home_.path()); }
    void TearDown() override { ACM_stop(1); }
    k3::testing::TempDir home_{"platelib-asan"};
};

} // namespace

TEST_F(BadInput, StartAndStopTakeAnyArguments) {
    // A template list without its end marker within its ten elements and a
    // name of four characters without its terminator, alone on the heap.
    auto record = exact(sizeof(TPlateTemplate));
    auto* t = reinterpret_cast<TPlateTemplate*>(record.get());
    for (int k = 0; k < 10; ++k)
        t->elements[k] = {static_cast<std::uint8_t>(k % 2 ? '8' : 'a'), {1, 2, 3}, 10 * k, 0, 10, 40};
    std::memcpy(t->name, "ABCD", 4);
    const std::function<void()> calls[] = {
        [] { ACM_start(0, nullptr, nullptr, 0); },
        [] { ACM_start(0, nullptr, nullptr, 5); },   // count without records: none
        [] { ACM_start(1, "", nullptr, -3); },
        [&] { ACM_start(0, "/no/such/folder", t, 1); },
        [&] { ACM_start(0, "", t, 1); },              // a second start replaces the engine
        [] { LPR_start(0); },
        [] { ACM_stop(0); },
        [] { ACM_stop(1); },
        [] { ACM_stop(0); },                          // stopped twice
    };
    for (const auto& call : calls) call();
    ACM_start(0, "", t, 1);
    EXPECT_EQ(t->centreX, 50);   // all ten boxes count: centres 5 … 95
    EXPECT_EQ(t->centreY, 20);
}

TEST_F(BadInput, FramesOfAnySizeAndOutputsOfAnyKind) {
    ACM_start(0, "", nullptr, 0);
    int time = 0;
    int rect[4], d, a, r, s;
    char text[PLATELIB_TEXT_SIZE], layout[PLATELIB_TEXT_SIZE], name[PLATELIB_TEMPLATE_NAME_SIZE];
    struct Size {
        int width, height;
    };
    // Real buffers for the sizes a caller can have.
    for (const Size z : {Size{1, 1}, Size{3, 1}, Size{5, 3}, Size{2, 900}, Size{900, 2}, Size{61, 61}, Size{703, 575}}) {
        for (unsigned char fill : {0, 255, 128}) {
            auto frame = exact(strideOf(z.width) * static_cast<std::size_t>(z.height), fill);
            auto best = exact(static_cast<std::size_t>(z.width) * z.height);
            EXPECT_EQ(ACM_process_file(0, &time, frame.get(), z.width, z.height, 1, 0, best.get(), rect, &d, &a, &r, &s,
                                       text, layout, name),
                      0);
            ACM_indicator(frame.get(), z.width, z.height);
            ACM_process_data(frame.get(), z.width, z.height);
            time += 40;
        }
    }
    // Sizes that do not match any buffer: refused before anything is read.
    unsigned char one[4] = {};
    for (const Size z : {Size{0, 0}, Size{-1, 10}, Size{10, -1}, Size{INT_MAX, 1}, Size{1, INT_MAX}, Size{1 << 20, 1 << 20},
                         Size{100000, 3}}) {
        EXPECT_EQ(ACM_process_file(0, &time, one, z.width, z.height, 1, 0, one, rect, &d, &a, &r, &s, text, layout,
                                   name),
                  0);
        ACM_indicator(one, z.width, z.height);
        ACM_process_data(one, z.width, z.height);
    }
    // Missing pointers.
    EXPECT_EQ(ACM_process_file(0, nullptr, one, 1, 1, 0, 0, one, rect, &d, &a, &r, &s, text, layout, name), 0);
    EXPECT_EQ(ACM_process_file(0, &time, nullptr, 704, 576, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    ACM_indicator(nullptr, 704, 576);
    ACM_process_data(nullptr, 704, 576);
}

TEST_F(BadInput, AReportFitsExactlySizedOutputs) {
    // A plate read with outputs of exactly the documented sizes, on frames
    // whose rows are padded (702 wide: 704 bytes a row).
    const int width = 702, height = testset::kFrameHeight;
    auto t = exact(sizeof(TPlateTemplate));
    auto* tpl = reinterpret_cast<TPlateTemplate*>(t.get());
    for (int k = 0; k < 8; ++k) tpl->elements[k] = {static_cast<std::uint8_t>("aa8888aa"[k]), {0, 0, 0}, 28 * k, 0, 24, 40};
    std::memcpy(tpl->name, "LONG", 4);
    ACM_start(0, "", tpl, 1);
    testset::PassageOptions o;
    o.text = "AB1234CE";
    o.layout = "aa 8888 aa";
    o.charHeight = 22;
    o.frames = 8;
    o.effects = false;
    const testset::Passage p = testset::generatePassage(91, o);
    auto best = exact(static_cast<std::size_t>(width) * height);
    auto rect = std::make_unique<int[]>(4);
    auto text = std::make_unique<char[]>(PLATELIB_TEXT_SIZE);
    auto layout = std::make_unique<char[]>(PLATELIB_TEXT_SIZE);
    auto name = std::make_unique<char[]>(PLATELIB_TEMPLATE_NAME_SIZE);
    int time = INT_MAX - 200, d = 0, a = 0, r = 0, s = 0, reports = 0;   // the clock wraps on the way
    for (const cv::Mat& f : p.frames) {
        auto frame = frameOf(f, width);
        reports += ACM_process_file(0, &time, frame.get(), width, height, 0, 0, best.get(), rect.get(), &d, &a, &r, &s,
                                    text.get(), layout.get(), name.get());
        time += 40;   // wraps, as an int clock of a long-running host would
    }
    for (int i = 0; i < 60 && reports == 0; ++i, time += 40)
        reports += ACM_process_file(0, &time, nullptr, width, height, 0, 0, best.get(), rect.get(), &d, &a, &r, &s,
                                    text.get(), layout.get(), name.get());
    EXPECT_EQ(reports, 1);
    EXPECT_STREQ(text.get(), "AB1234CE");
    EXPECT_STREQ(name.get(), "LONG");
}

TEST_F(BadInput, DiagnosticFilesThatAreNotThere) {
    ACM_start(0, "", nullptr, 0);
    const fs::path notPicture = home_ / "notes.png";
    std::ofstream(notPicture) << "not a picture";
    const fs::path tiny = home_ / "tiny.png";
    ASSERT_TRUE(cv::imwrite(tiny.string(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(200))));
    const fs::path plate = home_ / "plate.png";
    testset::PassageOptions o;
    o.frames = 1;
    o.effects = false;
    ASSERT_TRUE(cv::imwrite(plate.string(), testset::generatePassage(92, o).frames[0]));

    for (const fs::path& source : {fs::path("/no/such.png"), home_.path(), notPicture, tiny}) {
        EXPECT_EQ(ACM_process_image(source.c_str()), 0.0) << source;
        EXPECT_EQ(ACM_get_image(source.c_str(), (home_ / "out.png").c_str(), 0, 1), -1) << source;
    }
    EXPECT_EQ(ACM_process_image(nullptr), 0.0);
    EXPECT_EQ(ACM_get_image(nullptr, "x.png", 0, 1), -1);
    EXPECT_EQ(ACM_get_image(plate.c_str(), nullptr, 0, 1), -1);
    // Where the cut cannot be saved, and modes nobody defined.
    EXPECT_EQ(ACM_get_image(plate.c_str(), (home_ / "no" / "such" / "dir.png").c_str(), 0, 1), -1);
    EXPECT_EQ(ACM_get_image(plate.c_str(), (home_ / "cut.unknown").c_str(), 0, 1), -1);
    for (int mode : {-7, 3, 99}) ACM_get_image(plate.c_str(), (home_ / "cut.png").c_str(), mode, mode);
    EXPECT_EQ(ACM_get_image(plate.c_str(), (home_ / "cut.png").c_str(), 0, 1), 0);
}
