// THTTPClient: one side of a small HTTP-shaped text protocol over TTCPSocket:
// a first line of three blank-separated fields, "key: value" header lines, an
// empty line, and an optional body announced by "Content-Length". Used by the
// remote archive client and by the test suite's archive server.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/LineParser.h"
#include "common/TCPSocket.h"

namespace vaultdev {

class THTTPClient {
public:
    using Dictionary = std::map<std::string, std::string>;
    using THTTPCommandEvent = std::function<void(THTTPClient& sender, const std::string& command,
                                                 const std::string& params, const Dictionary& items,
                                                 const std::string& description)>;

    explicit THTTPClient(std::unique_ptr<k3::TTCPSocket> sock);
    explicit THTTPClient(int acceptedSock);
    virtual ~THTTPClient() = default;
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    // Sends the first line, every entry of `dict`, and the empty line.
    bool SendReply(const std::string& command, const std::string& params, const std::string& description);
    // The same with a body; sets "Content-Length" when there is one.
    bool SendReply(const std::string& command, const std::string& params, const std::string& description,
                   const void* pBuf, int bufSize);
    // Reads one message head into `dict` and reports it through
    // CommandEvent. False when the connection ends, the head is bad or too
    // big, or the time-out passes; a head that fails ends the connection, so
    // that nothing later is read out of step.
    virtual bool ReadCommand();
    // Reads exactly maxSize bytes; on a failure or time-out the connection ends.
    virtual bool ReadData(void* buf, int maxSize);
    // Time a head, or a body, may take to arrive; -1 (the default): no limit.
    void SetReadTimeoutMs(int ms) { readTimeoutMs_ = ms; }

    // The largest head accepted, bytes.
    static constexpr std::size_t kMaxHeadBytes = 1 << 20;
    void SetOnCommand(THTTPCommandEvent e) { FOnCommand = std::move(e); }

    k3::TTCPSocket& socket() { return *sock; }
    Dictionary dict;

protected:
    virtual void CommandEvent(const std::string& command, const std::string& params, const std::string& description,
                              const Dictionary& items);

private:
    THTTPCommandEvent FOnCommand;
    int readTimeoutMs_ = -1;
    std::unique_ptr<k3::TTCPSocket> sock;
    k3::TLineParser parser{" "};
};

} // namespace vaultdev
