// k3platescan: runs the plate reader over an operator's footage and prints
// the passages it reports.
//
//   k3platescan [options] INPUT...
//
// INPUT is a folder of pictures (taken in name order, 40 ms apart) or a
// recorded ".264" file (frame times from its timing SEIs, else from its frame
// rate). After each input the clock runs on until the last passage has
// ended, so every passage of an input is reported with it.
//
// Options:
//   --template LAYOUT[:NAME]  a plate template ("aa8888aa:UA"); up to 16
//   --min-confidence N        readings must score above N (default 0)
//   --force                   report a plate again even when it repeats
//   --tessdata DIR            OCR model folder (default: the system's)
//   --best DIR                save the best frame of each report as PNG
//   --show                    show readings in the diagnostic window
#include "platelib.h"

#include "FrameDecoder.h"
#include "RecordFile.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The spacing of pictures from a folder, and the step of the clock after the last frame.
constexpr int kFrameIntervalMs = 40;
// The most --template options accepted.
constexpr int kMaxTemplates = 16;

struct Options {
    std::vector<TPlateTemplate> templates;
    int minConfidence = 0;
    bool force = false;
    bool show = false;
    std::string tessdata;
    fs::path bestFolder;
    std::vector<fs::path> inputs;
};

// One grey picture in the library's layout (rows padded to 4 bytes).
struct Frame {
    // The width and height of the last assigned picture; the row stride is derived from the width.
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
    void assign(const unsigned char* data, int w, int h, std::ptrdiff_t step) {
        width = w;
        height = h;
        // Rounds the width up to a multiple of 4, e.g. 641 → 644, and zeroes the padding; step is
        // the source's own row length in bytes, which may exceed w.
        const std::size_t stride = (static_cast<std::size_t>(w) + 3) & ~std::size_t(3);
        bytes.assign(stride * static_cast<std::size_t>(h), 0);
        for (int y = 0; y < h; ++y) std::memcpy(bytes.data() + stride * y, data + step * y, static_cast<std::size_t>(w));
    }
};

// One scanner per input: it hands each frame to ACM_process_file, prints every reported passage
// and counts the reports. best_ has room for a whole frame, so the library can return the best
// picture.
class Scanner {
public:
    Scanner(const Options& o, std::string input) : options_(o), input_(std::move(input)) {}

    // Keeps the size for finish() and for the best picture, and fits best_ to width × height
    // before the call.
    void frame(const Frame& f, int timeMs, long number) {
        lastWidth_ = f.width;
        lastHeight_ = f.height;
        best_.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
        call(f.bytes.data(), f.width, f.height, timeMs, number);
    }
    // Lets the clock run on past any passage's end.
    void finish(int lastTimeMs) {
        // Sends empty frames 40 ms apart up to 2080 ms after the last frame, 52 calls in all, so
        // passages still open get reported; number -1 makes the line say "end".
        for (int t = kFrameIntervalMs; t <= 2100; t += kFrameIntervalMs)
            call(nullptr, lastWidth_, lastHeight_, lastTimeMs + t, -1);
    }
    int reports() const { return reports_; }

private:
    void call(const unsigned char* data, int width, int height, int timeMs, long number) {
        // All outputs start zeroed, so when no template matched, name stays empty and nothing is
        // printed for it.
        int rect[4] = {}, direction = 0, angle = 0, readings = 0, scale = 0;
        char text[PLATELIB_TEXT_SIZE] = {}, layout[PLATELIB_TEXT_SIZE] = {}, name[PLATELIB_TEMPLATE_NAME_SIZE] = {};
        const int reported = ACM_process_file(0, &timeMs, data, width, height, options_.force, options_.minConfidence,
                                              best_.empty() ? nullptr : best_.data(), rect, &direction, &angle,
                                              &readings, &scale, text, layout, name);
        // Only a return of 1 is a report; anything else prints nothing.
        if (reported != 1) return;
        ++reports_;
        std::printf("%s", input_.c_str());
        if (number >= 0)
            std::printf(" frame %ld", number);
        else
            std::printf(" end");
        std::printf(" %dms: %s layout %s direction %d readings %d angle %d scale %d rect %d,%d,%d,%d", timeMs, text,
                    layout, direction, readings, angle, scale, rect[0], rect[1], rect[2], rect[3]);
        if (name[0]) std::printf(" template %s", name);
        // The best picture is read at the last frame's size and saved as TEXT_TIME.png; " best" is
        // printed only when the file was written.
        if (!options_.bestFolder.empty() && !best_.empty()) {
            const cv::Mat best(lastHeight_, lastWidth_, CV_8UC1, best_.data());
            const fs::path file = options_.bestFolder / (std::string(text) + "_" + std::to_string(timeMs) + ".png");
            if (cv::imwrite(file.string(), best)) std::printf(" best %s", file.c_str());
        }
        std::printf("\n");
        // Each report is flushed at once, so a reader of the pipe sees the lines in order as they
        // come.
        std::fflush(stdout);
    }

