// The ZELK relay server's request texts and reply reader.
#include "korvan3/sources/zelk/ZELKProtocol.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace k3::zelk {

namespace {
// Ends every request line, the account line included; the tests compare whole request texts byte
// by byte.
constexpr const char* kEol = "\r\n";
}

// request() and the builders below never call this, so each caller checks operator fields first.
bool fieldSafe(const std::string& text) { return text.find_first_of("\r\n/:@\"") == std::string::npos; }

// Accepts 1 to 9 ASCII digits such as "0012"; "", "-1" and the ten-digit "1234567890" fail. The
// unsigned char cast keeps isdigit defined for bytes above 127.
bool handleSafe(const std::string& handle) {
    return !handle.empty() && handle.size() <= 9 &&
           std::all_of(handle.begin(), handle.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string request(const std::string& command, const TAccount& account, const std::vector<std::string>& lines) {
    // The account is inserted as is; an empty password still gives "/admin:@/".
    std::string text = command + " /" + account.userName + ":" + account.passWord + "@/" + kEol;
    for (const auto& l : lines) text += l + kEol;
    return text;
}

std::string addCamRequest(const TAccount& account, const std::string& caption, const std::string& address,
                          const std::string& user, const std::string& password, int ipCamType, int port) {
    // An index outside 0..7 falls back to entry 6: 3 gives Hik2, while -1 or 8 give Onvif.
    const char* protocol = ipCamType >= 0 && ipCamType < static_cast<int>(kProtocolNames.size())
                               ? kProtocolNames[static_cast<std::size_t>(ipCamType)]
                               : kProtocolNames[6];
    char line[1024];
    std::snprintf(line, sizeof line, "CAM_00=%s:%s/%s/%s/%d/%d/\"%s\"/", user.c_str(), password.c_str(),
                  address.c_str(), protocol, port, 1, caption.c_str());
    return request("ADDCAMS", account, {"CAMCOUNT=1", line});
}

std::string delCamsRequest(const TAccount& account, const std::vector<std::string>& handles) {
    std::vector<std::string> lines = {"CAMCOUNT=" + std::to_string(handles.size())};
    for (std::size_t k = 0; k < handles.size(); ++k) {
        char key[24];
        // Precision .2 pads the index to at least two digits: 0 gives CAM_00=, 12 gives CAM_12=,
        // 100 gives CAM_100=.
        std::snprintf(key, sizeof key, "CAM_%0.2d=", static_cast<int>(k));
        lines.push_back(key + handles[k]);
    }
    return request("DELCAMS", account, lines);
}

std::string addUserRequest(const TAccount& account, const TZelkUser& user) {
    // The three read rights are always granted; addNew and addCam each add a pair. Every allowed
    // camera ends in '/', so none leaves a bare ALLOWED_CAMS=.
    std::string rights = "RIGHTS=GETINFO/GET_USER_LIST/GETCAMS/";
    if (user.addNew) rights += "DEL_USER/ADD_USER/";
    if (user.addCam) rights += "DELCAMS/ADDCAMS/";
    std::string allowed = "ALLOWED_CAMS=";
    for (const auto& cam : user.allowedCams) allowed += cam + "/";
    return request("ADD_USER", account, {"USERNAME=" + user.Login, "PASSWORD=" + user.Pass, rights, allowed});
}

std::string delUsersRequest(const TAccount& account, const std::vector<std::string>& names) {
    std::vector<std::string> lines = {"USER_COUNT=" + std::to_string(names.size())};
    // Names follow the count as bare lines, without a key.
    lines.insert(lines.end(), names.begin(), names.end());
    return request("DEL_USER", account, lines);
}

std::string TReply::valueAt(std::size_t index) const {
    if (index >= lines.size()) return {};
    // Only the first '=' splits the line: "ERROR=a=b" gives "a=b".
    const auto eq = lines[index].find('=');
    return eq == std::string::npos ? std::string() : lines[index].substr(eq + 1);
}

std::size_t TReply::countAt(std::size_t index) const {
    const std::string v = valueAt(index);
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // Unreadable, zero or negative counts give 0; an overflowing one saturates to LONG_MAX in
    // strtol and is then clamped below.
    if (v.empty() || n <= 0) return 0;
    // With 4 lines and COUNT=5 at index 1, 2 lines remain, so reading index+1..index+count stays
    // inside lines.
    const std::size_t available = lines.size() > index + 1 ? lines.size() - index - 1 : 0;
    return std::min(static_cast<std::size_t>(n), available);
}

std::optional<TReply> parseReply(const std::string& text) {
    TReply r;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Only one trailing CR is stripped. A final CR LF adds no empty line, yet "\n" alone
        // yields one empty line, so only empty text gives nullopt.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        r.lines.push_back(std::move(line));
        start = end + 1;
    }
    if (r.lines.empty()) return std::nullopt;
    const auto eq = r.lines[0].find('=');
    // Without '=' the whole first line is the name and the value is empty.
    r.name = r.lines[0].substr(0, eq);
    r.value = eq == std::string::npos ? std::string() : r.lines[0].substr(eq + 1);
    return r;
}

std::string rtspAddress(const std::string& server, std::uint32_t port, const TAccount& account,
                        const std::string& handle, std::uint16_t client) {
    return "rtsp://" + server + ":" + std::to_string(port) + "/" + account.userName + ":" + account.passWord + "@" +
           handle + ":" + std::to_string(client);
}

std::uint16_t clientNumberOf(const std::array<std::uint8_t, 6>& mac) {
    // The second-to-last byte is the low one: ...12 34 gives 0x3412, which is 13330.
    return static_cast<std::uint16_t>(mac[4] | mac[5] << 8);
}

std::uint16_t clientNumber() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    std::uint16_t number = 0;
    // The first non-loopback packet entry with a 6-byte address wins, in the order getifaddrs
    // lists them; if there is none, the number stays 0.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        std::array<std::uint8_t, 6> mac{};
        std::copy(ll->sll_addr, ll->sll_addr + 6, mac.begin());
        number = clientNumberOf(mac);
        break;
    }
    freeifaddrs(list);
    return number;
}

} // namespace k3::zelk
