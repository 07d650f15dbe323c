/*
 * Wraps a Tesseract LSTM engine so that an 8-bit grey picture of one line comes back as
 * single-byte symbols, each with a confidence byte. create looks for the model in the given folder
 * and otherwise falls back to the system's data. It then initialises without dictionaries and sets
 * the whitelist, single-line mode and no inversion. The api_ pointer is the only shared state:
 * create resets it when Init fails, recognize returns nothing without it, and the destructor calls
 * End only while it is set.
 */
#include "OcrEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace k3::plate {

// Turns Tesseract's percent round and scales it: 100 gives 0, 0 gives lround(100 × 2.55) = 255,
// and 80 gives lround(20 × 2.55) = 51; anything above 100 is clamped and gives 0.
std::uint8_t confidenceByte(float percent) {
    if (!(percent >= 0.0f)) percent = 0.0f;   // NaN counts as no confidence
    percent = std::min(percent, 100.0f);
    return static_cast<std::uint8_t>(std::lround((100.0f - percent) * 2.55f));
}

OcrEngine::OcrEngine() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}

OcrEngine::~OcrEngine() {
    if (api_) api_->End();
}

std::unique_ptr<OcrEngine> OcrEngine::create(const std::string& language, std::string_view characters,
                                             const std::string& dataPath, std::string* note) {
    namespace fs = std::filesystem;
    std::string folder = dataPath;
    std::error_code ec;
    // An empty dataPath skips the file test and goes straight to the system's data. A folder
    // without the model file also falls back there, with a note; passing ec keeps the filesystem
    // test from throwing.
    if (!folder.empty() && !fs::is_regular_file(fs::path(folder) / (language + ".traineddata"), ec)) {
        if (note) *note = "no OCR model " + language + ".traineddata in \"" + folder + "\"; using the system's Tesseract data";
        folder.clear();
    }
    std::unique_ptr<OcrEngine> engine(new OcrEngine());
    // Plates are not words: no dictionaries, which would pull readings
    // towards English.
    const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values = {"0", "0"};
    // A null datapath lets Tesseract use its own data folder; the two dictionary settings are
    // handed over through Init's variable lists.
    const int rc = engine->api_->Init(folder.empty() ? nullptr : folder.c_str(), language.c_str(),
                                      tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
    if (rc != 0) {
        if (note) {
            // Appends to a fallback note already written above, so the caller sees both reasons in
            // one string.
            if (!note->empty()) *note += "; ";
            *note += "the OCR engine found no model \"" + language + "\" (" +
                     (folder.empty() ? std::string("system data folder") : "\"" + folder + "\"") + ")";
        }
        engine->api_.reset();   // End() after a failed Init is not wanted
        return nullptr;
    }
    engine->dataFolder_ = folder;
    // Copied into a std::string because a string_view need not end in a terminator, and
    // SetVariable takes a C string.
    const std::string whitelist(characters);
    engine->api_->SetVariable("tessedit_char_whitelist", whitelist.c_str());
    engine->api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    // Characters always reach the engine dark on light: no second, inverted
    // try on a doubtful line.
    engine->api_->SetVariable("tessedit_do_invert", "0");
    return engine;
}

std::vector<OcrSymbol> OcrEngine::recognize(const cv::Mat& picture) {
    std::vector<OcrSymbol> symbols;
    if (!api_ || picture.empty() || picture.type() != CV_8UC1) return symbols;
    // One byte per pixel and the Mat's own step, so a picture with padded rows or a sub-view of a
    // larger Mat is read correctly.
    api_->SetImage(picture.data, picture.cols, picture.rows, 1, static_cast<int>(picture.step));
    api_->SetSourceResolution(300);
    if (api_->Recognize(nullptr) != 0) return symbols;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            // A continue inside do/while still runs Next, so a skipped symbol does not stall the
            // loop.
            if (!text || text[0] == 0 || text[1] != 0) continue;   // one byte: the whitelist holds only ASCII
            symbols.push_back({text[0], confidenceByte(it->Confidence(tesseract::RIL_SYMBOL))});
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    // Drops the image and the results so the next call starts empty; the loaded model stays.
    api_->Clear();
    return symbols;
}

} // namespace k3::plate
