// The video writer: files that FFmpeg reads back with the frames written.
#include "scenelib.h"

#include "TestFrames.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

using k3::scene::testing::TestFrame;

namespace {

// The number of frames ffprobe decodes from a file; -1 when it cannot read it.
int framesIn(const std::filesystem::path& file) {
    const std::string cmd = std::string(K3_FFPROBE) +
                            " -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames"
                            " -of csv=p=0 '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::array<char, 64> line{};
    if (!pipe || !std::fgets(line.data(), line.size(), pipe.get())) return -1;
    return std::atoi(line.data());
}

// A YUV 4:2:0 frame of one luma value and neutral chroma.
std::vector<std::uint8_t> yuvFrame(int w, int h, std::uint8_t luma) {
    std::vector<std::uint8_t> f(w * h * 3 / 2, 128);
    std::fill_n(f.begin(), w * h, luma);
    return f;
}

} // namespace

TEST(VideoWriter, GreyAndYuvFramesAreReadBackByFFmpeg) {
    k3::testing::TempDir dir;
    const auto file = dir / "clip.avi";
    ASSERT_EQ(writer_start(file.c_str(), 10, 96, 64), 0);
    TestFrame grey(96, 64, 1, 200);
    for (int i = 0; i < 12; ++i) writer_write(grey.data(), 96, 64);
    TestFrame wrongSize(80, 64, 1, 200);
    writer_write(wrongSize.data(), 80, 64);                      // not the writer's size: not written
    const std::vector<std::uint8_t> white = yuvFrame(96, 64, 235);
    for (int i = 0; i < 5; ++i) writer_write_rgb(white.data(), 96, 64);
    writer_write_rgb(white.data(), 95, 64);                      // odd: refused
    writer_stop();
    writer_stop();
    EXPECT_EQ(framesIn(file), 17);

    // What was written: 12 frames of grey 200, then white.
    cv::VideoCapture in(file.string(), cv::CAP_FFMPEG);
    ASSERT_TRUE(in.isOpened());
    cv::Mat frame;
    for (int i = 0; i < 17 && in.read(frame); ++i)
        EXPECT_NEAR(cv::mean(frame)[0], i < 12 ? 200 : 255, 4) << "frame " << i;
}

TEST(VideoWriter, StartingAgainFinishesTheOpenFile) {
    k3::testing::TempDir dir;
    ASSERT_EQ(writer_start((dir / "a.avi").c_str(), 25, 64, 48), 0);
    TestFrame grey(64, 48, 1, 90);
    for (int i = 0; i < 3; ++i) writer_write(grey.data(), 64, 48);
    ASSERT_EQ(writer_start((dir / "b.avi").c_str(), 25, 64, 48), 0);
    for (int i = 0; i < 2; ++i) writer_write(grey.data(), 64, 48);
    writer_stop();
    EXPECT_EQ(framesIn(dir / "a.avi"), 3);
    EXPECT_EQ(framesIn(dir / "b.avi"), 2);
}

TEST(VideoWriter, FilesThatCannotBeWrittenAreRefused) {
    k3::testing::TempDir dir;
    EXPECT_EQ(writer_start((dir / "no/such/folder/x.avi").c_str(), 25, 64, 48), -1);
    EXPECT_EQ(writer_start(nullptr, 25, 64, 48), -1);
    EXPECT_EQ(writer_start((dir / "x.avi").c_str(), 0, 64, 48), -1);
    EXPECT_EQ(writer_start((dir / "x.avi").c_str(), 25, 0, 48), -1);
    TestFrame grey(64, 48, 1, 90);
    writer_write(grey.data(), 64, 48);   // no writer: nothing happens
    writer_stop();
}
