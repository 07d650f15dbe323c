// The text protocol of the ZELK relay servers: the requests the driver sends
// (each line ending in CR LF, the first carrying the command and the
// account), the reply reader, the checks of operator input that would forge
// fields of a request, and the RTSP address of a server camera. No I/O here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k3::zelk {

// The protocol words of the add-camera request, by the dialog's index 0..7.
inline constexpr std::array<const char*, 8> kProtocolNames = {
    "Sony2", "Apix2", "Panasonic", "Hik2", "Dahua1", "Dahua2", "Onvif", "MicroDigital",
};

struct TAccount {
    std::string userName;
    std::string passWord;
};

// A user to add: the station user's login, password, rights and the names
// of the cameras it may see.
struct TZelkUser {
    std::string Login;
    std::string Pass;
    bool addNew = false;
    bool addCam = false;
    std::vector<std::string> allowedCams;
};

// Whether a text may stand in a request field: no CR, LF, '/', ':', '@' or
// '"' (each would end the field or the line early and forge another).
bool fieldSafe(const std::string& text);

// "CMD /user:password@/" CR LF, then the further lines, each with CR LF.
std::string request(const std::string& command, const TAccount& account, const std::vector<std::string>& lines = {});
std::string addCamRequest(const TAccount& account, const std::string& caption, const std::string& address,
                          const std::string& user, const std::string& password, int ipCamType, int port);
std::string delCamsRequest(const TAccount& account, const std::vector<std::string>& handles);
std::string addUserRequest(const TAccount& account, const TZelkUser& user);
std::string delUsersRequest(const TAccount& account, const std::vector<std::string>& names);

// A reply: the first line's NAME and VALUE, and every line.
struct TReply {
    std::string name;
    std::string value;
    std::vector<std::string> lines;
    bool error() const { return value == "ERROR"; }
    // The text after the first "=" of line `index` (0-based), empty if none.
    std::string valueAt(std::size_t index) const;
    // The count in line `index`, clamped to the lines that follow it.
    std::size_t countAt(std::size_t index) const;
};
// Nullopt when the reply has no line.
std::optional<TReply> parseReply(const std::string& text);

// The RTSP address of a server camera:
// "rtsp://<server>:<port>/<user>:<password>@<handle>:<client>".
std::string rtspAddress(const std::string& server, std::uint32_t port, const TAccount& account,
                        const std::string& handle, std::uint16_t client);
// The client number: the last two bytes of the hardware address of the first
// network adapter that is not loopback (second-to-last byte low), 0 when none.
std::uint16_t clientNumber();
// The same from a hardware address (6 bytes); for tests.
std::uint16_t clientNumberOf(const std::array<std::uint8_t, 6>& mac);

// A camera handle from the network: digits only (it names a file).
bool handleSafe(const std::string& handle);

} // namespace k3::zelk
