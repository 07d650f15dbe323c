// The message framing of the remote archive protocol.
#include "HTTPClient.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/CodePage.h"

namespace vaultdev {

namespace {
// A peer that never ends its head must not grow it without bound.
constexpr std::size_t kMaxHeadLines = 4096;

// A line of only spaces, tabs, CR or LF counts as blank, and so does an empty line.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }
} // namespace

THTTPClient::THTTPClient(std::unique_ptr<k3::TTCPSocket> s) : sock(std::move(s)) {}

THTTPClient::THTTPClient(int acceptedSock) : sock(std::make_unique<k3::TTCPSocket>(acceptedSock)) {}

bool THTTPClient::SendReply(const std::string& command, const std::string& params, const std::string& description) {
    std::string text = command + " " + params + " " + description + "\r\n";
    // Every entry of dict is sent as it stands, whatever the caller put there before this reply.
    for (const auto& [key, value] : dict) text += key + ": " + value + "\r\n";
    return sock->SendLine(text);
}

bool THTTPClient::SendReply(const std::string& command, const std::string& params, const std::string& description,
                            const void* pBuf, int bufSize) {
    if (pBuf && bufSize > 0) dict["Content-Length"] = std::to_string(bufSize);
    if (!SendReply(command, params, description)) return false;
    // The body is sent only after the head went out. True means every byte of it was sent.
    return !(pBuf && bufSize > 0) || sock->SendBuf(pBuf, bufSize) == bufSize;
}

bool THTTPClient::ReadCommand() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The time-out is one budget for the whole head, not for each line. For example, with 1000 ms
    // and 300 ms already spent, the next ReadLine gets 700, and -1 means no limit.
    auto left = [&]() -> int {
        if (readTimeoutMs_ < 0) return -1;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return static_cast<int>(std::max<long long>(0, readTimeoutMs_ - spent));
    };
    auto fail = [&] {
        // The socket is marked disconnected so that later reads cannot resume in the middle of a
        // message.
        sock->Setconnected(false);
        return false;
    };
    std::vector<std::string> lines;
    std::size_t headBytes = 0;
    for (;;) {
        std::string line = sock->ReadLine(left());
        // An empty result on a socket that is no longer connected means the peer closed.
        if (line.empty() && !sock->connected()) return false;
        // An empty result once the budget is used up is a time-out, which ends the connection.
        if (line.empty() && readTimeoutMs_ >= 0 && left() == 0) return fail();   // timed out
        if (blank(line)) break;
        headBytes += line.size();
        // Limits are checked before the line is kept. The 4097th line, or a head over 1 MiB, ends
        // the connection.
        if (lines.size() >= kMaxHeadLines || headBytes > kMaxHeadBytes) return fail();
        lines.push_back(std::move(line));
    }
    dict.clear();
    // A blank first line gives an empty head: false, and the connection stays open.
    if (lines.empty()) return false;
    parser.SetSplitter(" ");
    parser.SetLine(lines[0]);
    if (parser.Items.size() < 3) return false;
    const std::string command = parser.Items[0], params = parser.Items[1], description = parser.Items[2];
    parser.SetSplitter(":");
    // The header lines are split on ':'. The first line with fewer than two items stops the header
    // parsing, and the lines after it are ignored.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        parser.SetLine(lines[i]);
        if (parser.Items.size() < 2) break;
        // A repeated key rejects the whole message.
        if (!dict.emplace(parser.Items[0], parser.Items[1]).second) return false;
    }
    CommandEvent(command, params, description, dict);
    return true;
}

bool THTTPClient::ReadData(void* buf, int maxSize) {
    // A size of zero or less needs no read and succeeds.
    if (maxSize <= 0) return true;
    if (sock->ReadData(buf, maxSize, readTimeoutMs_)) return true;
    sock->Setconnected(false);
    return false;
}

void THTTPClient::CommandEvent(const std::string& command, const std::string& params, const std::string& description,
                               const Dictionary& items) {
    if (FOnCommand) FOnCommand(*this, command, params, items, description);
}

} // namespace vaultdev
