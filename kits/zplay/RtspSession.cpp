// The interleaved-TCP RTSP session (RtspSession.h).
#include "RtspSession.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

namespace k3::zplay {

namespace {

constexpr std::size_t kBufferBytes = 512u << 10;   // a burst of several pictures
constexpr std::size_t kMaxMessageBytes = 64u << 10;
constexpr const char* kUserAgent = "ZPlay";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string md5Hex(const std::string& s) {
    std::uint8_t d[16];
    av_md5_sum(d, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 32);
}

std::vector<std::uint8_t> base64Decoded(const std::string& s) {
    std::vector<std::uint8_t> out(s.size() * 3 / 4 + 4);
    const int n = av_base64_decode(out.data(), s.c_str(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// key=value or key="value" parameters of an authentication header.
std::string authParam(const std::string& header, const std::string& key) {
    const std::string h = lower(header);
    std::size_t at = 0;
    while ((at = h.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || h[at - 1] == ' ' || h[at - 1] == ',') break;
        ++at;
    }
    if (at == std::string::npos) return {};
    std::size_t v = at + key.size() + 1;
    if (v < header.size() && header[v] == '"') {
        const auto end = header.find('"', v + 1);
        return header.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
    }
    const auto end = header.find(',', v);
    return trim(header.substr(v, end == std::string::npos ? std::string::npos : end - v));
}

} // namespace

// ------------------------------------------------------------- parsing

bool RtspSession::parseUrl(const std::string& uri, Url& out) {
    out = Url{};
    if (lower(uri.substr(0, 7)) != "rtsp://") return false;
    std::string rest = uri.substr(7);
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out.path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const auto colon = info.find(':');
        out.user = percentDecoded(info.substr(0, colon));
        if (colon != std::string::npos) out.password = percentDecoded(info.substr(colon + 1));
    }
    out.hostPort = authority;
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return false;
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
    } else {
        const auto colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (!portText.empty()) {
        char* end = nullptr;
        const long p = std::strtol(portText.c_str(), &end, 10);
        if (*end != '\0' || p <= 0 || p > 65535) return false;
        out.port = static_cast<int>(p);
    }
    return !out.host.empty();
}

RtspSession::Sdp RtspSession::parseSdp(const std::string& text) {
    Sdp sdp;
    std::istringstream in(text);
    std::string line;
    enum { Session, Video, Other } section = Session;
    bool taken = false;   // the first H.264 video section is the one read
    std::string pt;
    while (std::getline(in, line)) {
        line = trim(line);
        if (startsWith(line, "m=")) {
            section = Other;
            if (startsWith(line, "m=video") && !taken) {
                std::istringstream m(line.substr(2));
                std::string media, port, proto;
                m >> media >> port >> proto >> pt;
                section = Video;
                taken = true;
                sdp.payloadType = std::atoi(pt.c_str());
            }
            continue;
        }
        if (!startsWith(line, "a=")) continue;
        const std::string attr = line.substr(2);
        if (startsWith(attr, "control:")) {
            if (section == Session) sdp.sessionControl = trim(attr.substr(8));
            else if (section == Video) sdp.mediaControl = trim(attr.substr(8));
        } else if (section == Video && startsWith(attr, "rtpmap:" + pt + " ")) {
            const std::string enc = attr.substr(8 + pt.size());
            const auto slash = enc.find('/');
            if (lower(enc.substr(0, slash)) == "h264") sdp.h264 = true;
            else sdp.otherVideo = true;
            if (slash != std::string::npos) sdp.clockRate = std::max(1, std::atoi(enc.c_str() + slash + 1));
        } else if (section == Video && startsWith(attr, "fmtp:" + pt + " ")) {
            std::istringstream params(attr.substr(6 + pt.size()));
            std::string p;
            while (std::getline(params, p, ';')) {
                p = trim(p);
                const auto eq = p.find('=');
                const std::string key = lower(p.substr(0, eq));
                const std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
                if (key == "packetization-mode" && std::atoi(value.c_str()) > 1) sdp.otherVideo = true;
                if (key == "sprop-parameter-sets") {
                    std::istringstream sets(value);
                    std::string set;
                    while (std::getline(sets, set, ',')) {
                        auto nal = base64Decoded(set);
                        if (nal.empty()) continue;
                        if ((nal[0] & 0x1F) == 7 && sdp.sps.empty()) sdp.sps = std::move(nal);
                        else if ((nal[0] & 0x1F) == 8 && sdp.pps.empty()) sdp.pps = std::move(nal);
                    }
                }
            }
        }
    }
    if (sdp.otherVideo) sdp.h264 = false;
    return sdp;
}

std::string RtspSession::resolveControl(const std::string& base, const std::string& control) {
    if (control.empty() || control == "*") return base;
    if (lower(control.substr(0, 7)) == "rtsp://") return control;
    if (!base.empty() && base.back() == '/') return base + control;
    return base + "/" + control;
}

std::string RtspSession::Response::header(const std::string& name) const {
    const std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == want) return v;
    return {};
}

// ------------------------------------------------------------- network

RtspSession::RtspSession() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), buf_(kBufferBytes) {}

RtspSession::~RtspSession() {
    close();
    if (wake_ >= 0) ::close(wake_);
}

void RtspSession::interrupt() {
    interrupted_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    }
    std::lock_guard lk(fdLock_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);   // a blocked read returns at once
}

