// Run-time library loading. The program's own libraries are found beside it
// first, so an installed copy elsewhere on the system never shadows them.
#include "platform/Library.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ProgramFolder.h"

namespace fs = std::filesystem;

namespace k3::platform {

// Looks the name up in the table first; otherwise any name ending in ".dll", in any letter case,
// becomes "lib" + stem + ".so" (for example "Foo.DLL" gives "libFoo.so"), and every other name
// comes back unchanged.
std::string linuxLibraryName(const std::string& windowsName) {
    static const std::map<std::string, std::string> kNames = {
        {"KorvanPlay.dll", "libKorvanPlay.so"},
        {"ZPlay.dll", "libZPlay.so"},
    };
    if (auto it = kNames.find(windowsName); it != kNames.end()) return it->second;
    constexpr std::size_t kExt = 4;
    // The name must be longer than the four-character extension, so a name that is only ".dll" is
    // never turned into "lib.so".
    if (windowsName.size() > kExt) {
        std::string ext = windowsName.substr(windowsName.size() - kExt);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".dll") return "lib" + windowsName.substr(0, windowsName.size() - kExt) + ".so";
    }
    return windowsName;
}

DynamicLibrary::~DynamicLibrary() { close(); }

// The moved-from object is left with a null handle, so its destructor does not dlclose the library
// that now belongs to this object.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), error_(std::move(o.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& o) noexcept {
    if (this != &o) {
        // The current library is closed first, so taking over the other handle cannot leak it.
        close();
        handle_ = std::exchange(o.handle_, nullptr);
        error_ = std::move(o.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::string& name) {
    close();
    error_.clear();
    if (name.empty()) {
        error_ = "empty library name";
        return false;
    }
    std::vector<std::string> candidates;
    // A name containing a slash is treated as a path and is tried as given, with no name mapping
    // and no search beside the program.
    if (name.find('/') != std::string::npos) {
        candidates.push_back(name);
    } else {
        const std::string file = linuxLibraryName(name);
        const fs::path bin = binaryFolder();
        std::error_code ec;
        // <bin>/../lib is tried before <bin>, and only files that exist are added; a failing
        // existence check simply skips that place.
        for (const fs::path& p : {(bin / ".." / "lib" / file).lexically_normal(), bin / file})
            if (fs::exists(p, ec)) candidates.push_back(p.string());
        candidates.push_back(file);   // the loader's own search
    }
    for (const std::string& c : candidates) {
        // Clears any stale loader error, so the message read after a failed dlopen belongs to this
        // attempt.
        dlerror();
        if (void* h = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            handle_ = h;
            error_.clear();
            return true;
        }
        const char* e = dlerror();
        // Only the first failure's message is kept, which is the one from the most specific
        // candidate tried.
        if (error_.empty()) error_ = e ? e : ("cannot load " + c);
    }
    return false;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return ::dlsym(handle_, name);
}

void DynamicLibrary::close() {
    // The handle is reset in every case, so calling close twice, or from open and then the
    // destructor, closes the library only once.
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

} // namespace k3::platform
