// The OCR engine of the reader: Tesseract 5 with its LSTM model, restricted
// to the plate characters and reading one line. Each symbol comes with a
// confidence byte where 0 is best and 255 worst (Tesseract's 0…100 percent
// turned round and scaled).
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace k3::plate {

struct OcrSymbol {
    char code = 0;
    std::uint8_t confidence = 255;   // 0 best
};

// 100 % → 0, 0 % → 255.
std::uint8_t confidenceByte(float percent);

class OcrEngine {
public:
    // language "eng"; characters: what the engine may answer; dataPath: the
    // folder holding "<language>.traineddata". When it holds none, the
    // system's Tesseract data folder is used and *note says so. nullptr when
    // no model can be loaded at all (*note says why).
    static std::unique_ptr<OcrEngine> create(const std::string& language, std::string_view characters,
                                             const std::string& dataPath, std::string* note);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // One line of dark characters on a light ground, 8-bit grey.
    std::vector<OcrSymbol> recognize(const cv::Mat& picture);

    // The folder the model was loaded from ("" for the system's own).
    const std::string& dataFolder() const { return dataFolder_; }

private:
    OcrEngine();
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::string dataFolder_;
};

} // namespace k3::plate
