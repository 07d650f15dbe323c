// Parsing of k3rtspserver's command line and the per-mount launch line.
#include "ServerOptions.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace k3::rtsp {

namespace {

// Accepts only a whole decimal number within [minValue, maxValue]. "25" passes, while "", "+25", "
// 25" and "25fps" fail. out is left unchanged on any failure.
bool parseInt(std::string_view text, int minValue, int maxValue, int& out)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < minValue || value > maxValue)
        return false;
    out = value;
    return true;
}

// The path goes into a launch line and a URL unquoted, so only characters that
// need no escaping in either are accepted.
bool validMountPath(std::string_view path)
{
    // For example "/live" and "/cams/1" pass, while "/", "live", "/live/" and "/a//b" fail.
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '_' || c == '-' || c == '.';
    }) && path.find("//") == std::string_view::npos;
}

}  // namespace

// Example: "/cam1:640x360@25,still" loses ",still" (still=true). It splits at ':' into "/cam1" and
// "640x360@25", then at '@' into size "640x360" and rate "25". Missing parts keep MountSpec's
// defaults, and out is written only on success.
bool parseMount(std::string_view text, MountSpec& out, std::string& error)
{
    MountSpec mount;
    constexpr std::string_view kStill = ",still";
    // The text must be strictly longer than ",still", so a bare ",still" is not stripped to
    // nothing; it then fails as a path.
    if (text.size() > kStill.size() && text.substr(text.size() - kStill.size()) == kStill) {
        mount.still = true;
        text.remove_suffix(kStill.size());
    }
    const auto colon = text.find(':');
    // With no ':' the substr takes the whole text as the path.
    mount.path = std::string(text.substr(0, colon));
    if (!validMountPath(mount.path)) {
        error = "bad mount path '" + mount.path +
                "' (expected /name with letters, digits, '_', '-', '.', '/')";
        return false;
    }
    if (colon != std::string_view::npos) {
        std::string_view picture = text.substr(colon + 1);
        std::string_view fps;
        if (const auto at = picture.find('@'); at != std::string_view::npos) {
            fps = picture.substr(at + 1);
            picture = picture.substr(0, at);
        }
        // Also reached for "/live:" with nothing after the colon, which fails here because no 'x'
        // is found.
        const auto x = picture.find('x');
        // x264 wants even sizes for 4:2:0.
        if (x == std::string_view::npos || !parseInt(picture.substr(0, x), 16, 4096, mount.width) ||
            !parseInt(picture.substr(x + 1), 16, 4096, mount.height) || mount.width % 2 != 0 ||
            mount.height % 2 != 0) {
            error = "bad picture size in '" + std::string(text) +
                    "' (expected WIDTHxHEIGHT, even numbers 16..4096)";
            return false;
        }
        // A trailing '@' with no number, as in "/live:640x360@", must still fail, so this checks
        // for the '@' itself and not only for a non-empty rate.
        if (!fps.empty() || text.find('@') != std::string_view::npos) {
            if (!parseInt(fps, 1, 120, mount.fps)) {
                error = "bad frame rate in '" + std::string(text) + "' (expected 1..120)";
                return false;
            }
        }
    }
    out = std::move(mount);
    return true;
}

// Fills a fresh ServerOptions and moves it into out only at the end, so out keeps its old value on
// any error. A repeated --port, --address, --user, --password, --key-int or --bitrate overrides
// the earlier one, while each --mount adds a mount.
bool parseCommandLine(const std::vector<std::string>& args, ServerOptions& out,
                      std::string& error)
{
    ServerOptions options;
    std::set<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --help only sets the flag and parsing goes on, so a bad argument next to it still fails.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        static const std::set<std::string> withValue = {
            "--port", "--address", "--mount", "--user", "--password", "--key-int", "--bitrate"};
        if (!withValue.contains(arg)) {
            error = "unknown argument " + arg;
            return false;
        }
        // Every option other than help takes the next argument as its value, even when that value
        // starts with "--".
        if (i + 1 >= args.size()) {
            error = "missing value after " + arg;
            return false;
        }
        const std::string& value = args[++i];
        if (arg == "--port") {
            // 0 is allowed and lets the system pick the port.
            if (!parseInt(value, 0, 65535, options.port)) {
                error = "bad port '" + value + "'";
                return false;
            }
        } else if (arg == "--address") {
            if (value.empty()) {
                error = "empty address";
                return false;
            }
            options.address = value;
        } else if (arg == "--mount") {
            MountSpec mount;
            if (!parseMount(value, mount, error))
                return false;
            // paths holds every mount path seen so far; insert reports false for one already
            // present.
            if (!paths.insert(mount.path).second) {
                error = "mount " + mount.path + " given twice";
                return false;
            }
            options.mounts.push_back(std::move(mount));
        } else if (arg == "--user") {
            // Basic authentication joins user and password with a colon.
            if (value.empty() || value.find(':') != std::string::npos) {
                error = "bad user name (empty or containing ':')";
                return false;
            }
            options.user = value;
        } else if (arg == "--password") {
            // Any password is taken as given, including one with ':'. An empty one fails the
            // pairing check below.
            options.password = value;
        } else if (arg == "--key-int") {
            if (!parseInt(value, 1, 10000, options.keyInt)) {
                error = "bad key-frame interval '" + value + "'";
                return false;
            }
        } else if (arg == "--bitrate") {
            if (!parseInt(value, 16, 100000, options.bitrateKbps)) {
                error = "bad bitrate '" + value + "' (kbit/s, 16..100000)";
                return false;
            }
        }
    }
    // Both or neither: a user without a password, or a password without a user, is refused.
    if (options.user.empty() != options.password.empty()) {
        error = "--user and --password go together";
        return false;
    }
    // Guarantees at least one mount, the default /live 704x576@25.
    if (options.mounts.empty())
        options.mounts.push_back(MountSpec{});
    out = std::move(options);
    return true;
}