bool RtspSession::waitReady(short events, int timeoutMs) {
    pollfd p[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (interrupted_) return false;
        const int rc = ::poll(p, 2, timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0 && !interrupted_ && (p[0].revents & (events | POLLERR | POLLHUP)) != 0;
    }
}

bool RtspSession::connectTo(const Url& url, int timeoutMs, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(url.host.c_str(), std::to_string(url.port).c_str(), &hints, &list);
    if (rc != 0) {
        error = std::string("cannot resolve the host: ") + gai_strerror(rc);
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, &::freeaddrinfo);
    for (addrinfo* a = list; a && !interrupted_; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        {
            std::lock_guard lk(fdLock_);
            fd_ = fd;
        }
        int ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS;
        if (ok && !waitReady(POLLOUT, timeoutMs)) ok = 0;
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ok && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0)) ok = 0;
        if (ok) {
            // Blocking from now on: reads wait in the kernel, bounded by the time-out.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            const int rcvbuf = 1 << 20;   // a key frame arrives as one burst
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
            return true;
        }
        error = std::string("cannot connect: ") + std::strerror(soError ? soError : errno ? errno : ETIMEDOUT);
        std::lock_guard lk(fdLock_);
        ::close(fd_);
        fd_ = -1;
    }
    if (interrupted_) error = "stopped";
    return false;
}

bool RtspSession::sendAll(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string RtspSession::authorization(const std::string& method, const std::string& url) const {
    if (authScheme_ == "basic") {
        const std::string plain = url_.user + ":" + url_.password;
        std::vector<char> out(AV_BASE64_SIZE(plain.size()));
        av_base64_encode(out.data(), static_cast<int>(out.size()), reinterpret_cast<const std::uint8_t*>(plain.data()),
                         static_cast<int>(plain.size()));
        return "Authorization: Basic " + std::string(out.data()) + "\r\n";
    }
    if (authScheme_ == "digest") {
        const std::string ha1 = md5Hex(url_.user + ":" + realm_ + ":" + url_.password);
        const std::string ha2 = md5Hex(method + ":" + url);
        std::string header = "Authorization: Digest username=\"" + url_.user + "\", realm=\"" + realm_ +
                             "\", nonce=\"" + nonce_ + "\", uri=\"" + url + "\"";
        if (qop_.empty()) {
            header += ", response=\"" + md5Hex(ha1 + ":" + nonce_ + ":" + ha2) + "\"";
        } else {
            char nc[9];
            std::snprintf(nc, sizeof nc, "%08x", nonceCount_);
            char cnonce[17];
            std::snprintf(cnonce, sizeof cnonce, "%016llx",
                          static_cast<unsigned long long>(std::random_device{}()) << 32 | std::random_device{}());
            header += ", qop=auth, nc=" + std::string(nc) + ", cnonce=\"" + cnonce + "\", response=\"" +
                      md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2) + "\"";
        }
        if (!opaque_.empty()) header += ", opaque=\"" + opaque_ + "\"";
        return header + "\r\n";
    }
    return {};
}

