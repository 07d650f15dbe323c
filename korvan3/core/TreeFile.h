// The camera tree file "tree.o": its scrambling, the 32-byte file header, the
// 56-byte source header record that every source section begins with, the
// byte streams that sources and cameras write themselves into and read
// themselves from, and the registry of source-section readers by TBoardType
// (each driver registers the reader of its own kind).
//
// Layout after unscrambling, little-endian:
//   0  16  signature: length byte 15 + "Korvan3 camTree"
//  16   8  reserved (written as zero, ignored when read)
//  24   4  version, always 5
//  28   4  number of source sections
//  32  ..  per source: 1 tag byte (TBoardType) + whatever the source's Save writes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

class TCamServer;

namespace treefile {

// One fixed key for every build that shares tree files; every byte of the
// file, header included, is combined with it.
constexpr std::uint8_t kScrambleKey = 0xA7;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kSignatureSize = 16;
constexpr std::int32_t kVersion = 5;
constexpr std::string_view kSignature = "Korvan3 camTree";
constexpr const char* kFileName = "tree.o";
static_assert(kSignature.size() + 1 == kSignatureSize);

// Scrambling and unscrambling are the same operation.
void scramble(std::span<std::uint8_t> bytes);

// The 32-byte header. parseHeader answers nullopt when the signature (length
// byte and text) or the version differs.
struct THeader {
    std::int32_t Count = 0;
};
std::array<std::uint8_t, kHeaderSize> headerBytes(std::int32_t count);
std::optional<THeader> parseHeader(std::span<const std::uint8_t, kHeaderSize> bytes);

} // namespace treefile

// Raised by TTreeReader when a record reaches past the end of the data; the
// tree's Load catches it and ends the loading with result false.
class TreeReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by a source reader that has read past a section it refuses (and
// logged why); the tree's Load goes on with the next section.
class TreeSectionRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tree file being built in memory (unscrambled).
class TTreeWriter {
public:
    void write(std::span<const std::uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
    void writeByte(std::uint8_t b) { buf_.push_back(b); }
    template <std::size_t N> void write(const std::array<std::uint8_t, N>& record) {
        write(std::span<const std::uint8_t>(record));
    }
    const std::vector<std::uint8_t>& bytes() const { return buf_; }
    std::vector<std::uint8_t>& bytes() { return buf_; }

private:
    std::vector<std::uint8_t> buf_;
};

// The unscrambled tree file being read. Every read either delivers all the
// bytes asked for or raises TreeReadError.
class TTreeReader {
public:
    explicit TTreeReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    void read(std::span<std::uint8_t> dst);
    std::uint8_t readByte();
    template <std::size_t N> std::array<std::uint8_t, N> readRecord() {
        std::array<std::uint8_t, N> r{};
        read(r);
        return r;
    }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The 56-byte source header record at the start of every source's data.
struct TServerHeader {
    static constexpr std::size_t kSize = 56;
    static constexpr std::size_t kNameLen = 20;   // String[20]

    std::string Name;
    std::string SLabel;
    bool ShowName = true;
    std::uint8_t BoardType = 0;        // TBoardType ordinal, the same as the section tag
    bool Expanded = true;
    std::uint8_t State = 0;            // TServerState; written, not restored
    std::uint8_t Selected = 0;         // byte 46: DVR and ZELK sources write it; never read back
    std::int32_t CamCount = 0;         // camera sections after the source's own record
    bool CheckState = false;

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;             // unused bytes are zero
    static TServerHeader fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

namespace serverheader {
constexpr std::size_t Name = 0, SLabel = 21, ShowName = 42, BoardType = 43, Expanded = 44,
                      State = 45, Selected = 46, CamCount = 48, CheckState = 53;
static_assert(SLabel == Name + 1 + TServerHeader::kNameLen);
static_assert(CheckState + 3 == TServerHeader::kSize);
} // namespace serverheader

// The header of a source as its Save writes it, with the number of camera
// sections that will follow.
TServerHeader serverHeaderOf(const TCamServer& server, std::int32_t camCount);
// Reads the 56-byte header and gives the source its name, label, ShowName,
// BoardType and Expanded. CheckState is answered in the header and left to
// the driver, whose SetCheckState starts its watch; State is not restored.
TServerHeader readServerHeader(TTreeReader& stream, TCamServer& server);

// Reads one source section (after its tag byte) and answers the constructed
// source, or nullptr when the construction fails (which ends the reading); a
// section the reader refuses it reads past and raises TreeSectionRefused.
// May raise TreeReadError or other errors: the loading then ends with result
// false, keeping the sources read before.
using TSourceReader = std::function<std::unique_ptr<TCamServer>(TTreeReader&)>;

// Registry of the readers by tag. Tags that are never read back (btIPCam,
// btDVR, values above 9) cannot be registered: registerSourceReader answers
// false. Registering a tag again replaces its reader. Called at start-up (and
// by tests) on the user-interface thread.
bool registerSourceReader(TBoardType tag, TSourceReader reader);
void unregisterSourceReader(TBoardType tag);
// The reader of a tag byte as found in a file, or nullptr when the tag has no class.
const TSourceReader* findSourceReader(std::uint8_t tag);

// The whole file image from the unscrambled content: scrambled, ready to be written.
std::vector<std::uint8_t> scrambledCopy(std::span<const std::uint8_t> plain);

} // namespace k3
