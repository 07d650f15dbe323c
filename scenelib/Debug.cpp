// Hooks and the diagnostics folder. One lock guards the hooks and the folder;
// hooks are called after it is released.
#include "Debug.h"

#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace k3::scene {
namespace {

// All hook and folder state lives in one process-wide instance. The setters below write it under
// the lock; beep and show copy it out under the lock.
struct Diagnostics {
    std::mutex lock;   // guards every field below
    scenelib_beep_fn beepHook = nullptr;
    void* beepContext = nullptr;
    scenelib_show_fn showHook = nullptr;
    void* showContext = nullptr;
    std::string folder;
    // It is read without the lock, so show can return at once when nothing would receive the
    // picture. update rewrites it after every change of show hook or folder.
    std::atomic<bool> active{false};   // a show hook or a folder is set

    Diagnostics() {
        // The environment variable sets the folder before any setter runs; an empty value leaves
        // diagnostics off.
        if (const char* env = std::getenv("SCENELIB_DEBUG")) folder = env;
        active = !folder.empty();
    }
    // Callers hold the lock. The beep hook plays no part, since a beep needs no prepared picture.
    void update() { active = showHook || !folder.empty(); }
};

Diagnostics& diagnostics() {
    // A function-local static: it is built once on first use, and the language makes that
    // construction safe across threads.
    static Diagnostics d;
    return d;
}

// Window names become file names: anything but letters, digits, '-' and '_' turns into '_'.
std::string fileName(const char* window) {
    // A null or empty name becomes "window"; "cam 1/a" gives "cam_1_a.png".
    std::string name = window && *window ? window : "window";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return name + ".png";
}

} // namespace

void beep(int frequencyHz, int durationMs) {
    Diagnostics& d = diagnostics();
    scenelib_beep_fn hook;
    void* context;
    bool toConsole;
    {
        std::lock_guard l(d.lock);
        hook = d.beepHook;
        context = d.beepContext;
        toConsole = !d.folder.empty();
    }
    // The hook runs after the lock is released, so a hook that calls a setter does not wait on the
    // non-recursive mutex it would otherwise hold.
    if (hook)
        hook(frequencyHz, durationMs, context);
    else if (toConsole)
        std::fputc('\a', stderr);
}

bool showing() { return diagnostics().active; }

void show(const char* window, const cv::Mat& picture) {
    Diagnostics& d = diagnostics();
    // Only 8-bit pictures pass, as the hook receives raw bytes.
    if (!d.active || picture.empty() || picture.depth() != CV_8U) return;
    scenelib_show_fn hook;
    void* context;
    std::string folder;
    {
        std::lock_guard l(d.lock);
        hook = d.showHook;
        context = d.showContext;
        folder = d.folder;
    }
    if (hook) {
        hook(window, picture.data, picture.cols, picture.rows, picture.channels(), static_cast<int>(picture.step),
             context);
        return;
    }
    if (folder.empty()) return;
    // Replaced in one rename, so a picture viewer never reads half a file.
    guardedVoid([&] {
        const std::filesystem::path target = std::filesystem::path(folder) / fileName(window);
        // The name ends in ".png" so imwrite picks the PNG encoder. A failed write skips the
        // rename and leaves the earlier file; a failed rename is ignored through ec.
        const std::filesystem::path temp = target.string() + ".tmp.png";
        std::error_code ec;
        if (cv::imwrite(temp.string(), picture)) std::filesystem::rename(temp, target, ec);
    });
}

} // namespace k3::scene

using namespace k3::scene;

extern "C" void scenelib_set_beep_hook(scenelib_beep_fn hook, void* context) {
    Diagnostics& d = diagnostics();
    std::lock_guard l(d.lock);
    d.beepHook = hook;
    d.beepContext = context;
}

extern "C" void scenelib_set_show_hook(scenelib_show_fn hook, void* context) {
    Diagnostics& d = diagnostics();
    std::lock_guard l(d.lock);
    d.showHook = hook;
    d.showContext = context;
    d.update();
}

extern "C" void scenelib_set_debug(const char* folder) {
    Diagnostics& d = diagnostics();
    std::lock_guard l(d.lock);
    // A null folder switches the folder off, as an empty one does.
    d.folder = folder ? folder : "";
    d.update();
}
