// The message framing of the remote archive protocol.
#include "HTTPClient.h"

#include <vector>

#include "common/CodePage.h"

namespace vaultdev {

namespace {
// A peer that never ends its head must not grow it without bound.
constexpr std::size_t kMaxHeadLines = 4096;

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }
} // namespace

THTTPClient::THTTPClient(std::unique_ptr<k3::TTCPSocket> s) : sock(std::move(s)) {}

THTTPClient::THTTPClient(int acceptedSock) : sock(std::make_unique<k3::TTCPSocket>(acceptedSock)) {}

bool THTTPClient::SendReply(const std::string& command, const std::string& params, const std::string& description) {
    std::string text = command + " " + params + " " + description + "\r\n";
    for (const auto& [key, value] : dict) text += key + ": " + value + "\r\n";
    return sock->SendLine(text);
}

bool THTTPClient::SendReply(const std::string& command, const std::string& params, const std::string& description,
                            const void* pBuf, int bufSize) {
    if (pBuf && bufSize > 0) dict["Content-Length"] = std::to_string(bufSize);
    if (!SendReply(command, params, description)) return false;
    return !(pBuf && bufSize > 0) || sock->SendBuf(pBuf, bufSize) == bufSize;
}

bool THTTPClient::ReadCommand() {
    std::vector<std::string> lines;
    for (;;) {
        std::string line = sock->ReadLine(-1);
        if (line.empty() && !sock->connected()) return false;
        if (blank(line)) break;
        if (lines.size() >= kMaxHeadLines) return false;
        lines.push_back(std::move(line));
    }
    dict.clear();
    if (lines.empty()) return false;
    parser.SetSplitter(" ");
    parser.SetLine(lines[0]);
    if (parser.Items.size() < 3) return false;
    const std::string command = parser.Items[0], params = parser.Items[1], description = parser.Items[2];
    parser.SetSplitter(":");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        parser.SetLine(lines[i]);
        if (parser.Items.size() < 2) break;
        if (!dict.emplace(parser.Items[0], parser.Items[1]).second) return false;
    }
    CommandEvent(command, params, description, dict);
    return true;
}

bool THTTPClient::ReadData(void* buf, int maxSize) {
    if (maxSize <= 0) return true;
    return sock->ReadData(buf, maxSize, -1);
}

void THTTPClient::CommandEvent(const std::string& command, const std::string& params, const std::string& description,
                               const Dictionary& items) {
    if (FOnCommand) FOnCommand(*this, command, params, items, description);
}

} // namespace vaultdev
