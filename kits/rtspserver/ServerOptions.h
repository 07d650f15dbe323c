// Command line of k3rtspserver and the GStreamer launch line it builds for
// each mount. Kept apart from main() so that both can be tested without a server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace k3::rtsp {

// One served stream: an RTSP mount path and the picture it carries.
struct MountSpec {
    std::string path = "/live";
    int width = 704;
    int height = 576;
    int fps = 25;
    bool still = false;   // the test pattern stands still (only the overlays change)
};

struct ServerOptions {
    int port = 8554;                    // 0: let the system pick a free one
    std::string address = "127.0.0.1";  // loopback unless asked otherwise
    std::vector<MountSpec> mounts;      // never empty after a successful parse
    std::string user;                   // empty: no authentication
    std::string password;               // never printed
    int keyInt = 0;                     // frames per GOP; 0: twice the frame rate
    int bitrateKbps = 2000;
    bool help = false;
};

// "/path[:WIDTHxHEIGHT[@FPS]][,still]". Returns false with a reason in `error`.
bool parseMount(std::string_view text, MountSpec& out, std::string& error);

// args excludes the program name. Returns false with a reason in `error`.
bool parseCommandLine(const std::vector<std::string>& args, ServerOptions& out,
                      std::string& error);

std::string usageText();

// The bin description for gst_rtsp_media_factory_set_launch().
std::string launchLine(const MountSpec& mount, const ServerOptions& options);

// "rtsp://HOST:PORT/path" without credentials; a wildcard address is shown as
// loopback, which is where local clients reach it.
std::string mountUrl(const ServerOptions& options, int boundPort, const MountSpec& mount);

}  // namespace k3::rtsp
