// A temporary directory per test, removed afterwards; also the station home
// of the test, so nothing touches the user's real home.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace k3::platform::test {

using TempDir = k3::testing::TempDir;

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test's own station home for the time of one test.
class TempHome : public TempDir {
public:
    TempHome() { setProgramFolder(path()); }
    ~TempHome() { setProgramFolder({}); }
};

} // namespace k3::platform::test
