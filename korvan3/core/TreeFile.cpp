// The camera tree file's scrambling, header and source header record, and the
// registry of source-section readers.
#include "korvan3/core/TreeFile.h"

#include <cstring>
#include <map>
#include <mutex>

#include "common/LittleEndian.h"
#include "common/ShortString.h"
#include "korvan3/core/CamServer.h"

namespace k3 {

namespace treefile {

void scramble(std::span<std::uint8_t> bytes) {
    // XOR with the key, so applying it twice restores the original bytes.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(b ^ kScrambleKey);
}

namespace {
constexpr std::size_t kVersionOffset = 24;
constexpr std::size_t kCountOffset = 28;
} // namespace

std::array<std::uint8_t, kHeaderSize> headerBytes(std::int32_t count) {
    // Zero-initialised, so the reserved bytes 16..23 are written as zero.
    std::array<std::uint8_t, kHeaderSize> h{};
    RecordWriter w(h);
    // The length byte goes at offset 0 and the signature text at offsets 1..15.
    w.put<std::uint8_t>(0, static_cast<std::uint8_t>(kSignature.size()));
    w.putBytes(1, kSignature.data(), kSignature.size());
    w.put<std::int32_t>(kVersionOffset, kVersion);
    w.put<std::int32_t>(kCountOffset, count);
    return h;
}

std::optional<THeader> parseHeader(std::span<const std::uint8_t, kHeaderSize> bytes) {
    RecordReader r(bytes);
    // The signature is compared as raw bytes: it is ASCII in every code page.
    if (r.get<std::uint8_t>(0) != kSignature.size()) return std::nullopt;
    if (std::memcmp(bytes.data() + 1, kSignature.data(), kSignature.size()) != 0) return std::nullopt;
    // Any other version is rejected outright; no older layout is converted.
    if (r.get<std::int32_t>(kVersionOffset) != kVersion) return std::nullopt;
    // Count is not range-checked: a negative value is returned as it stands.
    return THeader{r.get<std::int32_t>(kCountOffset)};
}

} // namespace treefile

void TTreeReader::read(std::span<std::uint8_t> dst) {
    // Compared against remaining() rather than pos_ + size, so a huge request cannot overflow. On
    // failure pos_ is unchanged and dst is not touched.
    if (dst.size() > remaining())
        throw TreeReadError("tree file ends at byte " + std::to_string(bytes_.size()) + ", " +
                            std::to_string(dst.size()) + " bytes wanted at " + std::to_string(pos_));
    std::memcpy(dst.data(), bytes_.data() + pos_, dst.size());
    pos_ += dst.size();
}

std::uint8_t TTreeReader::readByte() {
    std::uint8_t b = 0;
    read(std::span<std::uint8_t>(&b, 1));
    return b;
}

TServerHeader::Bytes TServerHeader::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    // Each name takes kNameLen + 1 bytes: a length byte followed by up to 20 characters.
    writeShortString(b.data() + serverheader::Name, kNameLen, Name);
    writeShortString(b.data() + serverheader::SLabel, kNameLen, SLabel);
    w.putBool(serverheader::ShowName, ShowName);
    w.put<std::uint8_t>(serverheader::BoardType, BoardType);
    w.putBool(serverheader::Expanded, Expanded);
    w.put<std::uint8_t>(serverheader::State, State);
    // serverHeaderOf never sets Selected, so headers built there carry 0 at byte 46.
    w.put<std::uint8_t>(serverheader::Selected, Selected);
    w.put<std::int32_t>(serverheader::CamCount, CamCount);
    w.putBool(serverheader::CheckState, CheckState);
    return b;
}

TServerHeader TServerHeader::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    RecordReader r(bytes);
    TServerHeader h;
    h.Name = readShortString(bytes.data() + serverheader::Name, kNameLen);
    h.SLabel = readShortString(bytes.data() + serverheader::SLabel, kNameLen);
    h.ShowName = r.getBool(serverheader::ShowName);
    h.BoardType = r.get<std::uint8_t>(serverheader::BoardType);
    h.Expanded = r.getBool(serverheader::Expanded);
    h.State = r.get<std::uint8_t>(serverheader::State);
    h.Selected = r.get<std::uint8_t>(serverheader::Selected);
    h.CamCount = r.get<std::int32_t>(serverheader::CamCount);
    h.CheckState = r.getBool(serverheader::CheckState);
    return h;
}

TServerHeader serverHeaderOf(const TCamServer& server, std::int32_t camCount) {
    TServerHeader h;
    h.Name = server.Name;
    h.SLabel = server.SLabel();
    h.ShowName = server.ShowName;
    h.BoardType = static_cast<std::uint8_t>(server.BoardType);
    h.Expanded = server.Expanded;
    h.State = static_cast<std::uint8_t>(server.State);
    h.CamCount = camCount;
    h.CheckState = server.CheckState();
    return h;
}

TServerHeader readServerHeader(TTreeReader& stream, TCamServer& server) {
    // Throws TreeReadError before the server is changed when fewer than 56 bytes remain.
    const auto bytes = stream.readRecord<TServerHeader::kSize>();
    TServerHeader h = TServerHeader::fromBytes(bytes);
    server.Name = h.Name;
    server.SetSLabel(h.SLabel);
    server.ShowName = h.ShowName;
    // The byte is cast without a range check.
    server.BoardType = static_cast<TBoardType>(h.BoardType);
    server.Expanded = h.Expanded;
    // State, Selected, CamCount and CheckState are not applied to the server; the caller uses the
    // returned header for them.
    return h;
}

namespace {

// Readers are registered at start-up and by tests, and looked up while loading
// on the user-interface thread; the lock keeps a stray caller elsewhere safe.
std::mutex gReadersLock;   // guards the map of readers()
std::map<std::uint8_t, TSourceReader>& readers() {
    // A function-local static is constructed on first use, so registration from other static
    // initialisers finds the map ready.
    static std::map<std::uint8_t, TSourceReader> m;
    return m;
}

} // namespace

bool registerSourceReader(TBoardType tag, TSourceReader reader) {
    const auto t = static_cast<std::uint8_t>(tag);
    // For example, btIPCam (1), btDVR (6) and an empty function are refused before the lock is
    // taken.
    if (!boardTypeIsReadBack(t) || !reader) return false;
    std::lock_guard lock(gReadersLock);
    readers()[t] = std::move(reader);
    return true;
}

void unregisterSourceReader(TBoardType tag) {
    std::lock_guard lock(gReadersLock);
    readers().erase(static_cast<std::uint8_t>(tag));
}

const TSourceReader* findSourceReader(std::uint8_t tag) {
    // Tags that are never read back are answered without taking the lock.
    if (!boardTypeIsReadBack(tag)) return nullptr;
    std::lock_guard lock(gReadersLock);
    auto it = readers().find(tag);
    // std::map nodes are stable; a reader is replaced only at start-up or in tests.
    return it == readers().end() ? nullptr : &it->second;
}

std::vector<std::uint8_t> scrambledCopy(std::span<const std::uint8_t> plain) {
    // The input is left unscrambled; only the copy is changed.
    std::vector<std::uint8_t> out(plain.begin(), plain.end());
    treefile::scramble(out);
    return out;
}

} // namespace k3
