// Fixtures for the player-library tests: a private temporary directory, raw
// H.264 streams encoded by the ffmpeg command line, and rewriting a stream
// with a timing SEI before every access unit, as the recorders write it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k3::play::test {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// testsrc (320x240 unless told), one key frame a second, raw Annex B. Empty on failure.
Bytes encodeTestStream(const std::filesystem::path& dir, double seconds, const std::string& rate = "25",
                       const std::string& size = "320x240");

Bytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const Bytes& bytes);

// One entry per access unit of `stream`: where it starts in the stream.
std::vector<std::size_t> accessUnitOffsets(const Bytes& stream);

struct TimedStream {
    Bytes bytes;
    std::vector<std::size_t> seiOffsets;   // start of each inserted timing SEI
};

// Puts a stream header and then one timing SEI in front of every access unit;
// times[i] goes to unit i (the stream must have exactly times.size() units).
TimedStream withTimingSeis(const Bytes& stream, const std::vector<std::int64_t>& timesMs);

// `count` times from `firstMs`, `stepMs` apart.
std::vector<std::int64_t> evenTimes(std::size_t count, std::int64_t firstMs, std::int64_t stepMs);

} // namespace k3::play::test
