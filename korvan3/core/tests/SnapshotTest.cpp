// Snapshots: exact RGB values of the conversion on tiny pictures, the file
// name pattern, the folder, a readable JPEG, and the cases that decline.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <fstream>

#include "CamTestEnv.h"
#include "korvan3/core/Snapshot.h"

namespace k3::camtest {
namespace {

namespace fs = std::filesystem;

// The six bytes are the four luma samples of the 2x2 picture followed by one U and one V byte,
// which is exactly 2 * 2 * 3 / 2, the size of a 4:2:0 buffer.
TEST(Snapshot, Yuv420ToRgbExactValues) {
    // 2x2, one chroma sample: U = 90, V = 200.
    const std::uint8_t yuv[6] = {16, 128, 200, 255, 90, 200};
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(snapshot::yuvToRgb(yuv, sizeof yuv, 2, 2, rgb));
    // Twelve bytes are expected: three (R, G, B) for each of the four pixels, in row order.
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{98, 0, 0, 210, 101, 51, 255, 173, 123, 255, 228, 178}));
}

// Eight bytes are 2 * 2 * 2, twice the pixel count, which is the size this test expects yuvToRgb
// to read as 4:2:2: four luma bytes, then a U, V pair for each row.
TEST(Snapshot, Yuv422ToRgbWhenTheBufferIsTwiceThePicture) {
    // 2x2 with one chroma sample per row: row 0 neutral, row 1 U = 255, V = 0.
    const std::uint8_t yuv[8] = {100, 100, 100, 100, 128, 255, 128, 0};
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(snapshot::yuvToRgb(yuv, sizeof yuv, 2, 2, rgb));
    // Row 0 has neutral chroma (128, 128), so both its pixels come out as R = G = B = Y = 100;
    // only row 1's pixels take the strong chroma.
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{100, 100, 100, 100, 100, 100, 0, 124, 255, 0, 124, 255}));
}

TEST(Snapshot, ShortBufferIsRefused) {
    const std::uint8_t yuv[5] = {};
    std::vector<std::uint8_t> rgb;
    // Five bytes are one short of the six a 2x2 4:2:0 picture needs.
    EXPECT_FALSE(snapshot::yuvToRgb(yuv, sizeof yuv, 2, 2, rgb));
    // With width 0 the same five bytes would be more than enough, so a zero dimension is refused
    // on its own, not through the size check.
    EXPECT_FALSE(snapshot::yuvToRgb(yuv, sizeof yuv, 0, 2, rgb));
}

TEST(Snapshot, FileNamePattern) {
    // Fields are year, month, day, hour, minute, second and millisecond, in that order.
    const struct { DateParts t; const char* name; } cases[] = {
        {{2026, 3, 2, 9, 5, 7, 4}, "09.05.07.04 02.03.2026.jpg"},
        {{2026, 12, 31, 23, 59, 59, 123}, "23.59.59.123 31.12.2026.jpg"},
        {{2027, 1, 1, 0, 0, 0, 0}, "00.00.00.00 01.01.2027.jpg"},
    };
    // The name is time first, then day.month.year; milliseconds take at least two digits, so 4
    // gives "04", 0 gives "00" and 123 stays "123".
    for (const auto& c : cases) EXPECT_EQ(snapshot::fileName(encodeDateTime(c.t)), c.name);
    // The optional second argument replaces the default ".jpg" extension.
    EXPECT_EQ(snapshot::fileName(encodeDateTime(cases[0].t), ".bmp"), "09.05.07.04 02.03.2026.bmp");
}

TEST(Snapshot, FolderNamesCannotLeaveTheCaptureFolder) {
    EXPECT_EQ(snapshot::folder("/a/_CaptureImage_", "Station", "Cam1"), fs::path("/a/_CaptureImage_/Station/Cam1"));
    // Slashes in the names become underscores and a name that is exactly ".." gets a leading
    // underscore, so neither part can climb out of the capture folder.
    EXPECT_EQ(snapshot::folder("/a/_CaptureImage_", "..", "../../etc"),
              fs::path("/a/_CaptureImage_/_../.._.._etc"));
}

TEST_F(CamTestEnv, SaveYuvWritesAJpegUnderServerAndCamera) {
    TCam cam("Cam1", "", &tree);
    cam.ServerName = "Station";
    // 16 * 16 * 3 / 2 = 384 bytes of 4:2:0 data, all set to 128.
    std::vector<std::uint8_t> yuv(16 * 16 * 3 / 2, 128);
    const TDateTime t = encodeDateTime({2026, 3, 2, 9, 5, 7, 4});
    const fs::path file = snapshot::saveYuv(cam, yuv.data(), yuv.size(), 16, 16, t);
    // The file lands under the tree's capture folder, then the server name, then the camera name.
    EXPECT_EQ(file, fs::path(tree.captureFolder) / "Station" / "Cam1" / "09.05.07.04 02.03.2026.jpg");
    ASSERT_TRUE(fs::exists(file));
    std::ifstream f(file, std::ios::binary);
    std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    // tjDecompressHeader3 returns 0 when it can parse the JPEG header and fills in the width and
    // height it found.
    EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs), 0);
    tjDestroy(tj);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);

    // A camera in the error state gets no file and an empty path; t + 1 is a later time, so any
    // refusal here cannot come from the name already being taken.
    cam.State = TCamState::csError;
    EXPECT_TRUE(snapshot::saveYuv(cam, yuv.data(), yuv.size(), 16, 16, t + 1).empty());
    cam.State = TCamState::csNone;
    // A locked camera also gets no file.
    cam.SetLocked(true);
    EXPECT_TRUE(snapshot::saveYuv(cam, yuv.data(), yuv.size(), 16, 16, t + 1).empty());
}

} // namespace
} // namespace k3::camtest
