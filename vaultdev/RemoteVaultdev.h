// TRemoteVaultdev: a library instance that answers the four archive queries by
// asking an archive server in "KAP/1.0"; TK3RemoteArchiveClient is its side of
// the connection and keeps the first line of the last reply.
//
// One request at a time: a remote instance has no lock and must not be
// queried from two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "HTTPClient.h"
#include "Vaultdev.hpp"

namespace vaultdev {

class TK3RemoteArchiveClient : public THTTPClient {
public:
    using THTTPClient::THTTPClient;
    std::string last_command, last_params, last_description;

protected:
    void CommandEvent(const std::string& command, const std::string& params, const std::string& description,
                      const Dictionary& items) override;
};

class TRemoteVaultdev : public TVaultdev {
public:
    // Connects at once; throws std::runtime_error("Inaccessible archive server").
    TRemoteVaultdev(std::string ip, std::uint16_t port);

    std::int32_t GetServerList(std::uint8_t* names, std::int32_t maxCount, k3::TDateTime date) override;
    std::int32_t GetCamList(const std::string& server, std::uint8_t* names, std::int32_t maxCount) override;
    bool GetDays(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime fromDate, k3::TDateTime toDate) override;
    std::int32_t GetRecordList(const std::string& server, const std::string& camera, TRecordItem* items,
                               std::int32_t maxCount, k3::TDateTime date) override;

    static constexpr int kReplyTimeoutMs = 10000;
    // How long a reply may keep a request waiting (default kReplyTimeoutMs).
    void SetReadTimeoutMs(int ms);

    // The date as the requests carry it (the short date format).
    static std::string wireDate(k3::TDateTime t);

private:
    // Sends the request in `dict` and reads the reply head; true on "200" "OK".
    bool request(const std::string& command);
    std::int32_t names(const std::string& header, std::uint8_t* out, std::int32_t maxCount);
    // Reads an n-byte body, keeping the first `keep` bytes in `out`.
    bool readBody(long long n, std::uint8_t* out, std::size_t keep);

    std::string IP;
    std::uint16_t port = 0;
    std::unique_ptr<TK3RemoteArchiveClient> remote_cLient;   // owns the socket
};

} // namespace vaultdev
