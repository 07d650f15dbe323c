// Several screens without a display: the offscreen platform reads a table of
// screens from a file. Call useOffscreenScreens from a namespace-scope
// initialiser of the test program, before the QApplication exists.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/AtomicFile.h"

namespace k3::testing {

// json: {"screens":[{"name":"A","x":0,"y":0,"width":1920,"height":1080}, ...]}.
// The table goes to one file per name, replaced atomically, because test
// programs run side by side.
inline bool useOffscreenScreens(const std::string& name, std::string_view json)
{
    const std::string file = (std::filesystem::temp_directory_path() / ("k3_" + name + "_screens.json")).string();
    writeFileAtomically(file, json, FileMode::Normal);
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str(), 1);
    return true;
}

} // namespace k3::testing
