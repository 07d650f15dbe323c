// k3zelksim: a ZELK relay server on loopback for tests, the README and the
// demo. It answers the control requests of the ZELK driver (cameras, users,
// name, port, version, reboot) and re-serves each of its cameras as RTSP on
// the same port: the test picture of k3rtspserver with "/camNN" burned in.
//
//   k3zelksim [--port N] [--user U] [--password P] [--name NAME]
//             [--cam CAPTION]... [--log FILE] [--size WxH] [--fps N]
//
// Prints "READY <port>" once it accepts connections, and "PORT <port>"
// after a confirmed port change. Every request is logged (to --log, else
// standard error) with its account masked. Ends on SIGTERM/SIGINT or when
// its parent ends.
//
// Commands on standard input (what another operator of the server would do,
// and what a test checks), each answered with one line "OK ..." or
// "ERROR ...":
//   ADDCAM <caption>    adds a camera; answers its handle
//   DELCAM <handle>     deletes a camera
//   REQUEST <n>         the n-th control request received (from 0), its
//                       bytes exactly as they came, in hexadecimal
//
// A connection whose first four bytes are capital letters is RTSP and goes
// to the GStreamer RTSP server; any other is a control connection: frames
// of a 4-byte little-endian length and the text (KServClient.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerOptions.h"
#include "simcommon/LoopbackSocket.h"

namespace {

// One camera: its caption, its protocol and address as the third and second ADDCAMS fields give
// them. Cameras added on the command line or on standard input use "Onvif" and 127.0.0.1.
struct Camera {
    std::string caption;
    std::string protocol = "Onvif";
    std::string address;
};

// The state shared by the connection threads, the standard-input thread and the main loop, which
// reaches it through make_path.
struct Sim {
    std::mutex lock;   // guards everything below
    std::string user = "admin";
    std::string password;
    std::string name = "ZELK-SIM";
    std::map<int, Camera> cams;
    // Filled only by ADD_USER; the same name may appear more than once.
    std::vector<std::pair<std::string, bool>> users;   // name, admin
    // Only ever incremented, so the handle of a deleted camera is not given out again.
    int nextHandle = 1;
    // Replaced by a confirmed SET_PORT; acceptLoop reads it again on every poll.
    int listenFd = -1;
    int port = 0;
    std::ofstream log;
    // Only its first mount is used: the template of size, rate and still for every camera.
    k3::rtsp::ServerOptions picture;
    std::vector<std::string> received;   // the control requests as they came (at most kKeptRequests)
};

// Requests received after this many are not kept, and REQUEST for them answers an error.
constexpr std::size_t kKeptRequests = 10000;

Sim gSim;
GstRTSPServer* gServer = nullptr;
GstRTSPMountPoints* gMounts = nullptr;
GMainLoop* gLoop = nullptr;

// "%.2d" pads to at least two digits: handle 3 gives "/cam03" and handle 123 gives "/cam123".
std::string mountOf(int handle) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "/cam%.2d", handle);
    return buf;
}

// The copied template keeps its size, rate and still flag, and only the path changes. The factory
// is shared, so all clients of one camera use one pipeline. The mount points take over the factory
// reference.
void addMount(int handle) {
    k3::rtsp::MountSpec spec = gSim.picture.mounts.front();
    spec.path = mountOf(handle);
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, k3::rtsp::launchLine(spec, gSim.picture).c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_mount_points_add_factory(gMounts, spec.path.c_str(), factory);
}

void removeMount(int handle) { gst_rtsp_mount_points_remove_factory(gMounts, mountOf(handle).c_str()); }

// Takes gSim.lock, so it must not be called by code that already holds it; handle therefore logs
// before it locks.
void writeLog(const std::string& line) {
    std::lock_guard g(gSim.lock);
    if (gSim.log.is_open()) gSim.log << line << std::endl;
    else std::fprintf(stderr, "k3zelksim: %s\n", line.c_str());
}

