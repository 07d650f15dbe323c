// k3onvif: the ONVIF helper of the station (the program the station starts
// as "onvif.exe").
//
//   k3onvif command set_time
//       Sets the clock of every device listed on standard input, one line per
//       device: address TAB ONVIF-port TAB user TAB password LF (a blank
//       stands for an empty user or password). Passwords never travel on the
//       command line.
//   k3onvif Lang L Back_Color B Font_Color F Parent P call_back_wnd TITLE
//           [Accounts stdin]
//       Searches the local network (WS-Discovery), asks each device for its
//       device information (printed: "DEVICE <address> <serial number>")
//       and its stream addresses, and sends the result to the window TITLE
//       as copy-data (record count as the data value, 328-byte records).
//       With "Accounts stdin", the accounts to try on each device come on
//       standard input, one line each: user TAB password LF; the first that
//       the device accepts goes into its records. Without, or when none is
//       accepted, the device is asked without an account.
//
// Environment, for tests and for networks without multicast:
//   K3ONVIF_CANNED=FILE          deliver the devices of FILE instead of
//                                searching (lines: address TAB port TAB user
//                                TAB password TAB rtsp-address)
//   K3ONVIF_PROBE_TARGET=H:P     send the discovery probe to H:P instead of
//                                239.255.255.250:3702
//   K3ONVIF_WAIT_MS=N            how long to collect probe answers (3000)
//   K3ONVIF_DISCOVER_ONLY=1      print "FOUND <service address>" per answer
//                                and do not ask the devices for streams
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <onvif.h>

#include "OnvifRecord.h"
#include "platform/LocalWindows.h"

namespace {

using k3::TOnvifRecord;

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) parts.push_back(part);
    return parts;
}

std::string blankless(const std::string& s) { return s == " " ? std::string() : s; }

void copyField(char* dst, std::size_t cap, const std::string& s) {
    std::snprintf(dst, cap, "%s", s.c_str());
}

// The device service address of an ONVIF device.
std::string deviceService(const std::string& address, int port) {
    const bool v6 = address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/onvif/device_service";
}

struct DataDeleter {
    void operator()(OnvifData* d) const { free(d); }
};
std::unique_ptr<OnvifData, DataDeleter> newData(const std::string& service, const std::string& user,
                                                const std::string& password) {
    auto* d = static_cast<OnvifData*>(calloc(1, sizeof(OnvifData)));
    copyField(d->xaddrs, sizeof d->xaddrs, service);
    copyField(d->device_service, sizeof d->device_service, service);
    copyField(d->username, sizeof d->username, user);
    copyField(d->password, sizeof d->password, password);
    return std::unique_ptr<OnvifData, DataDeleter>(d);
}

