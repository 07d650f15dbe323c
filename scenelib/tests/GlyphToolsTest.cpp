// The picture-file tools on real files in a temporary folder.
#include "GlyphTools.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A colour picture with structure everywhere (no two rows or columns alike).
cv::Mat pattern(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 7 % 251, y * 5 % 241, (x * y) % 239);
    return m;
}

// Runs the test body inside a folder and comes back.
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A black sample picture with a white w x h bar and a smaller white speck.
void writeSample(const fs::path& file, int w, int h) {
    cv::Mat m = cv::Mat::zeros(h + 20, w + 30, CV_8U);
    cv::rectangle(m, cv::Rect(5, 10, w, h), cv::Scalar(255), cv::FILLED);
    cv::rectangle(m, cv::Rect(w + 20, 2, 2, 2), cv::Scalar(255), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(file.string(), m));
}

} // namespace

TEST(GlyphTools, ThumbResizesAndReportsEachFailure) {
    k3::testing::TempDir dir;
    const fs::path src = dir / "src.png", dst = dir / "thumb.png";
    const cv::Mat picture = pattern(40, 30);
    ASSERT_TRUE(cv::imwrite(src.string(), picture));

    EXPECT_EQ(omThumb(src.c_str(), dst.c_str(), 16, 12), 0);
    cv::Mat expected;
    cv::resize(picture, expected, cv::Size(16, 12), 0, 0, cv::INTER_LINEAR);
    const cv::Mat thumb = cv::imread(dst.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(thumb.size(), cv::Size(16, 12));
    EXPECT_EQ(cv::norm(thumb, expected, cv::NORM_INF), 0);

    EXPECT_EQ(omThumb((dir / "missing.png").c_str(), dst.c_str(), 16, 12), -1);
    EXPECT_EQ(omThumb(src.c_str(), dst.c_str(), 7, 12), -3);
    EXPECT_EQ(omThumb((dir / "missing.png").c_str(), dst.c_str(), 7, 12), -1);   // loading comes first
    EXPECT_EQ(omThumb(src.c_str(), dst.c_str(), 16, 100000), -3);
    EXPECT_EQ(omThumb(src.c_str(), (dir / "no/such/folder.png").c_str(), 16, 12), -2);
    EXPECT_EQ(omThumb(src.c_str(), (dir / "thumb.unknown").c_str(), 16, 12), -2);
    EXPECT_EQ(omThumb(nullptr, dst.c_str(), 16, 12), -1);
    EXPECT_EQ(omThumb(src.c_str(), nullptr, 16, 12), -1);
}

TEST(GlyphTools, PerspectiveStraightensAQuadrilateral) {
    k3::testing::TempDir dir;
    const fs::path src = dir / "photo.png", dst = dir / "plate.png";
    // A 120 x 80 picture seen at an angle: its corners land on a quadrilateral.
    const cv::Mat flat = pattern(120, 80);
    const cv::Point2f flatCorners[4] = {{0, 0}, {0, 80}, {120, 80}, {120, 0}};
    const int quad[4][2] = {{52, 31}, {40, 130}, {170, 118}, {165, 40}};
    const cv::Point2f quadF[4] = {{52, 31}, {40, 130}, {170, 118}, {165, 40}};
    cv::Mat photo;
    cv::warpPerspective(flat, photo, cv::getPerspectiveTransform(flatCorners, quadF), cv::Size(220, 170),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    ASSERT_TRUE(cv::imwrite(src.string(), photo));

    omPerspective(src.c_str(), dst.c_str(), quad, 4);
    const cv::Mat plate = cv::imread(dst.string(), cv::IMREAD_COLOR);
    // The bounding box of the points: 40..170 x 31..130.
    ASSERT_EQ(plate.size(), cv::Size(130, 99));
    cv::Mat expected;
    cv::resize(flat, expected, plate.size(), 0, 0, cv::INTER_LINEAR);
    const cv::Rect inner(10, 10, plate.cols - 20, plate.rows - 20);
    EXPECT_LT(cv::norm(plate(inner), expected(inner), cv::NORM_L1) / (inner.area() * 3.0), 12.0);

    // Points already on the box, in another order: the cut is the box itself.
    const int box[4][2] = {{100, 20}, {10, 20}, {10, 60}, {100, 60}};
    omPerspective(src.c_str(), dst.c_str(), box, 4);
    EXPECT_EQ(cv::norm(cv::imread(dst.string(), cv::IMREAD_COLOR), photo(cv::Rect(10, 20, 90, 40)), cv::NORM_INF), 0);

    // Too few points, two points on one corner, a missing source: no file.
    const fs::path none = dir / "none.png";
    omPerspective(src.c_str(), none.c_str(), quad, 3);
    const int twice[4][2] = {{10, 10}, {11, 11}, {100, 100}, {10, 100}};
    omPerspective(src.c_str(), none.c_str(), twice, 4);
    omPerspective((dir / "missing.png").c_str(), none.c_str(), quad, 4);
    omPerspective(src.c_str(), none.c_str(), nullptr, 4);
    EXPECT_FALSE(fs::exists(none));
}

TEST(GlyphTools, SumSymAveragesTheSamplesOfTheAskedCharacters) {
    k3::testing::TempDir dir;
    InFolder in(dir.path());
    fs::create_directory("abc");
    writeSample("abc/7.bmp", 20, 40);     // scaled to 10 x 20 ones
    writeSample("abc/7_b.bmp", 5, 20);    // 5 x 20 ones as it is
    writeSample("abc/8.BMP", 60, 20);     // wider than high
    writeSample("abc/36.bmp", 10, 40);    // no character
    writeSample("abc/x7.bmp", 10, 40);    // does not begin with a number
    ASSERT_TRUE(cv::imwrite("abc/7_c.png", cv::Mat(10, 10, CV_8U, cv::Scalar(255))));   // not a .bmp

    int w = 0, h = 0;
    omSumSym("7", 20.0, nullptr, &w, &h);   // size first
    ASSERT_EQ(w, 10);
    ASSERT_EQ(h, 20);
    std::vector<unsigned char> out(12 * 20, 0xEE);   // rows of 10 padded to 12
    w = 2, h = 2;                                    // too small: size only
    omSumSym("7", 20.0, out.data(), &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(out[0], 0xEE);
    omSumSym("7", 20.0, out.data(), &w, &h);
    // Columns 5..14 of the sum: 1, 1, 2, 2, 2, 2, 2, 1, 1, 1 -> mean 128 or 255 -> inverted.
    const unsigned char row[10] = {127, 127, 0, 0, 0, 0, 0, 127, 127, 127};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(out[y * 12 + x], row[x]) << x << "," << y;
    EXPECT_EQ(out[10], 0xEE);   // the padding is not written

    // A glyph wider than high keeps its middle.
    w = 20, h = 20;
    std::vector<unsigned char> wide(20 * 20, 0xEE);
    omSumSym("8", 20.0, wide.data(), &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(cv::countNonZero(cv::Mat(20, 20, CV_8U, wide.data())), 0);

    // Nothing matches, bad size, no folder: 0 x 0.
    for (const double size : {20.0, 0.5, -3.0, 1e9}) {
        w = h = 20;
        omSumSym(size == 20.0 ? "Q" : "7", size, wide.data(), &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    fs::remove_all("abc");
    w = h = 20;
    omSumSym("7", 20.0, wide.data(), &w, &h);
    EXPECT_EQ(w, 0);
}
