// Temporary directories for tests: a fresh one per test, removed afterwards
// unless the test keeps it. Every test's files (its station home among them)
// live in one, never in the user's own folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace k3::testing {

// A new, empty directory under `parent` (created when missing).
inline std::filesystem::path makeTempDirIn(const std::filesystem::path& parent, const std::string& prefix) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    std::string tmpl = (parent / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();   // no temporary folder: nothing can be tested
    return tmpl;
}

// A new, empty directory under the system's temporary folder.
inline std::filesystem::path makeTempDir(const std::string& prefix = "k3test") {
    return makeTempDirIn(std::filesystem::temp_directory_path(), prefix);
}

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "k3test") : path_(makeTempDir(prefix)) {}
    TempDir(const std::filesystem::path& parent, const std::string& prefix) : path_(makeTempDirIn(parent, prefix)) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

} // namespace k3::testing
