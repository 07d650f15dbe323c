// The C interface of the library. No exception leaves this file: a failure
// inside is logged and answered like "nothing found".
#include "PlateLibrary.h"
#include "platelib.h"

#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"

#include <cstddef>
#include <exception>
#include <string>

using k3::plate::PlateLibrary;

// The templates reach start as a raw byte pointer, so these checks pin the C structures' sizes and
// offsets to the byte layout the library reads; any mismatch stops the build.
static_assert(sizeof(TPlateTemplateElement) == k3::plate::kTemplateElementSize);
static_assert(sizeof(TPlateTemplate) == k3::plate::kTemplateRecordSize);
static_assert(offsetof(TPlateTemplate, elements) == k3::plate::kTemplateElementsOffset);
static_assert(offsetof(TPlateTemplate, centreX) == k3::plate::kTemplateCentreXOffset);
static_assert(offsetof(TPlateTemplate, name) == k3::plate::kTemplateNameOffset);
// The C name field holds one byte more than the library's name size.
static_assert(PLATELIB_TEMPLATE_NAME_SIZE == k3::plate::kTemplateNameSize + 1);

namespace {

// Runs f and returns its result. On any exception it points the log at Platelib.txt in the program
// folder, writes the entry's name with the message, and returns onError.
template <typename R, typename F>
R guarded(const char* where, R onError, F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        k3::setLogFile(k3::platform::programFolder() / "Platelib.txt");
        k3::WriteLog(std::string("platelib: ") + where + " " + e.what());
    } catch (...) {
        k3::setLogFile(k3::platform::programFolder() / "Platelib.txt");
        k3::WriteLog(std::string("platelib: ") + where + " unknown error");
    }
    return onError;
}

} // namespace

extern "C" {

PLATELIB_API int ACM_start(int showWindow, const char* dataPath, TPlateTemplate* templates, int count) {
    return guarded("ACM_start", 0, [&] {
        // Any nonzero showWindow becomes true.
        return PlateLibrary::instance().start(showWindow != 0, dataPath, reinterpret_cast<std::uint8_t*>(templates),
                                              count);
    });
}

PLATELIB_API void ACM_stop(int showWindow) {
    // The void entries return a dummy 0 so that guarded can deduce a result type.
    guarded("ACM_stop", 0, [&] {
        PlateLibrary::instance().stop(showWindow != 0);
        return 0;
    });
}

PLATELIB_API void LPR_start(int showWindow) {
    guarded("LPR_start", 0, [&] {
        PlateLibrary::instance().startBesideProgram(showWindow != 0);
        return 0;
    });
}

PLATELIB_API int ACM_process_file(int reserved, const int* timeMs, const unsigned char* frame, int width, int height,
                                  int force, int minConfidence, unsigned char* bestFrame, int rect[4],
                                  int* direction, int* angle, int* readings, int* scale, char* plateText,
                                  char* plateLayout, char* templateName) {
    (void)reserved;
    return guarded("ACM_process_file", 0, [&] {
        // The output pointers are bundled in the order FrameOutputs lists them; reserved is
        // ignored.
        const k3::plate::FrameOutputs out{bestFrame, rect,      direction,   angle,       readings,
                                          scale,     plateText, plateLayout, templateName};
        return PlateLibrary::instance().processFrame(timeMs, frame, width, height, force, minConfidence, out);
    });
}

PLATELIB_API double ACM_process_image(const char* pictureFile) {
    return guarded("ACM_process_image", 0.0, [&] { return PlateLibrary::instance().processImage(pictureFile); });
}

PLATELIB_API void ACM_process_data(const unsigned char* frame, int width, int height) {
    guarded("ACM_process_data", 0, [&] {
        PlateLibrary::instance().processData(frame, width, height);
        return 0;
    });
}

PLATELIB_API void ACM_indicator(unsigned char* frame, int width, int height) {
    guarded("ACM_indicator", 0, [&] {
        PlateLibrary::instance().indicator(frame, width, height);
        return 0;
    });
}

PLATELIB_API int ACM_get_image(const char* sourceFile, const char* destinationFile, int segmentMode,
                               int locateMode) {
    // A failure here gives -1, where every other entry with a result gives 0.
    return guarded("ACM_get_image", -1, [&] {
        return PlateLibrary::instance().getImage(sourceFile, destinationFile, segmentMode, locateMode);
    });
}

} // extern "C"
