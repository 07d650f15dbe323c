// The snapshot root on the first record disk.
#include "korvan3/core/CaptureFolder.h"

#include "platform/Volumes.h"

namespace k3 {

std::string CaptureFolderOf(std::string_view diskLetters) {
    if (diskLetters.empty()) return {};
    const auto dir = platform::volumes().pathOf(diskLetters.front());
    if (!dir) return {};
    return (*dir / "_CaptureImage_").string();
}

} // namespace k3
