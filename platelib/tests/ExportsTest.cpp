// The C interface, through libplatelib.so as an add-on loads it: whole
// passages of generated frames, templates, the OCR model folder and the
// diagnostic entry points (headless here: they must neither block nor open
// anything).
#include "PlateLocator.h"
#include "PlateScene.h"
#include "platelib.h"

#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace k3::plate;

namespace {

struct Outcome {
    int reports = 0;
    std::string text, layout, name;
    int direction = 0, angle = 0, readings = 0, scale = 0;
    int rect[4] = {};
    std::vector<unsigned char> best;
};

class PlatelibExports : public ::testing::Test {
protected:
    // The library writes its log, Platelib.txt, into the program folder, so pointing that folder
    // at the temporary directory lets log() read what each test caused.
    void SetUp() override { k3::platform::setProgramFolder(home_.path()); }
    // Each test stops the library on the way out, so a started engine never carries over into the
    // next test.
    void TearDown() override { ACM_stop(0); }

    // A passage is 12 frames with 22-pixel characters and no effects. `grouped` spaces the plate's
    // groups, and the seed fixes every generated frame.
    static testset::Passage passage(std::uint32_t seed, const std::string& text, const std::string& grouped,
                                    int direction, double angle) {
        testset::PassageOptions o;
        o.text = text;
        o.layout = grouped;
        o.direction = direction;
        o.angleDeg = angle;
        o.charHeight = 22;
        o.frames = 12;
        o.effects = false;
        return testset::generatePassage(seed, o);
    }

    // Frames 40 ms apart, then time alone until the passage is over.
    Outcome drive(const testset::Passage& p, int width = testset::kFrameWidth) {
        // The buffer is `width` bytes per row for kFrameHeight rows. A width narrower than the
        // frame therefore asks for packed rows, and the best-frame comparison below depends on
        // exactly this size.
        Outcome o;
        o.best.assign(static_cast<std::size_t>(width) * testset::kFrameHeight, 0);
        // These buffers are filled by the library and copied into the Outcome only when a call
        // reports. Otherwise the Outcome keeps the last reported strings.
        char text[PLATELIB_TEXT_SIZE], layout[PLATELIB_TEXT_SIZE], name[PLATELIB_TEMPLATE_NAME_SIZE];
        // Each call shares the fixture clock, and a return of 1 means a passage was reported on
        // that call. The other outputs are written through their pointers on every call.
        auto call = [&](const unsigned char* frame) {
            if (ACM_process_file(0, &clock_, frame, width, testset::kFrameHeight, 0, 0, o.best.data(), o.rect,
                                 &o.direction, &o.angle, &o.readings, &o.scale, text, layout, name) == 1) {
                ++o.reports;
                o.text = text;
                o.layout = layout;
                o.name = name;
            }
            // Time advances even on calls without a frame, so the library sees the clock run on
            // between frames and after them.
            clock_ += testset::kFrameIntervalMs;
        };
        for (const cv::Mat& f : p.frames) call(f.data);
        // With frames 40 ms apart this is 53 frameless calls, about 2120 ms. That is past the 2000
        // ms after which the Passage tests end a moving plate's passage, so the passage closes
        // before drive returns.
        for (int t = 0; t <= 2100; t += testset::kFrameIntervalMs) call(nullptr);
        return o;
    }

