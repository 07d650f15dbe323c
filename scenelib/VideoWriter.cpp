// writer_*: one grey MPEG-4 ("DIVX") AVI writer per process, through
// OpenCV's FFmpeg back end.
#include "Frame.h"
#include "YuvConvert.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <memory>
#include <mutex>

using namespace k3::scene;

namespace {

struct Writer {
    std::mutex lock;   // guards both fields
    std::unique_ptr<cv::VideoWriter> video;
    cv::Size size;
};

Writer& writer() {
    static Writer w;
    return w;
}

void writeGrey(Writer& w, const cv::Mat& grey) {
    if (w.video && grey.size() == w.size) w.video->write(grey);
}

} // namespace

extern "C" int writer_start(const char* fileName, int fps, int width, int height) {
    Writer& w = writer();
    std::lock_guard l(w.lock);
    // A writer still open is finished first, so its file is complete.
    w.video.reset();
    if (!fileName || fps <= 0 || !validSize(width, height)) return -1;
    return guarded(-1, [&] {
        auto video = std::make_unique<cv::VideoWriter>(fileName, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('D', 'I', 'V', 'X'),
                                                       static_cast<double>(fps), cv::Size(width, height), false);
        if (!video->isOpened()) return -1;
        w.video = std::move(video);
        w.size = cv::Size(width, height);
        return 0;
    });
}

extern "C" void writer_write(const uint8_t* grey, int width, int height) {
    if (!grey || !validSize(width, height)) return;
    Writer& w = writer();
    std::lock_guard l(w.lock);
    guardedVoid([&] { writeGrey(w, wrapFrame(grey, width, height, 1)); });
}

extern "C" void writer_write_rgb(const uint8_t* yuv420, int width, int height) {
    if (!yuv420 || !validYuvSize(width, height)) return;
    Writer& w = writer();
    std::lock_guard l(w.lock);
    if (!w.video || w.size != cv::Size(width, height)) return;
    // The writer is a grey one: the colour picture is written as its grey.
    guardedVoid([&] {
        cv::Mat rgb(height, width, CV_8UC3), grey;
        yuvToRgb(yuv420, width, height, rgb);
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
        writeGrey(w, grey);
    });
}

extern "C" void writer_stop(void) {
    Writer& w = writer();
    std::lock_guard l(w.lock);
    guardedVoid([&] { w.video.reset(); });
}