bool RtspSession::readResponse(Response& out, std::string& error) {
    out = Response{};
    for (;;) {
        // Interleaved data may come before the answer (keep-alive while
        // playing, PLAY answered after the first packets): skipped here.
        while (have_ >= 4 && buf_[0] == '$') {
            const std::size_t len = (static_cast<std::size_t>(buf_[2]) << 8) | buf_[3];
            if (have_ < 4 + len) break;
            std::memmove(buf_.data(), buf_.data() + 4 + len, have_ - 4 - len);
            have_ -= 4 + len;
        }
        const std::string_view text(reinterpret_cast<const char*>(buf_.data()), have_);
        const auto end = have_ && buf_[0] != '$' ? text.find("\r\n\r\n") : std::string_view::npos;
        if (end != std::string_view::npos) {
            std::istringstream lines{std::string(text.substr(0, end))};
            std::string line;
            std::getline(lines, line);
            if (!startsWith(line, "RTSP/")) {
                error = "not an RTSP answer";
                return false;
            }
            out.status = std::atoi(line.c_str() + line.find(' ') + 1);
            while (std::getline(lines, line)) {
                const auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                out.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
            }
            const std::size_t bodyLen = static_cast<std::size_t>(std::max(0, std::atoi(out.header("Content-Length").c_str())));
            if (bodyLen > kMaxMessageBytes) {
                error = "answer too large";
                return false;
            }
            if (have_ >= end + 4 + bodyLen) {
                out.body.assign(text.substr(end + 4, bodyLen));
                const std::size_t used = end + 4 + bodyLen;
                std::memmove(buf_.data(), buf_.data() + used, have_ - used);
                have_ -= used;
                return true;
            }
        } else if (have_ >= kMaxMessageBytes && buf_[0] != '$') {
            error = "answer too large";
            return false;
        }
        if (!waitReady(POLLIN, timeoutMs_)) {
            error = interrupted_ ? "stopped" : "no answer";
            return false;
        }
        const ssize_t n = ::recv(fd_, buf_.data() + have_, buf_.size() - have_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n == 0 ? "connection closed" : std::strerror(errno);
            return false;
        }
        have_ += static_cast<std::size_t>(n);
    }
}

bool RtspSession::request(const std::string& method, const std::string& url, const std::string& extra,
                          Response& out, std::string& error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                           "\r\nUser-Agent: " + kUserAgent + "\r\n";
        if (!session_.empty()) text += "Session: " + session_ + "\r\n";
        if (!authScheme_.empty()) {
            ++nonceCount_;
            text += authorization(method, url);
        }
        text += extra + "\r\n";
        if (!sendAll(text)) {
            error = "cannot send the request";
            return false;
        }
        if (!readResponse(out, error)) return false;
        if (out.status != 401 || attempt > 0 || url_.user.empty()) return true;
        // Asked for credentials: answer the strongest challenge we speak.
        authScheme_.clear();
        for (const auto& [k, v] : out.headers) {
            if (lower(k) != "www-authenticate") continue;
            const std::string scheme = lower(v.substr(0, v.find(' ')));
            if (scheme == "digest" && (authScheme_.empty() || authScheme_ == "basic")) {
                const std::string algorithm = lower(authParam(v, "algorithm"));
                if (!algorithm.empty() && algorithm != "md5") continue;
                authScheme_ = "digest";
                realm_ = authParam(v, "realm");
                nonce_ = authParam(v, "nonce");
                opaque_ = authParam(v, "opaque");
                qop_ = lower(authParam(v, "qop")).find("auth") != std::string::npos ? "auth" : "";
                nonceCount_ = 0;
            } else if (scheme == "basic" && authScheme_.empty()) {
                authScheme_ = "basic";
            }
        }
        if (authScheme_.empty()) return true;
    }
    return true;
}