    // This reads the whole log as one string. If the library has not written the file yet, the
    // result is empty.
    std::string log() const {
        std::ifstream in(home_ / "Platelib.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    k3::testing::TempDir home_{"platelib"};
    // The clock is not reset between drive calls in one test, so each later passage starts after
    // the previous one ended.
    int clock_ = 1000;
};

// The search resumes one character past each match, so overlapping occurrences are each counted.
int occurrences(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

} // namespace

TEST(PlatelibLibrary, ExportsEveryEntryPointByName) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
    // dlerror's text instead of at the first call.
    void* lib = ::dlopen(PLATELIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char* name : {"ACM_start", "ACM_stop", "LPR_start", "ACM_process_file", "ACM_process_image",
                             "ACM_process_data", "ACM_indicator", "ACM_get_image", "omThumb", "omPerspective",
                             "omSumSym"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    // The pipeline inside stays inside.
    EXPECT_EQ(::dlsym(lib, "_ZN2k35plate11LocatePlateERKN2cv3MatEiii"), nullptr);
    ::dlclose(lib);
}

TEST_F(PlatelibExports, ThePictureFileToolsAnswerThroughThisLibrary) {
    const fs::path picture = home_ / "frame.png";
    ASSERT_TRUE(cv::imwrite(picture.string(), testset::emptyRoad(1)));
    // A requested 7 × 40 thumbnail is answered with -3 and a missing source with -1. A return of 0
    // means the file was written at exactly the size asked for.
    EXPECT_EQ(omThumb(picture.c_str(), (home_ / "small.png").c_str(), 7, 40), -3);
    EXPECT_EQ(omThumb((home_ / "missing.png").c_str(), (home_ / "small.png").c_str(), 64, 48), -1);
    ASSERT_EQ(omThumb(picture.c_str(), (home_ / "small.png").c_str(), 64, 48), 0);
    EXPECT_EQ(cv::imread((home_ / "small.png").string()).size(), cv::Size(64, 48));
    // These corners span x from 90 to 310 and y from 100 to 200, so the straightened picture is
    // 220 × 100.
    const int corners[4][2] = {{100, 100}, {300, 110}, {310, 200}, {90, 190}};
    omPerspective(picture.c_str(), (home_ / "straight.png").c_str(), corners, 4);
    EXPECT_EQ(cv::imread((home_ / "straight.png").string()).size(), cv::Size(220, 100));   // the points' bounding box
}

TEST_F(PlatelibExports, APassageReportsItsPlateDirectionAngleAndBestFrame) {
    // This start asks for no window, gives an empty model folder and passes no templates.
    ASSERT_EQ(ACM_start(0, "", nullptr, 0), 0);
    struct Case {
        std::uint32_t seed;
        std::string text, grouped;
        int direction;
        double angle;
        int width;
    };
    const Case cases[] = {
        {21, "AB1234CE", "aa 8888 aa", 1, 5, testset::kFrameWidth},
        {22, "KT9545BA", "aa 8888 aa", -1, -5, testset::kFrameWidth},
        // Rows padded to 4 bytes: the best frame comes back packed.
        {23, "X361PP24", "a 888 aa 88", 1, 0, testset::kFrameWidth - 2},
    };
    for (const Case& c : cases) {
        const testset::Passage p = passage(c.seed, c.text, c.grouped, c.direction, c.angle);
        // Each case uses its own seed and direction, but the fixture clock keeps running across
        // cases.
        const Outcome o = drive(p, c.width);
        // The whole passage, twelve frames plus the trailing time, must give exactly one report.
        ASSERT_EQ(o.reports, 1) << c.text;
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.layout, p.layout);   // without templates: the layout of the text
        EXPECT_EQ(o.name, "");
        EXPECT_EQ(o.direction, c.direction);
        EXPECT_NEAR(o.angle, c.angle, 1) << c.text;
        // At least 9 of the 12 frames must have been read.
        EXPECT_GE(o.readings, 9);
        // The best frame is one of the frames, and the reported rectangle is
        // where the plate was found in it.
        int bestIndex = -1;
        for (std::size_t i = 0; i < p.frames.size(); ++i) {
            // Cropping to the first `width` columns and cloning gives a continuous matrix whose
            // bytes are laid out like the packed buffer, so memcmp over the buffer's size compares
            // whole frames.
            const cv::Mat packed = p.frames[i](cv::Rect(0, 0, c.width, p.frames[i].rows)).clone();
            if (std::memcmp(packed.data, o.best.data(), o.best.size()) == 0) bestIndex = static_cast<int>(i);
        }
        ASSERT_GE(bestIndex, 0) << c.text;
        const cv::Mat bestFrame = p.frames[static_cast<std::size_t>(bestIndex)](cv::Rect(0, 0, c.width, 576)).clone();
        // Locating the plate again on the chosen frame with the same arguments must give the
        // reported rectangle unchanged.
        const PlateRect located = LocatePlate(bestFrame, 0, 0, kPrepareTopHat).rect;
        EXPECT_EQ((PlateRect{o.rect[0], o.rect[1], o.rect[2], o.rect[3]}), located);
    }
}

TEST_F(PlatelibExports, TemplatesNameTheLayoutTheyMatchAndGetTheirCentres) {
    TPlateTemplate templates[2] = {};
    const char* layouts[2] = {"a888aa88", "aa8888aa"};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 8; ++k)
            templates[t].elements[k] = {static_cast<std::uint8_t>(layouts[t][k]), {0, 0, 0}, 28 * k, 0, 24, 40};
        // The name is copied without its terminator; the zero-initialised array supplies the
        // terminating zero.
        std::memcpy(templates[t].name, t ? "UA" : "RUS", t ? 2 : 3);
    }
    ASSERT_EQ(ACM_start(0, "", templates, 2), 0);
    // ACM_start writes the centres back into the caller's array. The last box ends at 28·7 + 24 =
    // 220, giving a centre x of 110, and half of the 40-pixel height gives a centre y of 20.
    EXPECT_EQ(templates[1].centreX, (28 * 7 + 24) / 2);   // boxes 24 × 40 in a row, 28 apart
    EXPECT_EQ(templates[1].centreY, 20);

