// A record file as the recorders write it (timing SEI before every access
// unit, a stream header first) becomes an MP4 whose length is the recorded
// time - a pause in the recording included - as ffprobe reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Mp4Remux.h"
#include "TestStreams.h"

namespace k3::converter {
namespace {

namespace fs = std::filesystem;
using namespace k3::play::test;

std::string run(const std::string& cmd)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p.get())) out += buf;
    return out;
}

std::string probe(const fs::path& file, const std::string& entries)
{
    return run(std::string(K3_FFPROBE) + " -v error -of default=nw=1:nk=1 " + entries + " '" + file.string() + "'");
}

TEST(Mp4Remux, TimestampsComeFromTheTimingSeis) {
    TempDir dir;
    // 10 s at 5 fps; the capture clock pauses 4 s after the 5th second.
    const Bytes stream = encodeTestStream(dir.path(), 10, "5", "160x120");
    ASSERT_FALSE(stream.empty());
    std::vector<std::int64_t> times = evenTimes(50, 1'700'000'000'000, 200);
    for (std::size_t i = 25; i < times.size(); ++i) times[i] += 4000;
    const fs::path record = dir / "1000001a.264";
    writeBytes(record, withTimingSeis(stream, times).bytes);

    const fs::path mp4 = dir / "out.mp4";
    const RemuxResult r = remuxToMp4(record, mp4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pictures, 50);
    EXPECT_NEAR(r.durationMs, 14000, 1);
    EXPECT_EQ(probe(mp4, "-show_entries format=format_name"), "mov,mp4,m4a,3gp,3g2,mj2\n");
    EXPECT_NEAR(std::stod(probe(mp4, "-show_entries format=duration")), 14.0, 1.0);
    EXPECT_EQ(probe(mp4, "-select_streams v -show_entries stream=codec_name,width,height"), "h264\n160\n120\n");
    // Every picture is there and decodes (no re-encoding, none lost).
    EXPECT_EQ(probe(mp4, "-count_frames -select_streams v -show_entries stream=nb_read_frames"), "50\n");
    EXPECT_FALSE(fs::exists(dir / ".out.mp4.part"));

    // Not a record file: an error, no output.
    writeBytes(dir / "junk.264", Bytes(1000, 7));
    const RemuxResult bad = remuxToMp4(dir / "junk.264", dir / "junk.mp4");
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(fs::exists(dir / "junk.mp4"));
}

TEST(Mp4Remux, TheProgramConvertsWhatTheBackupProgramHandsIt) {
    TempDir dir;
    const Bytes stream = encodeTestStream(dir.path(), 2, "5", "160x120");
    ASSERT_FALSE(stream.empty());
    const fs::path cam = dir / "arch" / "\xE2\x80\xA2Srv_240131" / "cam 1";
    fs::create_directories(cam);
    writeBytes(cam / "1000001a.264", withTimingSeis(stream, evenTimes(10, 1'700'000'000'000, 200)).bytes);
    const fs::path out = dir / "mp4";
    const std::string cmd = "QT_QPA_PLATFORM=offscreen '" + std::string(K3_CONVERTER) + "' --auto --out '" +
                            out.string() + "' LANG ENG '" + (cam / "1000001a.264").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const fs::path mp4 = out / "Srv_240131_cam 1_100000.mp4";
    ASSERT_TRUE(fs::exists(mp4));
    EXPECT_NEAR(std::stod(probe(mp4, "-show_entries format=duration")), 2.0, 1.0);
}

} // namespace
} // namespace k3::converter