RtspSession::Open RtspSession::open(const std::string& uri, int timeoutMs, std::string& error) {
    timeoutMs_ = timeoutMs;
    if (!parseUrl(uri, url_)) {
        error = "not an RTSP address";
        return Open::Unsupported;
    }
    if (!connectTo(url_, timeoutMs, error)) return Open::Failed;
    // The request URL without the credentials.
    const std::string base = "rtsp://" + url_.hostPort + url_.path;
    Response r;
    if (!request("DESCRIBE", base, "Accept: application/sdp\r\n", r, error)) return Open::Failed;
    if (r.status == 401) {
        error = "refused the credentials (401)";
        return Open::Failed;
    }
    if (r.status != 200) {
        error = "DESCRIBE answered " + std::to_string(r.status);
        return r.status >= 300 && r.status < 400 ? Open::Unsupported : Open::Failed;
    }
    const Sdp sdp = parseSdp(r.body);
    if (!sdp.h264) {
        error = sdp.otherVideo ? "the video is not H.264 in a mode read here" : "no video in the session";
        return Open::Unsupported;
    }
    std::string contentBase = r.header("Content-Base");
    if (contentBase.empty()) contentBase = r.header("Content-Location");
    if (contentBase.empty()) contentBase = base;
    sps_ = sdp.sps;
    pps_ = sdp.pps;
    clockRate_ = sdp.clockRate;

    const std::string setupUrl = resolveControl(contentBase, sdp.mediaControl);
    if (!request("SETUP", setupUrl, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", r, error))
        return Open::Failed;
    if (r.status != 200) {
        error = "SETUP answered " + std::to_string(r.status);
        return r.status == 461 || r.status == 501 ? Open::Unsupported : Open::Failed;
    }
    const std::string sessionHeader = r.header("Session");
    session_ = trim(sessionHeader.substr(0, sessionHeader.find(';')));
    if (const auto t = lower(sessionHeader).find("timeout="); t != std::string::npos)
        sessionTimeoutS_ = std::max(5, std::atoi(sessionHeader.c_str() + t + 8));
    const std::string transport = lower(r.header("Transport"));
    if (transport.find("tcp") == std::string::npos && transport.find("interleaved") == std::string::npos) {
        error = "the server does not interleave the stream";
        return Open::Unsupported;
    }
    if (const auto i = transport.find("interleaved="); i != std::string::npos)
        rtpChannel_ = std::atoi(transport.c_str() + i + 12);
    playUrl_ = resolveControl(contentBase, sdp.sessionControl);
    if (!request("PLAY", playUrl_, "Range: npt=0.000-\r\n", r, error)) return Open::Failed;
    if (r.status != 200) {
        error = "PLAY answered " + std::to_string(r.status);
        return Open::Failed;
    }
    return Open::Ok;
}

bool RtspSession::read(const RtpHandler& onRtp, std::string& error) {
    using Clock = std::chrono::steady_clock;
    // Keep-alive well within the session's time-out.
    const auto keepAlive = std::chrono::seconds(std::max(2, sessionTimeoutS_ / 2));
    auto nextKeepAlive = Clock::now() + keepAlive;
    for (;;) {
        std::size_t pos = 0;
        while (have_ - pos >= 4) {
            const std::uint8_t* p = buf_.data() + pos;
            if (p[0] == '$') {
                const std::size_t len = (static_cast<std::size_t>(p[2]) << 8) | p[3];
                if (have_ - pos < 4 + len) break;
                const std::uint8_t* rtp = p + 4;
                // RTP: version 2, CSRCs, an extension and padding to step over.
                if (p[1] == rtpChannel_ && len >= 12 && (rtp[0] >> 6) == 2) {
                    std::size_t head = 12 + 4u * (rtp[0] & 0x0F);
                    std::size_t tail = 0;
                    if ((rtp[0] & 0x10) != 0 && head + 4 <= len)
                        head += 4 + 4u * ((static_cast<std::size_t>(rtp[head + 2]) << 8) | rtp[head + 3]);
                    if ((rtp[0] & 0x20) != 0 && len > 0) tail = rtp[len - 1];
                    if (head + tail < len) {
                        const std::uint32_t ts = (static_cast<std::uint32_t>(rtp[4]) << 24) |
                                                 (static_cast<std::uint32_t>(rtp[5]) << 16) |
                                                 (static_cast<std::uint32_t>(rtp[6]) << 8) | rtp[7];
                        onRtp(std::span<const std::uint8_t>(rtp + head, len - head - tail), ts, (rtp[1] & 0x80) != 0);
                    }
                }
                pos += 4 + len;
                continue;
            }
            // An RTSP message between the packets (the keep-alive's answer, or
            // a request of the server): skipped whole.
            const std::string_view text(reinterpret_cast<const char*>(p), have_ - pos);
            if (text.substr(0, 4) == "RTSP" || std::isupper(p[0])) {
                const auto end = text.find("\r\n\r\n");
                if (end == std::string_view::npos) {
                    if (text.size() >= kMaxMessageBytes) {
                        error = "damaged stream";
                        return false;
                    }
                    break;
                }
                std::size_t body = 0;
                const std::string head = lower(std::string(text.substr(0, end)));
                if (const auto cl = head.find("content-length:"); cl != std::string::npos)
                    body = static_cast<std::size_t>(std::max(0, std::atoi(head.c_str() + cl + 15)));
                if (text.size() < end + 4 + body) break;
                if (head.find("rtsp/1.0 454") == 0) {
                    error = "the server forgot the session";
                    return false;
                }
                pos += end + 4 + body;
                continue;
            }
            ++pos;   // out of step: look for the next packet
        }
        if (pos > 0) {
            std::memmove(buf_.data(), buf_.data() + pos, have_ - pos);
            have_ -= pos;
        }
        if (Clock::now() >= nextKeepAlive) {
            nextKeepAlive = Clock::now() + keepAlive;
            std::string text = "GET_PARAMETER " + playUrl_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                               "\r\nUser-Agent: " + kUserAgent + "\r\nSession: " + session_ + "\r\n";
            if (!authScheme_.empty()) {
                ++nonceCount_;
                text += authorization("GET_PARAMETER", playUrl_);
            }
            if (!sendAll(text + "\r\n")) {
                error = "connection lost";
                return false;
            }
        }
        if (interrupted_) {
            error = "stopped";
            return false;
        }
        // One read takes whatever arrived; it waits in the kernel, at most
        // the time-out (SO_RCVTIMEO), and returns at once when interrupted.
        const ssize_t n = ::recv(fd_, buf_.data() + have_, buf_.size() - have_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = interrupted_ ? "stopped"
                    : n == 0 ? "connection closed"
                    : (errno == EAGAIN || errno == EWOULDBLOCK) ? "no data" : std::strerror(errno);
            return false;
        }
        have_ += static_cast<std::size_t>(n);
    }
}

void RtspSession::close() {
    std::lock_guard lk(fdLock_);
    if (fd_ < 0) return;
    if (!session_.empty() && !interrupted_) {
        // Best effort: the server ends the session now rather than at its time-out.
        const std::string text = "TEARDOWN " + playUrl_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                                 "\r\nUser-Agent: " + kUserAgent + "\r\nSession: " + session_ + "\r\n" +
                                 (authScheme_.empty() ? std::string() : authorization("TEARDOWN", playUrl_)) + "\r\n";
        [[maybe_unused]] const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(fd_);
    fd_ = -1;
    session_.clear();
}

} // namespace k3::zplay