// --- RTSP addresses: /<user>:<password>@<handle>:<client>[/rest] -> /camNN[/rest]

bool accountOk(const std::string& user, const std::string& password) {
    // Also takes gSim.lock.
    std::lock_guard g(gSim.lock);
    return user == gSim.user && password == gSim.password;
}

// A subclass of the mount points whose only change is the make_path override installed below.
struct ZelkMounts {
    GstRTSPMountPoints parent;
};
struct ZelkMountsClass {
    GstRTSPMountPointsClass parent_class;
};
G_DEFINE_TYPE(ZelkMounts, zelk_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

gchar* zelkMakePath(GstRTSPMountPoints*, const GstRTSPUrl* url) {
    const std::string path = url->abspath ? url->abspath : "";
    const auto at = path.rfind('@');
    const auto colon = path.find(':');
    if (path.size() < 2 || at == std::string::npos || colon == std::string::npos || colon > at)
        return g_strdup("/denied");
    if (!accountOk(path.substr(1, colon - 1), path.substr(colon + 1, at - colon - 1))) return g_strdup("/denied");
    std::size_t i = at + 1;
    int handle = 0;
    while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) handle = handle * 10 + (path[i++] - '0');
    if (i < path.size() && path[i] == ':') {
        ++i;
        while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) ++i;
    }
    return g_strdup((mountOf(handle) + path.substr(i)).c_str());
}

void zelk_mounts_class_init(ZelkMountsClass* klass) {
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = zelkMakePath;
}
void zelk_mounts_init(ZelkMounts*) {}

// --- control requests

