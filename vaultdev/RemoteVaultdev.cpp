// The remote archive client.
#include "RemoteVaultdev.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace vaultdev {

namespace {
// Each returned name occupies its own 256-byte slot in the caller's buffer, so name n starts at
// byte n*256.
constexpr std::size_t kNameSlot = 256;
constexpr const char* kItemSeparator = "\xC2\xA4";   // "¤" (U+00A4) as the socket hands it over: UTF-8

// Strips spaces, tabs and line ends from both ends. An all-blank string becomes empty.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A decimal header value; nullopt when absent or not a number.
std::optional<long long> number(const THTTPClient::Dictionary& d, const std::string& key) {
    // from_chars must consume the whole trimmed value: " 12 " gives 12, while "12abc", "+12" or an
    // empty value give nullopt.
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    const std::string v = trimmed(it->second);
    long long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || p != v.data() + v.size() || v.empty()) return std::nullopt;
    return n;
}
} // namespace

// The base handling runs first, then the reply's first line is kept so request can check the
// status after ReadCommand.
void TK3RemoteArchiveClient::CommandEvent(const std::string& command, const std::string& params,
                                          const std::string& description, const Dictionary& items) {
    THTTPClient::CommandEvent(command, params, description, items);
    last_command = command;
    last_params = params;
    last_description = description;
}

// The socket is connected before the client takes ownership of it. A failed connect throws, so no
// instance exists without a live connection.
TRemoteVaultdev::TRemoteVaultdev(std::string ip, std::uint16_t p) : TVaultdev(RemoteTag{}), IP(std::move(ip)), port(p) {
    auto sock = std::make_unique<k3::TTCPSocket>(IP, port, false, 512);
    sock->Setconnected(true);
    if (!sock->connected()) throw std::runtime_error("Inaccessible archive server");
    remote_cLient = std::make_unique<TK3RemoteArchiveClient>(std::move(sock));
    // The archive views ask from the user-interface thread: a server that
    // stops answering must not hold it for good.
    remote_cLient->SetReadTimeoutMs(kReplyTimeoutMs);
}

void TRemoteVaultdev::SetReadTimeoutMs(int ms) { remote_cLient->SetReadTimeoutMs(ms); }

std::string TRemoteVaultdev::wireDate(k3::TDateTime t) { return k3::formatDateTime("dd.mm.yyyy", t); }

// The last status is cleared first, so a reply that never arrives cannot leave an earlier "200 OK"
// to be read as success. The request carries whatever headers the caller put in dict, and callers
// then read reply headers such as Content-Length from dict.
bool TRemoteVaultdev::request(const std::string& command) {
    auto& c = *remote_cLient;
    c.last_command.clear();
    c.last_params.clear();
    c.last_description.clear();
    if (!c.SendReply(command, "*", "KAP/1.0")) return false;
    if (!c.ReadCommand()) return false;
    if (c.last_params == "200" && c.last_description == "OK") return true;
    // A refused request may still carry a body; read it so the next reply starts in step.
    if (auto n = number(c.dict, "Content-Length"); n && *n > 0) readBody(*n, nullptr, 0);
    return false;
}

// Splits the header value on the item separator, skips blank items and stops after maxCount names.
// For example, the items "A", " ", "B" with maxCount 5 give two names, in slots 0 and 1.
std::int32_t TRemoteVaultdev::names(const std::string& header, std::uint8_t* out, std::int32_t maxCount) {
    auto it = remote_cLient->dict.find(header);
    if (it == remote_cLient->dict.end()) return 0;
    k3::TLineParser split(kItemSeparator);
    split.SetLine(it->second);
    std::int32_t n = 0;
    for (const std::string& raw : split.Items) {
        if (n >= maxCount) break;
        const std::string name = trimmed(raw);
        if (name.empty()) continue;
        k3::writeShortString(out + std::size_t(n) * kNameSlot, kNameSlot - 1, name);
        ++n;
    }
    return n;
}