    Outcome ua = drive(passage(31, "EH5915MK", "aa 8888 aa", 1, 2));
    EXPECT_EQ(ua.text, "EH5915MK");
    EXPECT_EQ(ua.layout, "aa8888aa");
    EXPECT_EQ(ua.name, "UA");
    Outcome ru = drive(passage(32, "X361PP24", "a 888 aa 88", -1, -2));
    EXPECT_EQ(ru.text, "X361PP24");
    EXPECT_EQ(ru.name, "RUS");
    // This layout matches neither template, so the report keeps the text but gets eight '*' as its
    // layout and no name. Compare the previous test, where having no templates at all gives the
    // text's own layout.
    Outcome none = drive(passage(33, "062ATE41", "888 aaa 88", 1, 0));
    EXPECT_EQ(none.text, "062ATE41");
    EXPECT_EQ(none.layout, "********");
    EXPECT_EQ(none.name, "");
}

TEST_F(PlatelibExports, FramesWithoutAPlateGiveNothing) {
    ASSERT_EQ(ACM_start(0, "", nullptr, 0), 0);
    testset::PassageOptions o;
    o.plate = false;
    int reports = 0;
    for (std::uint32_t seed : {41u, 42u, 43u}) reports += drive(testset::generatePassage(seed, o)).reports;
    EXPECT_EQ(reports, 0);
    cv::Mat dots(576, 704, CV_8UC1, cv::Scalar(90));
    for (int y = 20; y < 560; y += 60)
        for (int x = 20; x < 690; x += 60) cv::rectangle(dots, cv::Rect(x, y, 12, 14), cv::Scalar(230), cv::FILLED);
    // Non-zero starting values make the clearing visible. Null text, layout, name and best-frame
    // pointers are accepted.
    int rect[4] = {1, 2, 3, 4}, readings = 7, angle = 7, scale = 7, direction = 0;
    EXPECT_EQ(ACM_process_file(0, &clock_, dots.data, 704, 576, 1, 0, nullptr, rect, &direction, &angle, &readings,
                               &scale, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(readings, 0);   // cleared for every frame
    EXPECT_EQ(rect[0], 0);
}

TEST_F(PlatelibExports, AModelFolderWithoutTheModelFallsBackToTheSystemsAndSaysSo) {
    const fs::path empty = home_ / "tessdata";
    // The folder exists but holds no model, so the engine has to fall back to the system's.
    fs::create_directories(empty);
    ASSERT_EQ(ACM_start(0, empty.c_str(), nullptr, 0), 0);
    EXPECT_EQ(drive(passage(51, "AB1234CE", "aa 8888 aa", 1, 0)).text, "AB1234CE");
    EXPECT_NE(log().find("no OCR model"), std::string::npos) << log();
    // A second start replaces the engine and still reads.
    LPR_start(0);
    EXPECT_EQ(drive(passage(52, "KT9545BA", "aa 8888 aa", -1, 0)).text, "KT9545BA");
}

TEST_F(PlatelibExports, WithoutAnyModelThereIsNoReadingAndTheLogSaysWhyOnce) {
    const fs::path empty = home_ / "nothing";
    fs::create_directories(empty);
    ::setenv("TESSDATA_PREFIX", empty.c_str(), 1);   // the system's folder is gone too
    ASSERT_EQ(ACM_start(0, empty.c_str(), nullptr, 0), 0);
    ::unsetenv("TESSDATA_PREFIX");
    const Outcome o = drive(passage(53, "AB1234CE", "aa 8888 aa", 1, 0));
    EXPECT_EQ(o.reports, 0);
    // A missing engine is logged once, although the passage made dozens of process calls.
    EXPECT_EQ(occurrences(log(), "no plate readings"), 1) << log();
    ACM_stop(0);
    // After a stop, processing calls still give no report.
    EXPECT_EQ(drive(passage(53, "AB1234CE", "aa 8888 aa", 1, 0)).reports, 0);
}

TEST_F(PlatelibExports, DiagnosticsWorkWithoutAScreen) {
    ASSERT_EQ(ACM_start(1, "", nullptr, 0), 0);   // a window asked for, none possible
    const testset::Passage p = passage(61, "AB1234CE", "aa 8888 aa", 1, 0);
    const cv::Mat& frame = p.frames[6];
    const fs::path picture = home_ / "plate.png";
    ASSERT_TRUE(cv::imwrite(picture.string(), frame));
    // A readable picture gives a score above 6 × 128; a missing file gives 0.0.
    EXPECT_GT(ACM_process_image(picture.c_str()), 6 * 128.0);   // and no wait for a key
    EXPECT_EQ(ACM_process_image((home_ / "missing.png").c_str()), 0.0);
    // Only checked not to block or fail without a screen.
    ACM_process_data(frame.data, frame.cols, frame.rows);

    const fs::path cut = home_ / "cut.png";
    // The cut plate is written to a file, and 0 means it was written.
    EXPECT_EQ(ACM_get_image(picture.c_str(), cut.c_str(), 0, 1), 0);
    const cv::Mat plate = cv::imread(cut.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(plate.empty());
    // With 22-pixel characters, a height above 44 shows the cut is enlarged.
    EXPECT_GT(plate.cols, 3 * plate.rows);   // the plate, at twice its size
    EXPECT_GT(plate.rows, 2 * 22);

    cv::Mat indicated = frame.clone();
    // The indicator draws into the given buffer, hence the clone.
    ACM_indicator(indicated.data, indicated.cols, indicated.rows);
    EXPECT_EQ(cv::countNonZero(indicated(cv::Rect(0, 0, 704, 5))), 0);        // the black bar ...
    EXPECT_GT(cv::countNonZero(indicated(cv::Rect(0, 10, 704, 40)) == 255), 100);   // ... with its text
    const PlateRect r = LocatePlate(frame, 60, 0, kPrepareTopHat).rect;
    // The midpoint of the located plate's top edge lies on the outline.
    EXPECT_EQ(indicated.at<unsigned char>(r.top, (r.left + r.right) / 2), 255);   // the plate outlined
}
