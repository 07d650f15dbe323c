/*
 * Carries out the library's exported calls on one process-wide PlateLibrary. start reads the
 * caller's templates in place and loads the OCR engine. processFrame then runs locate, recognise
 * and passage on each video frame, and the other calls are diagnostic tools on files or buffers
 * that draw into the window. Caller frames are wrapped, not copied, as 8-bit grey with rows padded
 * to four bytes. Without an engine the locator still runs, no reading is made, and the reason is
 * logged once.
 */
#include "PlateLibrary.h"

#include "CharacterSegmenter.h"
#include "CharacterSets.h"
#include "PlateLocator.h"
#include "PlateReader.h"

#include "common/K3Logger.h"
#include "common/LittleEndian.h"
#include "platform/ProgramFolder.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace k3::plate {
namespace {

void log(const std::string& text) {
    // The log file is set again on every message, so messages go beside the program however the
    // library was started.
    k3::setLogFile(platform::programFolder() / "Platelib.txt");
    k3::WriteLog("platelib: " + text);
}

// Copies text into a caller's buffer of `size` bytes, terminator included.
void putText(char* dst, const std::string& text, std::size_t size) {
    if (!dst || size == 0) return;
    // At most size − 1 bytes are copied and longer text is cut. A buffer of 11 bytes holds 10
    // characters and the terminator.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

cv::Mat wrapFrame(const unsigned char* frame, int width, int height) {
    // The Mat shares the caller's memory: width 703 gives a stride of 704 bytes, and writes
    // through the Mat land in the caller's frame.
    return cv::Mat(height, width, CV_8UC1, const_cast<unsigned char*>(frame), pictureStride(width));
}

// The reading drawn as the diagnostics show it: the rectangle outlined, the
// text on a black bar.
void drawReading(cv::Mat& picture, const PlateRect& rect, const Reading& reading) {
    cv::rectangle(picture, cv::Point(rect.left, rect.top), cv::Point(rect.right, rect.bottom), cv::Scalar::all(255));
    // Without a reading only the outline is drawn, not the text bar.
    if (reading.score <= 0) return;
    cv::rectangle(picture, cv::Point(10, 25), cv::Point(200, 55), cv::Scalar::all(0), cv::FILLED);
    cv::putText(picture, reading.text, cv::Point(10, 50), cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar::all(255), 2);
}

} // namespace

PlateLibrary& PlateLibrary::instance() {
    // A function-local static, built on the first call.
    static PlateLibrary library;
    return library;
}

PlateLibrary::PlateLibrary() : window_("video") {}

int PlateLibrary::start(bool showWindow, const char* dataPath, std::uint8_t* templates, int count) {
    if (showWindow) window_.create();
    showReadings_ = showWindow;
    // A null templates pointer gives a count of 0 even when count is positive.
    templates_ = count > 0 ? templates : nullptr;
    templateCount_ = templates_ ? count : 0;
    // Each record's centres are computed and written back into the caller's bytes. The caller's
    // buffer must therefore stay valid and writable until stop, since templates() reads it on
    // every frame.
    for (int i = 0; i < templateCount_; ++i) {
        const TemplateBytes bytes(templates_ + kTemplateRecordSize * static_cast<std::size_t>(i), kTemplateRecordSize);
        PlateTemplateRecord t = readTemplate(bytes);
        computeTemplateCentres(t);
        RecordWriter w(bytes);
        w.put<std::int32_t>(kTemplateCentreXOffset, t.centreX);
        w.put<std::int32_t>(kTemplateCentreYOffset, t.centreY);
    }
    dataPath_ = dataPath ? dataPath : "";
    // A second start replaces the engine; the old one is destroyed first so
    // that two models are never held at once.
    engine_.reset();
    engineNote_.clear();
    // Cleared so that a failure after a new start is logged again.
    complained_ = false;
    engine_ = OcrEngine::create("eng", kOcrCharacters, dataPath_, &engineNote_);
    // A fallback note is logged at once only when an engine exists. A failure's note waits until
    // engineOrComplain is first asked for an engine.
    if (engine_ && !engineNote_.empty()) log(engineNote_);
    // Also forgets the last reported plate, so the first passage after start is never rejected as
    // a repeat.
    passage_.reset();
    return 0;
}

void PlateLibrary::stop(bool showWindow) {
    // The passage and the data path are kept; only a later start clears the passage.
    engine_.reset();
    if (showWindow) window_.destroy();
    showReadings_ = false;
    templates_ = nullptr;
    templateCount_ = 0;
}

void PlateLibrary::startBesideProgram(bool showWindow) {
    const std::string folder = (platform::binaryFolder() / "tessdata").string() + "/";
    // A count of −1 loads no templates, and the trailing slash is part of the folder string.
    start(showWindow, folder.c_str(), nullptr, -1);
}

std::vector<PlateTemplateRecord> PlateLibrary::templates() const {
    std::vector<PlateTemplateRecord> list;
    for (int i = 0; i < templateCount_; ++i)
        list.push_back(readTemplate(
            ConstTemplateBytes(templates_ + kTemplateRecordSize * static_cast<std::size_t>(i), kTemplateRecordSize)));
    return list;
}

OcrEngine* PlateLibrary::engineOrComplain() {
    if (!engine_ && !complained_) {
        complained_ = true;
        log("no plate readings: " + (engineNote_.empty() ? std::string("the OCR engine is not started") : engineNote_));
    }
    return engine_.get();
}

void PlateLibrary::showReading(const cv::Mat& normalised, const Reading& reading) {
    if (!showReadings_ || normalised.empty() || !DiagnosticWindow::screenAllowed()) return;
    cv::Mat shown = normalised.clone();
    cv::putText(shown, reading.text + " " + std::to_string(reading.score), cv::Point(10, 15),
                cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(255), 1);
    window_.show(shown);
}

int PlateLibrary::processFrame(const int* timeMs, const unsigned char* frame, int width, int height, int force,
                               int minConfidence, const FrameOutputs& out) {
    if (!timeMs) return 0;
    const auto now = static_cast<std::uint32_t>(*timeMs);
    // Read once per call, so recognition and the end of the passage see the same list.
    const std::vector<PlateTemplateRecord> list = templates();
    // Outputs are zeroed only when a usable frame arrives. The passage end is checked even for a
    // null or refused frame, so such a call can still close a passage by time.
    if (frame && frameSizeAllowed(width, height)) {
        if (out.rect) std::fill(out.rect, out.rect + 4, 0);
        if (out.angle) *out.angle = 0;
        if (out.readings) *out.readings = 0;
        if (out.scale) *out.scale = 0;
        const cv::Mat picture = wrapFrame(frame, width, height);
        const LocatedPlate located = LocatePlate(picture, 0, 0, kPrepareTopHat);
        // The engine is asked for only when a candidate has edge strength above 0, so the
        // missing-engine message appears with the first real candidate.
        OcrEngine* engine = located.score > 0 ? engineOrComplain() : nullptr;
        if (engine) {
            const RecognizedPlate plate = RecognizePlate(picture, located.rect, engine, list);
            if (plate.reading.score != 0) showReading(plate.normalised, plate.reading);
            if (plate.reading.score > minConfidence && plate.reading.score > 0) {
                const bool best = passage_.addReading(plate.reading, located.rect, plate.angle, plate.scale, now);
                // Copied row by row without the stride padding: the caller's buffer must hold
                // width × height bytes.
                if (best && out.bestFrame) {
                    for (int y = 0; y < height; ++y)
                        std::memcpy(out.bestFrame + std::size_t(y) * std::size_t(width), picture.ptr(y),
                                    static_cast<std::size_t>(width));
                }
            }
        }
    }
    TPassage::Report report;
    // The height is clamped because endIfOver takes a fifth of it as the limit for a still plate.
    if (!passage_.endIfOver(now, std::clamp(height, 0, kMaxFrameSide), force != 0, list, report)) return 0;
    if (out.rect) {
        out.rect[0] = report.rect.left;
        out.rect[1] = report.rect.top;
        out.rect[2] = report.rect.right;
        out.rect[3] = report.rect.bottom;
    }
    if (out.direction) *out.direction = report.direction;
    if (out.angle) *out.angle = report.angle;
    if (out.readings) *out.readings = report.readings;
    if (out.scale) *out.scale = report.scale;
    putText(out.plateText, report.text, 11);
    putText(out.plateLayout, report.layout, 11);
    putText(out.templateName, report.templateName, kTemplateNameSize + 1);
    // A passage that ended but failed the acceptance tests still fills the outputs, yet returns 0.
    return report.reported ? 1 : 0;
}

double PlateLibrary::processImage(const char* pictureFile) {
    if (!pictureFile) return 0;
    cv::Mat picture = cv::imread(pictureFile, cv::IMREAD_GRAYSCALE);
    if (picture.empty()) return 0;
    Reading reading;
    // The top 60 rows are left out of the search.
    const LocatedPlate located = LocatePlate(picture, 60, 0, kPrepareTopHat);
    // Candidate scores are sums of absolute values, so any found plate scores at least 0. This
    // test also takes candidates that processFrame's test of above 0 would skip.
    if (located.score >= 0) {
        if (OcrEngine* engine = engineOrComplain())
            reading = RecognizePlate(picture, located.rect, engine, templates()).reading;
        drawReading(picture, located.rect, reading);
        if (reading.score > 0) window_.beep(1440, 100);
    }
    window_.show(picture);
    window_.waitKey();
    return reading.score;
}

void PlateLibrary::processData(const unsigned char* frame, int width, int height) {
    if (!frame || !frameSizeAllowed(width, height)) return;
    cv::Mat picture;
    // Resized to a fixed 704 × 576 and located with kPrepareNone, whatever the input size.
    cv::resize(wrapFrame(frame, width, height), picture, cv::Size(704, 576), 0, 0, cv::INTER_LINEAR);
    const LocatedPlate located = LocatePlate(picture, 60, 0, kPrepareNone);
    if (located.score >= 0) {
        Reading reading;
        if (OcrEngine* engine = engineOrComplain())
            reading = RecognizePlate(picture, located.rect, engine, templates()).reading;
        drawReading(picture, located.rect, reading);
        if (reading.score > 0) window_.beep(1440, 100);
    }
    window_.show(picture);
}

void PlateLibrary::indicator(unsigned char* frame, int width, int height) {
    if (!frame || !frameSizeAllowed(width, height)) return;
    cv::Mat picture = wrapFrame(frame, width, height);
    const LocatedPlate located = LocatePlate(picture, 60, 0, kPrepareTopHat);
    // Draws into the caller's own frame, which wrapFrame shares without a copy.
    if (located.score < 0) return;
    const PlateRect& r = located.rect;
    cv::Mat plate = enlargedCut(picture, r);
    cv::rectangle(picture, cv::Point(r.left, r.top), cv::Point(r.right, r.bottom), cv::Scalar::all(255), 4);
    if (plate.empty()) return;
    const Segmentation s = SegmentCharacters(plate, kBinariseAdaptive, 0.5, 0.5, false);
    // Fewer than two separated characters leave just the outline and no angle, scale or beep.
    if (s.count < 2) return;
    // Radians to degrees, truncated toward zero by the int cast.
    const int angle = static_cast<int>(skewAngle(plate) * 180.0 / CV_PI);
    const int scale = scaleFromMedianHeight(s.medianHeight);
    cv::rectangle(picture, cv::Point(0, 0), cv::Point(width - 1, 59), cv::Scalar::all(0), cv::FILLED);
    const std::string text = "angle=" + std::to_string(angle) + ", scale=" + std::to_string(scale);
    cv::putText(picture, text, cv::Point(10, 40), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar::all(255), 2);
    window_.show(picture);
    window_.beep(1440, 50);
}

int PlateLibrary::getImage(const char* sourceFile, const char* destinationFile, int segmentMode, int locateMode) {
    // The window is created even when the arguments are then refused.
    window_.create();
    if (!sourceFile || !destinationFile) return -1;
    const cv::Mat colour = cv::imread(sourceFile, cv::IMREAD_COLOR);
    if (colour.empty()) return -1;
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const LocatedPlate located = LocatePlate(grey, 60, 0, locateMode);
    if (located.score < 0) return -1;
    const cv::Mat cut = enlargedCut(colour, located.rect);
    if (cut.empty()) return -1;
    cv::Mat separated;
    cv::cvtColor(cut, separated, cv::COLOR_BGR2GRAY);
    SegmentCharacters(separated, segmentMode, 0.5, 0.25, false);
    // Rotating the colour cut by the negative of the measured skew levels its text lines before
    // saving.
    const cv::Mat levelled = rotateAboutCentre(cut, -skewAngle(separated));
    bool saved = false;
    try {
        // imwrite can throw, for example for an extension it cannot encode; the catch turns that
        // into a logged −1.
        saved = cv::imwrite(destinationFile, levelled);
    } catch (const cv::Exception& e) {
        log(std::string("ACM_get_image: ") + e.what());
    }
    window_.show(levelled);
    return saved ? 0 : -1;
}

} // namespace k3::plate