    const Options& options_;
    std::string input_;
    std::vector<unsigned char> best_;
    int lastWidth_ = 0, lastHeight_ = 0;
    int reports_ = 0;
};

// The extension is lowercased first, so "A.PNG" counts as a picture.
bool isPicture(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* e : {".png", ".jpg", ".jpeg", ".bmp", ".pgm", ".ppm", ".tif", ".tiff"})
        if (ext == e) return true;
    return false;
}

// Files are taken in sorted path order, so numbers need zero padding to keep frame_10 after
// frame_09. Pictures that fail to load are skipped without moving the clock. The result is false
// only when the folder cannot be listed.
bool scanFolder(const fs::path& folder, Scanner& scanner) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && isPicture(e.path())) files.push_back(e.path());
    if (ec) {
        std::fprintf(stderr, "k3platescan: cannot read %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    Frame f;
    int timeMs = 0;
    long number = 0;
    for (const fs::path& file : files) {
        const cv::Mat picture = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
        if (picture.empty()) {
            std::fprintf(stderr, "k3platescan: skipped %s (not a picture)\n", file.c_str());
            continue;
        }
        f.assign(picture.data, picture.cols, picture.rows, static_cast<std::ptrdiff_t>(picture.step));
        scanner.frame(f, timeMs, number++);
        timeMs += kFrameIntervalMs;
    }
    // timeMs is one step past the last frame, so this is the last frame's time; with no pictures
    // it is -40.
    scanner.finish(timeMs - kFrameIntervalMs);
    return true;
}

bool scanRecording(const fs::path& file, Scanner& scanner) {
    using namespace k3::play;
    const auto record = RecordFile::open(file);
    if (!record) {
        std::fprintf(stderr, "k3platescan: %s holds no H.264 video\n", file.c_str());
        return false;
    }
    // The decoder reads each unit straight from the file by offset and size, so it needs its own
    // descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    FrameDecoder decoder;
    if (fd < 0 || !decoder.open()) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "k3platescan: cannot decode %s\n", file.c_str());
        return false;
    }
    // Units that carry a picture, with their capture times.
    std::vector<const AccessUnit*> units;
    for (const AccessUnit& u : record->accessUnits())
        if (u.hasPicture) units.push_back(&u);
    // Milliseconds per frame, with the frame rate taken as at least 1; e.g. 25 fps gives 40.
    const double step = 1000.0 / std::max(1.0, record->frameRate());
    // Times from timing SEIs count from the first unit that has one.
    std::optional<std::int64_t> firstMs;
    for (const AccessUnit* u : units)
        if (u->timeMs) {
            firstMs = *u->timeMs;
            break;
        }
    // A unit with an SEI time gives its time less the first; otherwise its index times step, e.g.
    // unit 10 at 25 fps → 400 ms.
    auto timeOf = [&](std::int64_t n) {
        const AccessUnit* u = units[static_cast<std::size_t>(n)];
        if (u->timeMs && firstMs) return static_cast<int>(*u->timeMs - *firstMs);
        return static_cast<int>(static_cast<double>(n) * step);
    };

    Frame f;
    int lastMs = 0;
    // Drains every picture the decoder has ready. latestNumber is the index given to send, clamped
    // into the list of units so timeOf can look it up.
    auto takePictures = [&] {
        while (decoder.receive() == FrameDecoder::Got::Picture) {
            const AVFrame* p = decoder.latest();
            const std::int64_t n = std::clamp<std::int64_t>(decoder.latestNumber(), 0, std::int64_t(units.size()) - 1);
            f.assign(p->data[0], p->width, p->height, p->linesize[0]);   // the luma plane is the grey picture
            lastMs = timeOf(n);
            scanner.frame(f, lastMs, static_cast<long>(n));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        // When the decoder's input is full, ready pictures are drained and the unit is sent once
        // more; at most two tries per unit.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto sent = decoder.send(fd, units[i]->offset, units[i]->size, static_cast<std::int64_t>(i));
            if (sent != FrameDecoder::Sent::Full) break;
            takePictures();
        }
        takePictures();
    }
    // Ending the stream hands over the pictures the decoder still holds.
    decoder.sendEnd();
    takePictures();
    ::close(fd);
    scanner.finish(lastMs);
    return true;
}

