// The reading pipeline on generated frames with the real OCR engine: the
// plate is found, levelled, scaled and read; what is not a plate is not.
#include "CharacterSegmenter.h"
#include "CharacterSets.h"
#include "PlateLocator.h"
#include "PlateReader.h"
#include "PlateScene.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace k3::plate;

namespace {

// One OCR engine for the whole program: it takes a while to load.
OcrEngine& engine() {
    // The lambda runs once, on the first call. A failed creation records its note as a test
    // failure.
    static std::unique_ptr<OcrEngine> e = [] {
        std::string note;
        // An empty folder string is passed, as ACM_start accepts one in the Exports tests.
        auto created = OcrEngine::create("eng", kOcrCharacters, "", &note);
        if (!created) ADD_FAILURE() << note;
        return created;
    }();
    return *e;
}

// Every plain passage reads "AB1234CE" in groups "aa 8888 aa", with no effects; only the angle,
// character height and frame count vary.
testset::Passage plainPassage(std::uint32_t seed, double angle, double charHeight, int frames = 3) {
    testset::PassageOptions o;
    o.text = "AB1234CE";
    o.layout = "aa 8888 aa";
    o.angleDeg = angle;
    o.charHeight = charHeight;
    o.frames = frames;
    o.effects = false;
    return testset::generatePassage(seed, o);
}

// A score of zero or less means no candidate, and then an empty plate, with empty text, is
// returned without reading.
RecognizedPlate readFrame(const cv::Mat& frame) {
    const LocatedPlate located = LocatePlate(frame, 0, 0, kPrepareTopHat);
    if (located.score <= 0) return {};
    return RecognizePlate(frame, located.rect, &engine(), {});
}

} // namespace

TEST(Pipeline, FindsLevelsAndReadsAPlate) {
    struct Case {
        double angle;
        int expectedAngle;
    };
    // Each angle is generated from the same seed with a single frame.
    for (const Case c : {Case{0, 0}, Case{5, 5}, Case{-5, -5}}) {
        const testset::Passage p = plainPassage(11, c.angle, 22, 1);
        const LocatedPlate located = LocatePlate(p.frames[0], 0, 0, kPrepareTopHat);
        ASSERT_GT(located.score, 0);
        // The rectangle holds the plate's bounding box, give or take the margin.
        const cv::Rect truth = p.plateBoxes[0];
        // Only the left and right edges are compared, each within 6 pixels.
        EXPECT_NEAR(located.rect.left, truth.x, 6);
        EXPECT_NEAR(located.rect.right, truth.x + truth.width, 6);
        const RecognizedPlate r = RecognizePlate(p.frames[0], located.rect, &engine(), {});
        EXPECT_EQ(r.reading.text, "AB1234CE") << "angle " << c.angle;
        EXPECT_GT(r.reading.score, 6 * 128);
        EXPECT_NEAR(r.angle, c.expectedAngle, 1) << "angle " << c.angle;
        // The normalised plate has characters of 24 × 40 pixels.
        cv::Mat characters = r.normalised.clone();
        const Segmentation s = SegmentCharacters(characters, kBinariseAdaptive, 0.9, 30, true);
        EXPECT_NEAR(s.medianWidth, 24, 2);
        EXPECT_NEAR(s.medianHeight, 40, 2);
    }
}

TEST(Pipeline, ScaleTellsHowFarCharactersAreFromTheNormalHeight) {
    // These expected values place 40 pixels at 0, 20 at -50, 30 at -25 and 80 at +50.
    EXPECT_EQ(scaleFromMedianHeight(20), -50);
    EXPECT_EQ(scaleFromMedianHeight(40), 0);
    EXPECT_EQ(scaleFromMedianHeight(80), 50);
    EXPECT_EQ(scaleFromMedianHeight(30), -25);
    // Characters 10 pixels high in the frame measure 20 in the doubled plate:
    // half the normal height. 20 pixels in the frame are the camera's normal.
    const RecognizedPlate small = readFrame(plainPassage(12, 0, 10, 1).frames[0]);
    EXPECT_EQ(small.reading.text, "AB1234CE");
    EXPECT_NEAR(small.scale, -50, 3);
    const RecognizedPlate normal = readFrame(plainPassage(12, 0, 20, 1).frames[0]);
    ASSERT_FALSE(normal.reading.text.empty());
    EXPECT_NEAR(normal.scale, 0, 8);
    const RecognizedPlate large = readFrame(plainPassage(12, 0, 30, 1).frames[0]);
    ASSERT_FALSE(large.reading.text.empty());
    // Characters 30 pixels high become 60 in the doubled plate, and the scale expected there is
    // about 33.
    EXPECT_NEAR(large.scale, 33, 8);
}

