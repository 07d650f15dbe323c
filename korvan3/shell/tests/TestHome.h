// A fresh station home per test, so no test touches the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ProgramFolder.h"

namespace k3::test {

inline std::filesystem::path makeTempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "k3home-XXXXXX").string();
    const char* dir = mkdtemp(tmpl.data());
    std::filesystem::path home = dir ? dir : tmpl;
    platform::setProgramFolder(home);
    return home;
}

} // namespace k3::test
