// Test fixtures built from real encoder output.
#include "TestStreams.h"

#include "common/TimingSei.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace k3::play::test {

namespace fs = std::filesystem;

// Draws random names until create_directory returns true; false means the name already exists, so
// each TempDir gets a directory no one else made.
TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("korvanplay_test_" + std::to_string(rd()));
        if (fs::create_directory(path_)) break;
    }
}

// Uses the error_code overload so a failed removal is ignored instead of throwing from the
// destructor.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// The encoder writes into `dir` and the file is read back and deleted; -g 25 gives a key frame
// every 25 pictures and h264_mp4toannexb makes the output start-code delimited.
Bytes encodeTestStream(const fs::path& dir, double seconds, const std::string& rate, const std::string& size) {
    const fs::path out = dir / "encoded.264";
    const std::string cmd = std::string(K3_FFMPEG) +
                            " -nostdin -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                            " -t " + std::to_string(seconds) +
                            " -threads 1 -c:v libx264 -preset ultrafast -g 25 -bsf:v h264_mp4toannexb -f h264 '" +
                            out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    Bytes b = readBytes(out);
    fs::remove(out);
    return b;
}

Bytes readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

struct Nal {
    std::size_t startCode;   // offset of the start code in the stream
    std::span<const std::uint8_t> bytes;
};

// forEachNal hands out NAL units from the header byte on, so the start code lies 3 bytes earlier,
// or 4 if a zero precedes it: 00 00 00 01 65 at offset 0 gives begin 4, sc 1, then sc 0. The sc >
// 0 test keeps the index from going below zero.
std::vector<Nal> splitNals(const Bytes& stream) {
    std::vector<Nal> nals;
    const std::span<const std::uint8_t> all(stream);
    sei::forEachNal(all, [&](std::span<const std::uint8_t> nal) {
        std::size_t begin = static_cast<std::size_t>(nal.data() - stream.data());
        std::size_t sc = begin - 3;
        if (sc > 0 && stream[sc - 1] == 0) --sc;
        nals.push_back({sc, nal});
    });
    return nals;
}

bool isSlice(std::span<const std::uint8_t> nal) { return (nal[0] & 0x1F) == 1 || (nal[0] & 0x1F) == 5; }
// A set top bit in the second byte is first_mb_in_slice coded as zero, so the slice opens a new
// picture.
bool startsPicture(std::span<const std::uint8_t> nal) { return isSlice(nal) && nal.size() > 1 && (nal[1] & 0x80); }

// Groups NAL units into access units: a unit ends at the picture's last slice.
std::vector<std::vector<Nal>> groupUnits(const Bytes& stream) {
    std::vector<std::vector<Nal>> units;
    bool picture = false;
    for (const Nal& n : splitNals(stream)) {
        const bool slice = isSlice(n.bytes);
        // A unit closes only after it holds a slice, so parameter sets and SEIs ahead of the first
        // slice join the same unit as the picture that follows.
        if (units.empty() || (picture && (!slice || startsPicture(n.bytes)))) {
            units.emplace_back();
            picture = false;
        }
        units.back().push_back(n);
        picture = picture || slice;
    }
    return units;
}

} // namespace

std::vector<std::size_t> accessUnitOffsets(const Bytes& stream) {
    std::vector<std::size_t> offsets;
    for (const auto& u : groupUnits(stream)) offsets.push_back(u.front().startCode);
    return offsets;
}

TimedStream withTimingSeis(const Bytes& stream, const std::vector<std::int64_t>& timesMs) {
    TimedStream out;
    const std::uint8_t header[] = {'K', '3', 'H', 'D', 0, 1, 2, 3};
    sei::appendStreamHeader(out.bytes, header);
    const auto units = groupUnits(stream);
    // Stops at the shorter of units and times; each NAL is rewritten behind a 4-byte start code
    // whatever its original length, so offsets differ from the input stream.
    for (std::size_t i = 0; i < units.size() && i < timesMs.size(); ++i) {
        out.seiOffsets.push_back(out.bytes.size());
        sei::appendTimingSei(out.bytes, timesMs[i]);
        for (const Nal& n : units[i]) {
            out.bytes.insert(out.bytes.end(), {0, 0, 0, 1});
            out.bytes.insert(out.bytes.end(), n.bytes.begin(), n.bytes.end());
        }
    }
    return out;
}

std::vector<std::int64_t> evenTimes(std::size_t count, std::int64_t firstMs, std::int64_t stepMs) {
    // Zero or negative steps are allowed and give standing or falling clocks.
    std::vector<std::int64_t> t(count);
    for (std::size_t i = 0; i < count; ++i) t[i] = firstMs + static_cast<std::int64_t>(i) * stepMs;
    return t;
}

} // namespace k3::play::test
