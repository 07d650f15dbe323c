// KorvanPlay loaded at run time, so the storage library runs without it.
#include "PlayerLibrary.h"

#include <mutex>

#include "common/K3Logger.h"
#include "platform/Library.h"

namespace vaultdev {
namespace {

// Every call first makes sure the library is loaded. When loading failed, OpenFile returns 0,
// GetFileTime returns 0 and CloseFile does nothing.
class KorvanPlay final : public TPlayerLibrary {
public:
    std::uint32_t OpenFile(const std::string& path) override {
        if (!load()) return 0;
        return open_(path.c_str());
    }
    std::int32_t GetFileTime(std::uint32_t h) override { return load() ? time_(h) : 0; }
    void CloseFile(std::uint32_t h) override { if (load()) close_(h); }

private:
    using OpenFn = std::uint32_t (*)(const char*);
    using TimeFn = std::int32_t (*)(std::uint32_t);
    using CloseFn = std::int32_t (*)(std::uint32_t);

    // call_once runs the load and the symbol lookup once, even when several threads call first at
    // the same time; later calls only test open_. If any of the three symbols is missing, open_ is
    // cleared, which marks the whole library unusable so time_ and close_ are never called.
    bool load() {
        std::call_once(once_, [this] {
            if (!lib_.open("KorvanPlay.dll")) {
                k3::WriteLog("KorvanPlay.dll: " + lib_.error());
                return;
            }
            open_ = lib_.get<OpenFn>("_OpenFile");
            time_ = lib_.get<TimeFn>("_GetFileTime");
            close_ = lib_.get<CloseFn>("_CloseFile");
            if (!open_ || !time_ || !close_) {
                k3::WriteLog("KorvanPlay.dll: entry point missing");
                open_ = nullptr;
            }
        });
        return open_ != nullptr;
    }

    std::once_flag once_;
    k3::platform::DynamicLibrary lib_;
    OpenFn open_ = nullptr;
    TimeFn time_ = nullptr;
    CloseFn close_ = nullptr;
};

} // namespace

std::shared_ptr<TPlayerLibrary> korvanPlayLibrary() {
    // A function-local static, built on the first call with thread-safe initialisation. Every
    // caller shares this one instance, so the library is loaded at most once per process.
    static std::shared_ptr<TPlayerLibrary> lib = std::make_shared<KorvanPlay>();
    return lib;
}

} // namespace vaultdev