// A template of 24 × 40 boxes in a row, as a plate without a picture gives.
bool addTemplate(Options& o, const std::string& spec) {
    // Text before the first ':' is the layout; without a ':' the name is empty.
    const std::size_t colon = spec.find(':');
    const std::string layout = spec.substr(0, colon);
    const std::string name = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    TPlateTemplate t{};
    const std::size_t capacity = sizeof t.elements / sizeof t.elements[0];
    // The layout must have 1 to as many characters as there are elements, each 'a', '8' or '*';
    // the name may fill the name field; at most 16 templates.
    if (layout.empty() || layout.size() > capacity || layout.find_first_not_of("a8*") != std::string::npos ||
        name.size() > sizeof t.name || o.templates.size() >= kMaxTemplates)
        return false;
    for (std::size_t k = 0; k < layout.size(); ++k)
        t.elements[k] = {static_cast<std::uint8_t>(layout[k]), {0, 0, 0}, static_cast<std::int32_t>(28 * k), 0, 24, 40};
    // Only the name's own bytes are copied; the rest stays zero from t{}, and a full four-letter
    // name has no terminator.
    std::memcpy(t.name, name.data(), name.size());
    o.templates.push_back(t);
    return true;
}

// 2 marks a usage error, apart from the 1 returned when an input fails.
int usage() {
    std::fprintf(stderr,
                 "usage: k3platescan [--template LAYOUT[:NAME]]... [--min-confidence N] [--force]\n"
                 "                   [--tessdata DIR] [--best DIR] [--show] INPUT...\n"
                 "INPUT: a folder of pictures (name order, 40 ms apart) or a recorded .264 file\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // An option missing its value fails this test and lands on the '-' branch below, which
        // prints the usage.
        if (a == "--template" && hasValue) {
            if (!addTemplate(o, argv[++i])) {
                std::fprintf(stderr, "k3platescan: bad template \"%s\" (layout of a, 8 and *, at most 10; name at most 4)\n", argv[i]);
                return 2;
            }
        } else if (a == "--min-confidence" && hasValue) {
            // atoi gives 0 for text that is not a number.
            o.minConfidence = std::atoi(argv[++i]);
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--show") {
            o.show = true;
        } else if (a == "--tessdata" && hasValue) {
            o.tessdata = argv[++i];
        } else if (a == "--best" && hasValue) {
            o.bestFolder = argv[++i];
        } else if (a == "-h" || a == "--help" || (!a.empty() && a[0] == '-')) {
            return usage();
        } else {
            o.inputs.emplace_back(a);
        }
    }
    if (o.inputs.empty()) return usage();
    if (!o.bestFolder.empty()) {
        std::error_code ec;
        // Errors are ignored here; if the folder cannot be made, imwrite fails and reports carry
        // no " best".
        fs::create_directories(o.bestFolder, ec);
    }

    // The library is started once for all inputs and stopped after the last one; it gets no
    // template array when none were given.
    ACM_start(o.show ? 1 : 0, o.tessdata.c_str(), o.templates.empty() ? nullptr : o.templates.data(),
              static_cast<int>(o.templates.size()));
    bool ok = true;
    int reports = 0;
    for (const fs::path& input : o.inputs) {
        Scanner scanner(o, input.string());
        std::error_code ec;
        // The scan goes before "&& ok" so that an earlier failure does not skip later inputs; a
        // path that is neither a folder nor a file counts as a failure, and the loop goes on.
        if (fs::is_directory(input, ec))
            ok = scanFolder(input, scanner) && ok;
        else if (fs::is_regular_file(input, ec))
            ok = scanRecording(input, scanner) && ok;
        else {
            std::fprintf(stderr, "k3platescan: %s: no such folder or file\n", input.c_str());
            ok = false;
        }
        reports += scanner.reports();
    }
    ACM_stop(o.show ? 1 : 0);
    // The total goes to stderr with "plate" or "plates" to match the count.
    std::fprintf(stderr, "k3platescan: %d plate%s reported\n", reports, reports == 1 ? "" : "s");
    // 1 when any input could not be read or decoded, else 0.
    return ok ? 0 : 1;
}