std::vector<std::string> lines(const std::string& text) {
    // Splits on CR LF. "A\r\n\r\nB" gives "A", "", "B". A final line without CR LF is kept, and a
    // trailing CR LF adds no empty line.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The text after the first '='; empty when there is none.
std::string valueOf(const std::string& line) {
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// refuse("SET_PORT", "Bad port") gives "SET_PORT=ERROR\r\nERROR=Bad port\r\n".
std::string refuse(const std::string& cmd, const std::string& why) { return cmd + "=ERROR\r\nERROR=" + why + "\r\n"; }

// Handles one request; `newPort` is set by a port change, applied after the
// reply went out.
std::string handle(const std::string& request, int& newPort) {
    const auto ls = lines(request);
    if (ls.empty()) return refuse("UNKNOWN", "Empty request");
    const std::string& first = ls[0];
    const auto space = first.find(' ');
    const std::string cmd = first.substr(0, space);
    // "/user:password@/"
    std::string account = space == std::string::npos ? "" : first.substr(space + 1);
    std::string user, password;
    // "/admin:pw@/" becomes "admin:pw", then user "admin" and password "pw"; without a colon the
    // password is empty. Any other form leaves both empty, so the account check below passes only
    // if the configured user and password are empty too.
    if (account.size() >= 3 && account.front() == '/' && account.substr(account.size() - 2) == "@/") {
        account = account.substr(1, account.size() - 3);
        const auto colon = account.find(':');
        user = account.substr(0, colon);
        password = colon == std::string::npos ? "" : account.substr(colon + 1);
    }
    // The user, the password and any PASSWORD= line are masked. Logging comes before the account
    // check, so refused requests are logged as well.
    std::string logged = cmd + " /" + (user.empty() ? "" : "***") + ":***@/";
    for (std::size_t i = 1; i < ls.size(); ++i)
        logged += " | " + (ls[i].rfind("PASSWORD=", 0) == 0 ? "PASSWORD=***" : ls[i]);
    writeLog(logged);
    {
        std::lock_guard g(gSim.lock);
        // Kept raw and before the account check, so REQUEST returns the exact bytes.
        if (gSim.received.size() < kKeptRequests) gSim.received.push_back(request);
    }
    if (!accountOk(user, password)) return refuse(cmd, "Access denied");

    // Held until the reply is built, so nothing below may call writeLog or accountOk. addMount and
    // removeMount run under it.
    std::lock_guard g(gSim.lock);
    if (cmd == "GETCAMS") {
        std::string r = "GETCAMS=OK\r\nCOUNT=" + std::to_string(gSim.cams.size()) + "\r\n";
        int k = 0;
        for (const auto& [h, c] : gSim.cams) {
            char key[16];
            std::snprintf(key, sizeof key, "CAM_%.2d=", k++);
            r += key + c.protocol + "/" + c.caption + "/" + std::to_string(h) + "/" + c.address + "\r\n";
        }
        return r;
    }
    if (cmd == "GETINFO")
        return "GETINFO=OK\r\nNAME=" + gSim.name + "\r\nVERSION=3.1.7\r\nDATE=2026-11-30\r\n";
    if (cmd == "GET_USER_LIST") {
        std::string r = "GET_USER_LIST=OK\r\nCOUNT=" + std::to_string(gSim.users.size()) + "\r\n";
        for (const auto& [n, admin] : gSim.users) r += n + (admin ? "/admin" : "/user") + "\r\n";
        return r;
    }
    if (cmd == "ADDCAMS") {
        // CAM_00=user:password/address/protocol/port/1/"caption"/
        for (std::size_t i = 2; i < ls.size(); ++i) {
            const std::string v = valueOf(ls[i]);
            std::vector<std::string> parts;
            std::stringstream ss(v);
            std::string p;
            while (std::getline(ss, p, '/')) parts.push_back(p);
            if (parts.size() < 6) return refuse(cmd, "Bad camera line");
            std::string caption = parts[5];
            if (caption.size() >= 2 && caption.front() == '"' && caption.back() == '"')
                caption = caption.substr(1, caption.size() - 2);
            const int h = gSim.nextHandle++;
            gSim.cams[h] = {caption, parts[2], parts[1]};
            addMount(h);
        }
        return "ADDCAMS=OK\r\n";
    }
    if (cmd == "DELCAMS") {
        for (std::size_t i = 2; i < ls.size(); ++i) {
            // atoi gives 0 for a non-number, which matches no handle and is ignored.
            const int h = std::atoi(valueOf(ls[i]).c_str());
            if (gSim.cams.erase(h)) removeMount(h);
        }
        return "DELCAMS=OK\r\n";
    }
    if (cmd == "ADD_USER") {
        std::string name;
        bool admin = false;
        for (const auto& l : ls) {
            if (l.rfind("USERNAME=", 0) == 0) name = valueOf(l);
            // The user counts as an administrator when its RIGHTS line mentions ADD_USER.
            if (l.rfind("RIGHTS=", 0) == 0) admin = l.find("ADD_USER") != std::string::npos;
        }
        if (name.empty()) return refuse(cmd, "No user name");
        gSim.users.emplace_back(name, admin);
        return "ADD_USER=OK\r\n";
    }
    if (cmd == "DEL_USER") {
        // Each line from the third on is compared whole against user names, and every match is
        // removed.
        for (std::size_t i = 2; i < ls.size(); ++i)
            std::erase_if(gSim.users, [&](const auto& u) { return u.first == ls[i]; });
        return "DEL_USER=OK\r\n";
    }
    if (cmd == "SET_NAME") {
        // An empty value keeps the old name; the reply echoes the current name either way.
        if (ls.size() > 1 && !valueOf(ls[1]).empty()) gSim.name = valueOf(ls[1]);
        return "SET_NAME=OK\r\nNAME=" + gSim.name + "\r\n";
    }
    if (cmd == "SET_IP") return "SET_IP=OK\r\n";
    if (cmd == "SET_PORT") {
        // The new port comes from the second line; a missing or non-numeric value gives 0 and is
        // refused.
        const int p = ls.size() > 1 ? std::atoi(valueOf(ls[1]).c_str()) : 0;
        if (p <= 0 || p > 65535) return refuse(cmd, "Bad port");
        newPort = p;
        return "SET_PORT=OK\r\n";
    }
    if (cmd == "RELOAD") return "RELOAD=OK\r\n";
    return refuse(cmd, "Unknown command");
}

// Loops over partial reads; false once the peer closes or recv fails.
bool readAll(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const void* buf, std::size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; main ignores that signal as well.
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

int listenOn(int port) { return k3::sim::bindLoopback(SOCK_STREAM, port); }

void control(int fd) {
    for (;;) {
        std::uint8_t head[4];
        if (!readAll(fd, head, 4)) break;
        // Little-endian: the bytes 05 01 00 00 give 261.
        const std::uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
        // The same limit as KS_MAX_MESSAGE on the client side.
        if (size > (1u << 20)) break;
        std::string request(size, '\0');
        if (size && !readAll(fd, request.data(), size)) break;
        int newPort = 0;
        const std::string reply = handle(request, newPort);
        const std::uint32_t n = static_cast<std::uint32_t>(reply.size());
        const std::uint8_t out[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
        if (!writeAll(fd, out, 4) || !writeAll(fd, reply.data(), reply.size())) break;
        // The OK reply has already gone out on the old connection. The listener is swapped and
        // PORT printed only if the new port can be bound, and the connection closes in both cases.
        if (newPort) {
            const int lfd = listenOn(newPort);
            if (lfd >= 0) {
                std::lock_guard g(gSim.lock);
                ::close(gSim.listenFd);
                gSim.listenFd = lfd;
                gSim.port = newPort;
                std::printf("PORT %d\n", newPort);
                std::fflush(stdout);
            }
            break;   // the client moves to the new port
        }
    }
    ::close(fd);
}

// Carries a connection to the main loop; transferToRtsp deletes it.
struct Transfer {
    int fd;
};

gboolean transferToRtsp(gpointer data) {
    auto* t = static_cast<Transfer*>(data);
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(t->fd, &error);
    if (!socket) {
        g_clear_error(&error);
        ::close(t->fd);
    } else if (!gst_rtsp_server_transfer_connection(gServer, socket, "127.0.0.1", 0, nullptr)) {
        writeLog("an RTSP connection could not be taken over");
    }
    delete t;
    return G_SOURCE_REMOVE;
}

void serveConnection(int fd) {
    pollfd p{fd, POLLIN, 0};
    char first[4] = {};
    // Waits up to 10 s for data. It peeks so the 4 bytes stay queued and the RTSP server reads the
    // whole request, and MSG_WAITALL waits for all four.
    if (::poll(&p, 1, 10000) <= 0 || ::recv(fd, first, 4, MSG_PEEK | MSG_WAITALL) != 4) {
        ::close(fd);
        return;
    }
    // Four capitals are each 0x41 to 0x5A. As a little-endian length, a top byte of at least 0x41
    // gives a length of at least 0x41000000, far above the 1 MiB limit, so no valid control frame
    // is taken for RTSP.
    const bool rtsp = std::all_of(first, first + 4, [](char c) { return c >= 'A' && c <= 'Z'; });
    // The RTSP server is driven by the main loop, so the handover is queued there.
    if (rtsp) g_main_context_invoke(nullptr, transferToRtsp, new Transfer{fd});
    else control(fd);
}

void acceptLoop() {
    for (;;) {
        int lfd;
        {
            std::lock_guard g(gSim.lock);
            lfd = gSim.listenFd;
        }
        pollfd p{lfd, POLLIN, 0};
        // The 200 ms bound lets a listener replaced by SET_PORT be picked up promptly.
        if (::poll(&p, 1, 200) <= 0) continue;
        const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(serveConnection, fd).detach();
    }
}

// Each byte becomes two lowercase hex digits, high half first: "A\r" gives "410d".
std::string hexOf(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string command(const std::string& line) {
    const auto space = line.find(' ');
    const std::string cmd = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::lock_guard g(gSim.lock);
    if (cmd == "ADDCAM" && !arg.empty()) {
        const int h = gSim.nextHandle++;
        // Uses the same handle counter as ADDCAMS, so both kinds of camera share one numbering.
        gSim.cams[h] = {arg, "Onvif", "127.0.0.1"};
        addMount(h);
        return "OK " + std::to_string(h);
    }
    if (cmd == "DELCAM") {
        const int h = std::atoi(arg.c_str());
        if (!gSim.cams.erase(h)) return "ERROR no camera " + arg;
        removeMount(h);
        return "OK " + std::to_string(h);
    }
    if (cmd == "REQUEST") {
        const auto n = static_cast<std::size_t>(std::strtoul(arg.c_str(), nullptr, 10));
        // strtoul gives 0 for text without digits; the empty check keeps a bare "REQUEST" from
        // returning request 0.
        if (arg.empty() || n >= gSim.received.size()) return "ERROR no request " + arg;
        return "OK " + hexOf(gSim.received[n]);
    }
    return "ERROR unknown command";
}

void commandLoop() {
    char buf[1024];
    while (std::fgets(buf, sizeof buf, stdin)) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty()) continue;
        const std::string answer = command(line);
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}

gboolean quit(gpointer) {
    g_main_loop_quit(gLoop);
    // Quits the loop and keeps the signal source installed.
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    // The death of the parent arrives as SIGTERM, which quit handles below.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A write to a closed connection then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    int port = 0;
    std::vector<std::string> captions;
    std::string logFile;
    k3::rtsp::MountSpec picture;
    // The default picture is 352x288; the other fields keep MountSpec's defaults.
    picture.width = 352;
    picture.height = 288;
    // Options are read in pairs, so a lone trailing argument is ignored. A non-numeric port gives
    // 0, an ephemeral port.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") port = std::atoi(v.c_str());
        else if (k == "--user") gSim.user = v;
        else if (k == "--password") gSim.password = v;
        else if (k == "--name") gSim.name = v;
        else if (k == "--cam") captions.push_back(v);
        else if (k == "--log") logFile = v;
        else if (k == "--size") std::sscanf(v.c_str(), "%dx%d", &picture.width, &picture.height);
        else if (k == "--fps") picture.fps = std::atoi(v.c_str());
        else {
            std::fprintf(stderr, "k3zelksim: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (!logFile.empty()) gSim.log.open(logFile, std::ios::app);
    // Must be set before the first addMount, which copies its first mount.
    gSim.picture.mounts = {picture};

    gst_init(nullptr, nullptr);
    gLoop = g_main_loop_new(nullptr, FALSE);
    gServer = gst_rtsp_server_new();
    gMounts = GST_RTSP_MOUNT_POINTS(g_object_new(zelk_mounts_get_type(), nullptr));
    gst_rtsp_server_set_mount_points(gServer, gMounts);
    for (const auto& c : captions) {
        const int h = gSim.nextHandle++;
        gSim.cams[h] = {c, "Onvif", "127.0.0.1"};
        addMount(h);
    }
    // Port 0 takes an ephemeral port, and boundPort reads back the one actually bound.
    gSim.listenFd = listenOn(port);
    if (gSim.listenFd < 0) {
        std::fprintf(stderr, "k3zelksim: cannot listen on port %d\n", port);
        return 1;
    }
    gSim.port = k3::sim::boundPort(gSim.listenFd);
    std::thread(acceptLoop).detach();
    std::thread(commandLoop).detach();
    g_unix_signal_add(SIGTERM, quit, nullptr);
    g_unix_signal_add(SIGINT, quit, nullptr);
    // Printed only after the listener exists and acceptLoop runs, so a test can connect at once.
    std::printf("READY %d\n", gSim.port);
    std::fflush(stdout);
    g_main_loop_run(gLoop);
    // _Exit skips destructors and atexit handlers.
    std::_Exit(0);   // detached connection threads may still run
}
