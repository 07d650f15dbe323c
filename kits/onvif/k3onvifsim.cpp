// k3onvifsim: an ONVIF camera on loopback for tests, the README and the
// demo. It answers the WS-Discovery probe (unicast, on a UDP port of
// 127.0.0.1) and the SOAP requests of the ONVIF helper on the TCP port of the
// same number: GetSystemDateAndTime, GetCapabilities, GetDeviceInformation,
// GetProfiles, GetStreamUri and SetSystemDateAndTime.
//
//   k3onvifsim [--port N] [--user U] [--password P] [--name MODEL]
//              [--stream RTSP-ADDRESS]...
//
// Each --stream is one media profile (Profile_1, Profile_2 ...), whose
// GetStreamUri answer is that address. With --user, every request but
// GetSystemDateAndTime must carry a WS-Security UsernameToken whose password
// digest (SHA-1 of nonce, creation time and password) matches the account;
// others get a SOAP fault "NotAuthorized".
//
// Prints "READY <port>" once it listens, then one line per request:
//   PROBE
//   SOAP <request> <user or -> ok|refused
//   SETTIME <user> <date-time type> <YYYY-MM-DD HH:MM:SS>   (after an accepted clock setting)
// Passwords are never printed. Ends on SIGTERM/SIGINT or when its parent ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "simcommon/LoopbackSocket.h"