// Bytes beyond keep are read and thrown away, so the connection stays aligned for the next reply.
// For example, n=100000 and keep=10: the first 65536-byte piece copies 10 bytes, and the second
// piece of 34464 bytes is discarded.
bool TRemoteVaultdev::readBody(long long n, std::uint8_t* out, std::size_t keep) {
    // Streamed in pieces: the announced length is the server's word, not a size to allocate.
    std::vector<std::uint8_t> chunk(64 * 1024);
    long long done = 0;
    while (done < n) {
        const int piece = static_cast<int>(std::min<long long>(n - done, static_cast<long long>(chunk.size())));
        if (!remote_cLient->ReadData(chunk.data(), piece)) return false;
        if (static_cast<std::size_t>(done) < keep) {
            const std::size_t k = std::min<std::size_t>(keep - static_cast<std::size_t>(done), static_cast<std::size_t>(piece));
            std::memcpy(out + done, chunk.data(), k);
        }
        done += piece;
    }
    return true;
}

// A null buffer or a non-positive count sends nothing. dict is cleared first so headers from an
// earlier request are not sent again.
std::int32_t TRemoteVaultdev::GetServerList(std::uint8_t* out, std::int32_t maxCount, k3::TDateTime date) {
    if (!out || maxCount <= 0) return 0;
    remote_cLient->dict.clear();
    remote_cLient->dict["Date"] = wireDate(date);
    if (!request("GetServerList")) return 0;
    return names("ServerList", out, maxCount);
}

std::int32_t TRemoteVaultdev::GetCamList(const std::string& server, std::uint8_t* out, std::int32_t maxCount) {
    if (!out || maxCount <= 0) return 0;
    remote_cLient->dict.clear();
    remote_cLient->dict["ServerName"] = server;
    if (!request("GetCamList")) return 0;
    return names("CamList", out, maxCount);
}

// Unlike the list calls, a null days buffer still sends the request; the body is then read and
// discarded. For example, a 31-byte body with daysCount 7 keeps 7 bytes and drains the other 24.
bool TRemoteVaultdev::GetDays(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime fromDate, k3::TDateTime toDate) {
    remote_cLient->dict.clear();
    remote_cLient->dict["FromDate"] = wireDate(fromDate);
    remote_cLient->dict["ToDate"] = wireDate(toDate);
    if (!request("GetDays")) return false;
    auto n = number(remote_cLient->dict, "Content-Length");
    if (!n || *n < 0) return false;
    const std::size_t keep = days && daysCount > 0 ? std::min<std::size_t>(std::size_t(*n), std::size_t(daysCount)) : 0;
    return readBody(*n, days, keep);
}

std::int32_t TRemoteVaultdev::GetRecordList(const std::string& server, const std::string& camera, TRecordItem* items,
                                            std::int32_t maxCount, k3::TDateTime date) {
    remote_cLient->dict.clear();
    remote_cLient->dict["ServerName"] = server;
    remote_cLient->dict["CamName"] = camera;
    remote_cLient->dict["Date"] = wireDate(date);
    // A negative maxCount is sent as 0.
    remote_cLient->dict["MaxCount"] = std::to_string(std::max(maxCount, 0));
    if (!request("GetRecordList")) return 0;
    auto n = number(remote_cLient->dict, "Content-Length");
    if (!n || *n < 0) return 0;
    // A missing or malformed ItemsCount is taken as 0, which makes the returned count 0 even
    // though records were decoded.
    const long long k = number(remote_cLient->dict, "ItemsCount").value_or(0);
    const long long room = items ? std::max(maxCount, 0) : 0;
    // Each record is 8 bytes: a little-endian 32-bit time-and-character word, then a 32-bit
    // duration. Only as many records as fit both the room and the body are decoded. For example,
    // an 80-byte body with maxCount 4 decodes 4 records and drains the other 48 bytes.
    const long long records = std::min(room, *n / 8);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(records) * 8);
    if (!readBody(*n, body.data(), body.size())) return 0;
    for (long long i = 0; i < records; ++i) {
        items[i].RecTimeAndChar = k3::loadLE<std::uint32_t>(body.data() + 8 * i);
        items[i].Duration = k3::loadLE<std::uint32_t>(body.data() + 8 * i + 4);
    }
    // Returns the smallest of ItemsCount, the room and the records in the body, never below 0. For
    // example, ItemsCount 10, maxCount 4 and an 80-byte body give min(10, 4, 10) = 4.
    return static_cast<std::int32_t>(std::max(0LL, std::min({k, room, *n / 8})));
}

} // namespace vaultdev
