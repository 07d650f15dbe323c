// A fresh station home per test, so no test touches the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace k3::test {

inline std::filesystem::path makeTempHome() {
    const std::filesystem::path home = k3::testing::makeTempDir("k3home");
    platform::setProgramFolder(home);
    return home;
}

} // namespace k3::test
