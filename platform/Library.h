// Libraries loaded by name at run time. Windows library names map to Linux
// ones in one table ("KorvanPlay.dll" -> "libKorvanPlay.so"); the library is
// looked up beside the program (<bin>/../lib, <bin>) first, then by the loader.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace k3::platform {

std::string linuxLibraryName(const std::string& windowsName);

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& o) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& o) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Accepts a Windows name, a Linux name or a path. False with error() set on failure.
    bool open(const std::string& name);
    bool isOpen() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    template <typename F> F get(const char* name) const { return reinterpret_cast<F>(symbol(name)); }
    const std::string& error() const { return error_; }
    void close();

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace k3::platform
