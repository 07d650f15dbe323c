// The process-wide state behind the C exports: one OCR engine, the caller's
// template list, one passage, the diagnostic window. Not thread-safe by
// contract: the exports are called from one thread at a time.
#pragma once

#include "DiagnosticWindow.h"
#include "OcrEngine.h"
#include "Passage.h"
#include "PlateTemplate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k3::plate {

// Frames larger than this on a side (or in pixels) are refused, so that a
// wrong size argument never makes us read or allocate without bound.
inline constexpr int kMaxFrameSide = 8192;
inline constexpr std::int64_t kMaxFramePixels = 64LL << 20;

// Row stride of a caller's picture: rows padded to a multiple of 4 bytes.
inline std::size_t pictureStride(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t(3); }
inline bool frameSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           std::int64_t(width) * height <= kMaxFramePixels;
}

struct FrameOutputs {
    unsigned char* bestFrame = nullptr;
    int* rect = nullptr;
    int* direction = nullptr;
    int* angle = nullptr;
    int* readings = nullptr;
    int* scale = nullptr;
    char* plateText = nullptr;
    char* plateLayout = nullptr;
    char* templateName = nullptr;
};

class PlateLibrary {
public:
    static PlateLibrary& instance();

    int start(bool showWindow, const char* dataPath, std::uint8_t* templates, int count);
    void stop(bool showWindow);
    void startBesideProgram(bool showWindow);

    int processFrame(const int* timeMs, const unsigned char* frame, int width, int height, int force,
                     int minConfidence, const FrameOutputs& out);
    double processImage(const char* pictureFile);
    void processData(const unsigned char* frame, int width, int height);
    void indicator(unsigned char* frame, int width, int height);
    int getImage(const char* sourceFile, const char* destinationFile, int segmentMode, int locateMode);

    // For tests and tools: the engine in use (nullptr without a model).
    OcrEngine* engine() { return engine_.get(); }
    DiagnosticWindow& window() { return window_; }

private:
    PlateLibrary();
    std::vector<PlateTemplateRecord> templates() const;
    // The engine, or nullptr; the first time there is none, the log says why.
    OcrEngine* engineOrComplain();
    void showReading(const cv::Mat& normalised, const Reading& reading);

    std::unique_ptr<OcrEngine> engine_;
    std::string engineNote_;        // why there is no engine
    bool complained_ = false;       // the missing engine has been logged
    std::uint8_t* templates_ = nullptr;   // the caller's records, used in place
    int templateCount_ = 0;
    std::string dataPath_;
    TPassage passage_;
    DiagnosticWindow window_;
    bool showReadings_ = false;     // the caller asked for the window
};

} // namespace k3::plate