namespace {

using k3::sim::bindLoopback;
using k3::sim::boundPort;

struct Options {
    std::string user;
    std::string password;
    std::string model = "K3-Sim-Camera";
    std::vector<std::string> streams;
    int port = 0;
};
Options gOptions;
std::mutex gOutLock;   // one printed line at a time

void say(const std::string& line) {
    std::lock_guard g(gOutLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The text of the first element with this local name (any prefix).
std::string element(const std::string& xml, const std::string& name) {
    const std::regex re("<([A-Za-z0-9_]+:)?" + name + "(\\s[^>]*)?>([^<]*)<");
    std::smatch m;
    return std::regex_search(xml, m, re) ? m[3].str() : std::string();
}

// The first element with one of these local names, as the request's name.
std::string requestOf(const std::string& body) {
    static const char* const kRequests[] = {"GetSystemDateAndTime", "SetSystemDateAndTime", "GetCapabilities",
                                            "GetDeviceInformation", "GetProfiles", "GetStreamUri"};
    std::string best;
    std::size_t bestAt = std::string::npos;
    for (const char* r : kRequests) {
        const std::regex re(std::string("<([A-Za-z0-9_]+:)?") + r + "[\\s/>]");
        std::smatch m;
        if (std::regex_search(body, m, re) && static_cast<std::size_t>(m.position(0)) < bestAt) {
            bestAt = static_cast<std::size_t>(m.position(0));
            best = r;
        }
    }
    return best;
}

// Checks the UsernameToken of a request; returns the user name it carries
// ("-" when none) and whether it matches the account.
std::pair<std::string, bool> checkAccount(const std::string& body) {
    const std::string user = element(body, "Username");
    const std::string digest = element(body, "Password");
    const std::string nonce = element(body, "Nonce");
    const std::string created = element(body, "Created");
    if (user.empty()) return {"-", gOptions.user.empty()};
    if (gOptions.user.empty()) return {user, true};
    gsize nonceSize = 0;
    guchar* nonceBytes = g_base64_decode(nonce.c_str(), &nonceSize);
    GChecksum* sha = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha, nonceBytes, nonceSize);
    g_checksum_update(sha, reinterpret_cast<const guchar*>(created.data()), created.size());
    g_checksum_update(sha, reinterpret_cast<const guchar*>(gOptions.password.data()), gOptions.password.size());
    guint8 raw[20];
    gsize rawSize = sizeof raw;
    g_checksum_get_digest(sha, raw, &rawSize);
    g_checksum_free(sha);
    g_free(nonceBytes);
    gchar* expected = g_base64_encode(raw, rawSize);
    const bool ok = user == gOptions.user && digest == expected;
    g_free(expected);
    return {user, ok};
}

const char* const kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:ter=\"http://www.onvif.org/ver10/error\">"
    "<SOAP-ENV:Body>";
const char* const kEnvelopeClose = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string service(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(gOptions.port) + "/onvif/" + path;
}

std::string dateTime(const std::tm& t) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "<tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second></tt:Time>"
                  "<tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>",
                  t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string profiles() {
    std::string out = "<trt:GetProfilesResponse>";
    for (std::size_t i = 0; i < gOptions.streams.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        out += "<trt:Profiles token=\"Profile_" + n + "\" fixed=\"true\"><tt:Name>Profile_" + n +
               "</tt:Name><tt:VideoSourceConfiguration token=\"VideoSource_1\"><tt:Name>VideoSource_1</tt:Name>"
               "<tt:UseCount>1</tt:UseCount><tt:SourceToken>VideoSource_1</tt:SourceToken>"
               "<tt:Bounds x=\"0\" y=\"0\" width=\"352\" height=\"288\"/></tt:VideoSourceConfiguration>"
               "<tt:VideoEncoderConfiguration token=\"VideoEncoder_" + n + "\"><tt:Name>VideoEncoder_" + n +
               "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution>"
               "<tt:Width>352</tt:Width><tt:Height>288</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality>"
               "<tt:RateControl><tt:FrameRateLimit>10</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
               "<tt:BitrateLimit>512</tt:BitrateLimit></tt:RateControl><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
               "</tt:VideoEncoderConfiguration></trt:Profiles>";
    }
    return out + "</trt:GetProfilesResponse>";
}

std::string streamUri(const std::string& body) {
    const std::string token = element(body, "ProfileToken");
    std::size_t index = 0;
    if (token.rfind("Profile_", 0) == 0) index = static_cast<std::size_t>(std::atoi(token.c_str() + 8));
    if (index == 0 || index > gOptions.streams.size()) return {};
    return "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + xmlEscape(gOptions.streams[index - 1]) +
           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
           "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>";
}

std::string fault(const std::string& subcode, const std::string& text) {
    return "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value><SOAP-ENV:Subcode>"
           "<SOAP-ENV:Value>ter:" + subcode + "</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code><SOAP-ENV:Reason>"
           "<SOAP-ENV:Text xml:lang=\"en\">" + text + "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>";
}

// The answer to one SOAP request: HTTP status and body content.
std::pair<int, std::string> answer(const std::string& body) {
    const std::string request = requestOf(body);
    if (request.empty()) return {400, fault("ActionNotSupported", "Unknown request")};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    if (request == "GetSystemDateAndTime") {
        say("SOAP GetSystemDateAndTime - ok");
        return {200, "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual"
                     "</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0"
                     "</tt:TZ></tt:TimeZone><tt:UTCDateTime>" + dateTime(utc) + "</tt:UTCDateTime><tt:LocalDateTime>" +
                         dateTime(utc) + "</tt:LocalDateTime></tds:SystemDateAndTime>"
                     "</tds:GetSystemDateAndTimeResponse>"};
    }
    const auto [user, ok] = checkAccount(body);
    say("SOAP " + request + " " + user + (ok ? " ok" : " refused"));
    if (!ok) return {400, fault("NotAuthorized", "Sender not Authorized")};
    if (request == "GetCapabilities")
        return {200, "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" + service("device_service") +
                         "</tt:XAddr></tt:Device><tt:Media><tt:XAddr>" + service("media_service") +
                         "</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast>"
                         "<tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP>"
                         "</tt:StreamingCapabilities></tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>"};
    if (request == "GetDeviceInformation")
        return {200, "<tds:GetDeviceInformationResponse><tds:Manufacturer>Korvan3</tds:Manufacturer><tds:Model>" +
                         xmlEscape(gOptions.model) + "</tds:Model><tds:FirmwareVersion>1.0</tds:FirmwareVersion>"
                         "<tds:SerialNumber>K3SIM-" + std::to_string(gOptions.port) +
                         "</tds:SerialNumber><tds:HardwareId>1</tds:HardwareId></tds:GetDeviceInformationResponse>"};
    if (request == "GetProfiles") return {200, profiles()};
    if (request == "GetStreamUri") {
        const std::string r = streamUri(body);
        if (r.empty()) return {400, fault("NoProfile", "No such profile")};
        return {200, r};
    }
    // SetSystemDateAndTime
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", std::atoi(element(body, "Year").c_str()),
                  std::atoi(element(body, "Month").c_str()), std::atoi(element(body, "Day").c_str()),
                  std::atoi(element(body, "Hour").c_str()), std::atoi(element(body, "Minute").c_str()),
                  std::atoi(element(body, "Second").c_str()));
    say("SETTIME " + user + " " + element(body, "DateTimeType") + " " + when);
    return {200, "<tds:SetSystemDateAndTimeResponse/>"};
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One HTTP exchange: a POST with a Content-Length body, one answer, closed.
void serveHttp(int fd) {
    std::string in;
    char buf[8192];
    std::size_t bodyAt = std::string::npos, length = 0;
    while (in.size() < (1u << 20)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        if (bodyAt == std::string::npos) {
            const auto end = in.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            bodyAt = end + 4;
            std::smatch m;
            const std::string head = in.substr(0, end);
            if (std::regex_search(head, m, std::regex("content-length:\\s*([0-9]+)", std::regex::icase)))
                length = static_cast<std::size_t>(std::stoul(m[1].str()));
        }
        if (in.size() >= bodyAt + length) break;
    }
    if (bodyAt != std::string::npos) {
        const auto [status, content] = answer(in.substr(bodyAt));
        const std::string body = kEnvelopeOpen + content + kEnvelopeClose;
        writeAll(fd, "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Bad Request") +
                         "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    ::close(fd);
}

std::string probeMatch(const std::string& probe) {
    const std::string relates = element(probe, "MessageID");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><SOAP-ENV:Header>"
           "<wsa:MessageID>uuid:k3onvifsim-match-" + std::to_string(gOptions.port) + "</wsa:MessageID>"
           "<wsa:RelatesTo>" + xmlEscape(relates) + "</wsa:RelatesTo>"
           "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
           "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference><wsa:Address>"
           "urn:uuid:k3onvifsim-" + std::to_string(gOptions.port) + "</wsa:Address></wsa:EndpointReference>"
           "<d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes>onvif://www.onvif.org/name/" +
           xmlEscape(gOptions.model) + " onvif://www.onvif.org/hardware/" + xmlEscape(gOptions.model) +
           "</d:Scopes><d:XAddrs>" + service("device_service") +
           "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

void probeLoop(int udp) {
    std::vector<char> buf(65536);
    for (;;) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(udp, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) continue;
        const std::string probe(buf.data(), static_cast<std::size_t>(n));
        if (probe.find("Probe") == std::string::npos || probe.find("ProbeMatch") != std::string::npos) continue;
        say("PROBE");
        const std::string match = probeMatch(probe);
        ::sendto(udp, match.data(), match.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
    }
}

} // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") gOptions.port = std::atoi(v.c_str());
        else if (k == "--user") gOptions.user = v;
        else if (k == "--password") gOptions.password = v;
        else if (k == "--name") gOptions.model = v;
        else if (k == "--stream") gOptions.streams.push_back(v);
        else {
            std::fprintf(stderr, "k3onvifsim: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (gOptions.streams.empty()) gOptions.streams.push_back("rtsp://127.0.0.1:554/Streaming/Channels/101");
    // The probe port has the number of the SOAP port; with an ephemeral
    // port, try again until both are free.
    int tcp = -1, udp = -1;
    for (int attempt = 0; attempt < 50 && udp < 0; ++attempt) {
        if (tcp >= 0) ::close(tcp);
        tcp = bindLoopback(SOCK_STREAM, gOptions.port);
        if (tcp < 0) break;
        udp = bindLoopback(SOCK_DGRAM, boundPort(tcp));
        if (gOptions.port != 0) break;
    }
    if (tcp < 0 || udp < 0) {
        std::fprintf(stderr, "k3onvifsim: cannot listen on port %d\n", gOptions.port);
        return 1;
    }
    gOptions.port = boundPort(tcp);
    std::thread(probeLoop, udp).detach();
    say("READY " + std::to_string(gOptions.port));
    for (;;) {
        pollfd p{tcp, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        const int fd = ::accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(serveHttp, fd).detach();
    }
}
