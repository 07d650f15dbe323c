// The root of all snapshot folders: "_CaptureImage_" on the first record disk
// of the storage library (the directory its drive letter is bound to).
#pragma once

#include <string>
#include <string_view>

namespace k3 {

// "<dir of the first letter>/_CaptureImage_", or empty when there is no letter
// or the letter is not bound to a directory.
std::string CaptureFolderOf(std::string_view diskLetters);

} // namespace k3