TEST(Pipeline, LookAlikeLettersAndDigitsAreReadAsTheirGroupWants) {
    // "O" and "0", "I" and "1" differ by little in the plate font; the groups
    // of the plate tell which is meant.
    struct Case {
        const char *text, *layout;
    };
    for (const Case c : {Case{"I906IM24", "a 888 aa 88"}, Case{"O942TT56", "a 888 aa 88"},
                         Case{"X285II44", "a 888 aa 88"}, Case{"KO3479TM", "aa 8888 aa"}, Case{"OIO4573", "aaa 8888"},
                         Case{"BO1080OB", "aa 8888 aa"}, Case{"108OBI05", "888 aaa 88"}}) {
        testset::PassageOptions o;
        o.text = c.text;
        o.layout = c.layout;
        o.angleDeg = 0;
        o.charHeight = 22;
        o.frames = 1;
        o.effects = false;
        // Every case uses seed 21 and one level frame, so only the text and grouping differ
        // between cases.
        EXPECT_EQ(readFrame(testset::generatePassage(21, o).frames[0]).reading.text, c.text) << c.layout;
    }
}

TEST(Pipeline, AFrameWithoutAWideBlobHasNoCandidate) {
    cv::Mat frame(576, 704, CV_8UC1, cv::Scalar(90));
    // Bright squares too far apart for the search to join them.
    for (int y = 20; y < 560; y += 60)
        for (int x = 20; x < 690; x += 60) cv::rectangle(frame, cv::Rect(x, y, 12, 14), cv::Scalar(230), cv::FILLED);
    // A negative score means no candidate was found.
    EXPECT_LT(LocatePlate(frame, 0, 0, kPrepareTopHat).score, 0);
    EXPECT_LT(LocatePlate(testset::emptyRoad(3), 0, 0, kPrepareNone).score, 1e12);   // any answer, no crash
    std::vector<cv::Rect> rects;
    cv::Mat blank(100, 100, CV_8UC1, cv::Scalar(0));
    // An all-black picture yields no candidates.
    EXPECT_EQ(FindPlateCandidates(blank, 2, kPrepareTopHat, rects), 0);
}

TEST(Pipeline, TheReaderRefusesOversizedPicturesAndImplausibleTexts) {
    // The separated characters of a plate that reads, on canvases of 395 and
    // of 400 pixels: only the size differs.
    const testset::Passage p = plainPassage(13, 0, 22, 1);
    const RecognizedPlate r = readFrame(p.frames[0]);
    ASSERT_EQ(r.reading.text, "AB1234CE");
    cv::Mat characters = r.normalised.clone();
    ASSERT_GT(SegmentCharacters(characters, kBinariseAdaptive, 0.9, 30, true).count, 2);
    // The characters must fit within 380 columns so that, placed at x = 5, they fit both canvases;
    // the only difference between the two is then the width.
    ASSERT_LE(characters.cols, 380);
    for (int width : {395, 400}) {
        cv::Mat canvas(100, width, CV_8UC1, cv::Scalar(0));
        characters.copyTo(canvas(cv::Rect(5, (100 - characters.rows) / 2, characters.cols, characters.rows)));
        const Reading read = ReadCharacters(canvas, &engine(), {});
        if (width == 395)
            EXPECT_EQ(read.text, "AB1234CE");
        else
            EXPECT_EQ(read.score, 0);
    }

    auto symbols = [](const std::string& s) {
        std::vector<OcrSymbol> v;
        // Every symbol gets confidence byte 5, so the cases differ only in the characters.
        for (char c : s) v.push_back({c, 5});
        return v;
    };
    // A single template whose layout, "aa8888aa", is eight characters long.
    const std::vector<PlateTemplateRecord> ua = {templateForLayout("aa8888aa", "UA")};
    struct Case {
        std::string read;
        std::vector<PlateTemplateRecord> templates;
        std::string text, layout;
        int score;
    };
    const std::vector<Case> cases = {
        {"AB1234CE", {}, "AB1234CE", "********", 8 * 250},
        {"AB0000CE", {}, "", "", 0},       // four "0"
        {"AB0001CE", {}, "AB0001CE", "********", 8 * 250},
        {"AIIIICE1", {}, "", "", 0},       // four "I"
        {"AB123", {}, "", "", 0},          // too few
        {"AB1234CE123", {}, "", "", 0},    // too many
        {"7AB1234CE", ua, "AB1234CE", "aa8888aa", 9 * 250},   // cut to the template
        {"A81234CE", ua, "A81234CE", "********", 8 * 250},    // no match
    };
    for (const Case& c : cases) {
        // With 6 and 10 passed, five symbols are too few and eleven too many. Each accepted symbol
        // adds 250 to the score here, and all nine count when the text is cut to the template's
        // eight.
        const Reading got = judgeSymbols(symbols(c.read), 6, 10, c.templates);
        EXPECT_EQ(got.text, c.text) << c.read;
        EXPECT_EQ(got.layout, c.layout) << c.read;
        EXPECT_EQ(got.score, c.score) << c.read;
    }
}