std::string usageText()
{
    return "usage: k3rtspserver [--port N] [--address ADDR] [--mount /path[:WxH[@FPS]][,still]]...\n"
           "                    [--user U --password P] [--key-int N] [--bitrate KBPS]\n"
           "Serves live H.264 test pictures with the wall clock burned in.\n"
           "  --port N        RTSP port (default 8554; 0 picks a free one)\n"
           "  --address ADDR  address to listen on (default 127.0.0.1)\n"
           "  --mount SPEC    a stream, e.g. /live:704x576@25 (repeatable; default /live);\n"
           "                  \",still\" keeps the test pattern still (the clocks still run)\n"
           "  --user/--password  require these credentials (basic or digest) on every mount\n"
           "  --key-int N     frames between key frames (default twice the frame rate)\n"
           "  --bitrate KBPS  encoder bitrate (default 2000)\n"
           "Prints 'READY <url> WxH@FPS' per mount once it listens.\n";
}

// Example: a 704x576@25 mount with default options gets a 57 pt clock, 26 pt labels,
// key-int-max=50 and bitrate=2000. At height 120 the label floor applies, because 120/22 is 5,
// which is raised to 8.
std::string launchLine(const MountSpec& mount, const ServerOptions& options)
{
    // Sizes follow the picture height so the clock stays readable (also for OCR
    // in tests) at any resolution; a shaded box keeps the digits on a plain
    // background whatever the test pattern shows behind them.
    const int clockPt = std::max(10, mount.height / 10);
    const int labelPt = std::max(8, mount.height / 22);
    const int keyInt = options.keyInt > 0 ? options.keyInt : 2 * mount.fps;
    // Opens a quoted value; each use appends the point size and the closing quote.
    const std::string font = "font-desc=\"DejaVu Sans Mono Bold ";
    std::string line;
    // horizontal-speed=0 keeps the pattern still for a still mount; the overlays keep changing
    // either way.
    line += std::string("( videotestsrc is-live=true pattern=smpte horizontal-speed=") + (mount.still ? "0" : "3");
    line += " ! video/x-raw,width=" + std::to_string(mount.width) +
            ",height=" + std::to_string(mount.height) +
            ",framerate=" + std::to_string(mount.fps) + "/1";
    line += " ! clockoverlay time-format=\"%H:%M:%S\" halignment=center valignment=top "
            "shaded-background=true shading-value=255 " + font + std::to_string(clockPt) + "\"";
    line += " ! textoverlay text=\"" + mount.path +
            "\" halignment=left valignment=bottom shaded-background=true " + font +
            std::to_string(labelPt) + "\"";
    line += " ! timeoverlay halignment=right valignment=bottom shaded-background=true " + font +
            std::to_string(labelPt) + "\"";
    line += " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" +
            std::to_string(keyInt) + " bitrate=" + std::to_string(options.bitrateKbps);
    // The payloader is named pay0 because gst-rtsp-server launch lines name their stream
    // payloaders payN. k3rtspserver also looks it up by that name to add its seeking probe.
    line += " ! rtph264pay name=pay0 pt=96 config-interval=1 )";
    return line;
}

std::string mountUrl(const ServerOptions& options, int boundPort, const MountSpec& mount)
{
    std::string host = options.address;
    if (host == "0.0.0.0")
        host = "127.0.0.1";
    else if (host == "::")
        host = "[::1]";
    else if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "rtsp://" + host + ":" + std::to_string(boundPort) + mount.path;
}

}  // namespace k3::rtsp