int setTime() {
    std::string line;
    int failed = 0;
    while (std::getline(std::cin, line)) {
        const auto f = splitTabs(line);
        if (f.size() != 4) continue;
        const std::string& address = f[0];
        auto data = newData(deviceService(address, std::atoi(f[1].c_str())), blankless(f[2]), blankless(f[3]));
        getTimeOffset(data.get());
        if (setSystemDateAndTime(data.get()) != 0) {
            std::fprintf(stderr, "k3onvif: the clock of %s was not set: %s\n", address.c_str(), data->last_error);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

std::vector<TOnvifRecord> cannedDevices(const char* file) {
    std::vector<TOnvifRecord> records;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        if (f.size() != 5) continue;
        records.push_back({f[0], std::atoi(f[1].c_str()), blankless(f[2]), blankless(f[3]), f[4]});
    }
    return records;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto a = text.find(open);
    if (a == std::string::npos) return {};
    const auto b = text.find(close, a + open.size());
    return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

// The first service address of a probe match ("...XAddrs>http://a/b http://c/d</...").
std::string xaddrsOf(const std::string& reply) {
    const auto tag = reply.find("XAddrs>");
    if (tag == std::string::npos) return {};
    const auto end = reply.find('<', tag);
    std::string list = reply.substr(tag + 7, end == std::string::npos ? std::string::npos : end - tag - 7);
    return list.substr(0, list.find(' '));
}

// Sends one WS-Discovery probe and collects the service addresses of the
// answers, each once.
std::vector<std::string> discover() {
    std::string host = "239.255.255.250";
    int port = 3702;
    if (const char* target = std::getenv("K3ONVIF_PROBE_TARGET")) {
        const std::string t = target;
        const auto colon = t.rfind(':');
        host = t.substr(0, colon);
        if (colon != std::string::npos) port = std::atoi(t.c_str() + colon + 1);
    }
    int waitMs = 3000;
    if (const char* w = std::getenv("K3ONVIF_WAIT_MS")) waitMs = std::max(1, std::atoi(w));

    std::vector<std::string> found;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return found;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
        ::close(fd);
        return found;
    }
    char probe[4096] = {};
    getDiscoveryXml2(probe, sizeof probe);
    ::sendto(fd, probe, std::strlen(probe), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<char> buf(65536);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) continue;
        const std::string reply(buf.data(), static_cast<std::size_t>(n));
        if (reply.find("ProbeMatch") == std::string::npos) continue;
        const std::string x = xaddrsOf(reply);
        if (!x.empty() && std::find(found.begin(), found.end(), x) == found.end()) found.push_back(x);
    }
    ::close(fd);
    return found;
}

struct Account {
    std::string user, password;
};

// The accounts of standard input (user TAB password per line).
std::vector<Account> accountsFromInput() {
    std::vector<Account> accounts;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto f = splitTabs(line);
        if (f.size() == 2) accounts.push_back({blankless(f[0]), blankless(f[1])});
    }
    return accounts;
}

// The streams of one device, one record per profile, asked with the first
// account the device accepts (or none).
std::vector<TOnvifRecord> streamsOf(const std::string& service, std::vector<Account> accounts) {
    std::vector<TOnvifRecord> records;
    accounts.push_back({});
    for (const Account& account : accounts) {
        auto data = newData(service, account.user, account.password);
        char host[128] = {};
        extractHost(data->xaddrs, host);
        int port = 80;
        if (const std::string port_ = between(service + "/", host + std::string(":"), "/"); !port_.empty())
            port = std::atoi(port_.c_str());
        getTimeOffset(data.get());
        if (getCapabilities(data.get()) != 0) continue;
        if (getDeviceInformation(data.get()) == 0)
            std::printf("DEVICE %s %s\n", host, data->serial_number);
        for (int profile = 0; profile < 8; ++profile) {
            if (getProfileToken(data.get(), profile) != 0 || data->profileToken[0] == '\0') break;
            if (getStreamUri(data.get()) != 0) continue;
            records.push_back({host, port, account.user, account.password, data->stream_uri});
        }
        if (!records.empty()) break;
    }
    return records;
}

int search(const std::map<std::string, std::string>& args) {
    const auto wnd = args.find("call_back_wnd");
    if (wnd == args.end() || wnd->second.empty()) {
        std::fprintf(stderr, "k3onvif: no call_back_wnd\n");
        return 2;
    }
    std::vector<TOnvifRecord> records;
    if (const char* canned = std::getenv("K3ONVIF_CANNED")) {
        records = cannedDevices(canned);
    } else {
        const bool discoverOnly = std::getenv("K3ONVIF_DISCOVER_ONLY") != nullptr;
        const auto accountsArg = args.find("Accounts");
        const std::vector<Account> accounts =
            accountsArg != args.end() && accountsArg->second == "stdin" ? accountsFromInput() : std::vector<Account>{};
        for (const std::string& service : discover()) {
            if (discoverOnly) {
                std::printf("FOUND %s\n", service.c_str());
                continue;
            }
            for (auto& r : streamsOf(service, accounts)) records.push_back(std::move(r));
        }
        std::fflush(stdout);
    }
    const auto block = k3::onvifRecordBlock(records);
    if (!k3::platform::CopyDataToWindow(wnd->second, records.size(), block.data(), block.size())) {
        std::fprintf(stderr, "k3onvif: the calling window %s is gone\n", wnd->second.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "command" && args[1] == "set_time") return setTime();
    std::map<std::string, std::string> named;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) named[args[i]] = args[i + 1];
    return search(named);
}