TEST(Pipeline, ConfidencesMapOntoTheByteScaleWhereZeroIsBest) {
    EXPECT_EQ(confidenceByte(100.0f), 0);
    EXPECT_EQ(confidenceByte(0.0f), 255);
    // The expected values lie on 255 × (100 − c) / 100, rounded. At 96 this is 10.2, which gives
    // 10; at 50 it is 127.5, which gives 128.
    EXPECT_EQ(confidenceByte(50.0f), 128);
    EXPECT_EQ(confidenceByte(96.0f), 10);
    EXPECT_EQ(confidenceByte(130.0f), 0);     // out of range answers are clamped
    EXPECT_EQ(confidenceByte(-4.0f), 255);
    EXPECT_EQ(confidenceByte(std::nanf("")), 255);
}

TEST(Pipeline, SegmentationKeepsCharactersOfTheMedianSizeOnTheMedianLine) {
    cv::Mat picture(120, 400, CV_8UC1, cv::Scalar(220));
    for (int i = 0; i < 7; ++i) cv::rectangle(picture, cv::Rect(20 + 45 * i, 40, 24, 40), cv::Scalar(30), cv::FILLED);
    // At 100 pixels tall this bar is far taller than the 40-pixel median.
    cv::rectangle(picture, cv::Rect(350, 10, 8, 100), cv::Scalar(30), cv::FILLED);   // too tall
    cv::rectangle(picture, cv::Rect(380, 90, 10, 12), cv::Scalar(30), cv::FILLED);   // too small, off the line
    const Segmentation s = SegmentCharacters(picture, kBinariseAdaptive, 0.5, 5, false);
    EXPECT_EQ(s.count, 7);
    EXPECT_NEAR(s.medianWidth, 24, 2);
    EXPECT_NEAR(s.medianHeight, 40, 2);
    // The picture is rewritten in place: the rejected bar becomes 0, and the kept blocks, drawn
    // dark, become 255.
    EXPECT_EQ(picture.at<unsigned char>(60, 354), 0);
    EXPECT_EQ(picture.at<unsigned char>(60, 30), 255);
}

TEST(Pipeline, SkewIsMeasuredAndUndoneAboutTheCentre) {
    cv::Mat line(200, 400, CV_8UC1, cv::Scalar(0));
    const double angle = 5 * CV_PI / 180;
    // tan 5° × 150 is about 13.1, so the line runs from y = 87 to y = 113 across 300 pixels.
    cv::line(line, cv::Point(50, 100 - int(150 * std::tan(angle))), cv::Point(350, 100 + int(150 * std::tan(angle))),
             cv::Scalar(255), 9);
    EXPECT_NEAR(skewAngle(line) * 180 / CV_PI, 5, 0.3);
    // The angle is in radians. Rotating by its negative levels the line to within 0.01.
    EXPECT_NEAR(skewAngle(rotateAboutCentre(line, -skewAngle(line))), 0, 0.01);
    // An empty picture has no skew.
    EXPECT_EQ(skewAngle(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0))), 0.0);
}

TEST(Pipeline, TheEnlargedCutIsTheCutOfTheEnlargedPicture) {
    const cv::Mat frame = plainPassage(14, 3, 22, 1).frames[0];
    cv::Mat whole;
    cv::resize(frame, whole, cv::Size(frame.cols * 2, frame.rows * 2), 0, 0, cv::INTER_LINEAR);
    // These rectangles are one inside the frame, one at the top-left corner and one ending on the
    // bottom-right edge of the 704 × 576 frame.
    for (const PlateRect r : {PlateRect{200, 150, 420, 220}, PlateRect{0, 0, 50, 30}, PlateRect{650, 540, 704, 576}}) {
        const cv::Mat cut = enlargedCut(frame, r);
        const cv::Mat expected = whole(cv::Rect(2 * r.left, 2 * r.top, 2 * r.width(), 2 * r.height()));
        // The cut must match, pixel for pixel, the same rectangle taken from the whole frame
        // doubled with linear interpolation.
        EXPECT_EQ(cv::norm(cut, expected, cv::NORM_INF), 0) << r.left;
    }
    // A rectangle starting beyond the frame's 704 columns gives an empty cut.
    EXPECT_TRUE(enlargedCut(frame, PlateRect{800, 0, 900, 10}).empty());
}
