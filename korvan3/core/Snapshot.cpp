// Snapshots: YUV to RGB with the system's formula, names, JPEG via TurboJPEG.
#include "korvan3/core/Snapshot.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTreeSink.h"

namespace k3::snapshot {

namespace {

// Rounds half away from zero before clamping, so -3.6 becomes -4 and then 0, and 255.5 becomes 256
// and then 255.
std::uint8_t clampRound(double v) {
    const long r = std::lround(v);
    return static_cast<std::uint8_t>(std::clamp<long>(r, 0, 255));
}

// Lets a unique_ptr release the TurboJPEG handle with tjDestroy on every return path of writeJpeg.
struct TjDeleter {
    void operator()(void* h) const { if (h) tjDestroy(h); }
};
// TurboJPEG allocates the compressed output itself, so it must be released with tjFree rather than
// delete.
struct TjBufferDeleter {
    void operator()(unsigned char* p) const { if (p) tjFree(p); }
};

} // namespace

bool yuvToRgb(const std::uint8_t* buf, std::size_t size, int width, int height,
              std::vector<std::uint8_t>& rgb) {
    if (!buf || width <= 0 || height <= 0) return false;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // Only an exact size of 2*w*h selects 4:2:2; any other size, even a larger one, is taken as
    // 4:2:0 with trailing bytes ignored.
    const bool yuv422 = size == 2 * w * h;
    // Rounds up so an odd width or height keeps a chroma sample for the last pixel: width 5 gives
    // cw 3, and height 5 in 4:2:0 gives ch 3.
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = yuv422 ? h : (h + 1) / 2;
    // Example: 4x4 in 4:2:0 needs 16 + 2*2*2 = 24 bytes.
    if (size < w * h + 2 * cw * ch) return false;
    const std::uint8_t* Y = buf;
    // The U plane follows Y and comes before V (I420 order).
    const std::uint8_t* U = buf + w * h;
    const std::uint8_t* V = U + cw * ch;
    rgb.resize(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        // In 4:2:0, two luma rows share one chroma row, and each pair of columns shares one chroma
        // sample (x / 2).
        const std::size_t crow = (yuv422 ? y : y / 2) * cw;
        for (std::size_t x = 0; x < w; ++x) {
            const double yy = Y[y * w + x];
            const double u = static_cast<double>(U[crow + x / 2]) - 128.0;
            const double v = static_cast<double>(V[crow + x / 2]) - 128.0;
            std::uint8_t* px = &rgb[(y * w + x) * 3];
            // Y is used as is, with no offset of 16 removed. Example: Y 60 with U = V = 128 gives
            // grey 60,60,60. Y 230 with V 255 gives R 230 + 1.13983 * 127, about 374.8, which is
            // clamped to 255.
            px[0] = clampRound(yy + 1.13983 * v);
            px[1] = clampRound(yy - 0.39465 * u - 0.5806 * v);
            px[2] = clampRound(yy + 2.03211 * u);
        }
    }
    return true;
}

std::string fileName(TDateTime t, const char* extension) {
    const DateParts p = decodeDateTime(t);
    char s[64];
    // Hour, minute, second and milliseconds each get at least two digits: 7 ms prints "07", 123 ms
    // prints "123". A null extension adds nothing.
    std::snprintf(s, sizeof s, "%02d.%02d.%02d.%02d %02d.%02d.%04d%s", p.hour, p.minute, p.second, p.msec,
                  p.day, p.month, p.year, extension ? extension : "");
    return s;
}

std::string safeComponent(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    // Separators and NUL become '_', so "a/b" gives "a_b". An empty name gives "_" and ".." gives
    // "_..", so neither can stay in or climb out of the parent folder.
    for (char c : name) out.push_back(c == '/' || c == '\\' || c == '\0' ? '_' : c);
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

std::filesystem::path folder(const std::string& captureFolder, const std::string& serverName,
                             const std::string& camName) {
    return std::filesystem::path(captureFolder) / safeComponent(serverName) / safeComponent(camName);
}

bool writeJpeg(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgb, int width,
               int height, int quality) {
    // A larger rgb buffer is accepted; only its first width*height*3 bytes are compressed.
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height * 3) return false;
    std::unique_ptr<void, TjDeleter> tj(tjInitCompress());
    if (!tj) return false;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Pitch 0 means rows are packed at width*3 bytes. Flags 0 let TurboJPEG allocate the output
    // buffer, which it stores in out.
    const int rc = tjCompress2(tj.get(), rgb.data(), width, 0, height, TJPF_RGB, &out, &outSize, TJSAMP_420,
                               quality, 0);
    // Ownership is taken before rc is checked, so a buffer is freed even when compression fails.
    std::unique_ptr<unsigned char, TjBufferDeleter> owned(out);
    if (rc != 0 || !out) return false;
    // An existing file of the same name, such as one from another snapshot in the same
    // millisecond, is overwritten.
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(outSize));
    // A failed write leaves the stream failed, so the result of flush also reports write errors.
    return static_cast<bool>(f.flush());
}

std::filesystem::path saveYuv(TCam& cam, const std::uint8_t* buf, std::size_t size, int width, int height,
                              TDateTime t) {
    // Checked before the conversion, so a declined camera costs no work.
    if (cam.State == TCamState::csError || cam.Locked() || !cam.Tree()) return {};
    std::vector<std::uint8_t> rgb;
    if (!yuvToRgb(buf, size, width, height, rgb)) return {};
    const std::filesystem::path dir = folder(cam.Tree()->CaptureFolder(), cam.ServerName, cam.Name);
    std::error_code ec;
    // The error_code overload makes a failure answer an empty path instead of throwing.
    std::filesystem::create_directories(dir, ec);
    if (ec) return {};
    const std::filesystem::path file = dir / fileName(t);
    return writeJpeg(file, rgb, width, height) ? file : std::filesystem::path{};
}

} // namespace k3::snapshot
