// The C entry points: a handle table of players, each holding an opened
// record file. Nothing thrown inside (allocation failure included) leaves
// through the C boundary.
#include "KorvanPlay.h"

#include "Player.h"
#include "RecordFile.h"
#include "common/HandleTable.h"

#include <filesystem>
#include <string>

namespace {

using k3::HandleTable;
using k3::play::Player;
using k3::play::RecordFile;

HandleTable<Player>& players() {
    // A function-local static is built on first use, with thread-safe initialization, and is
    // shared by every entry point.
    static HandleTable<Player> table;
    return table;
}

// Runs fn(player) for an open handle; `bad` for a bad handle or when fn throws.
template <typename R, typename Fn>
R withPlayer(std::uint32_t handle, R bad, Fn&& fn) {
    try {
        // The shared_ptr held here keeps the player alive until fn returns, even if the handle is
        // removed from the table meanwhile.
        const std::shared_ptr<Player> p = players().find(handle);
        // The cast lets fn return bool, int or a wider count as R.
        return p ? static_cast<R>(fn(*p)) : bad;
    } catch (...) {
        return bad;
    }
}

} // namespace

extern "C" {

std::uint32_t _OpenFile(const char* path) {
    // A null or empty path is refused before anything is read from the file system.
    if (path == nullptr || *path == '\0') return 0;
    try {
        // Measured now, indexed when it is first played: the storage library
        // opens a growing file every few seconds only to measure it.
        std::shared_ptr<RecordFile> file = RecordFile::measure(std::filesystem::path(std::string(path)));
        if (!file) return 0;
        // The player takes shared ownership of the measured file.
        return players().add(std::make_shared<Player>(std::move(file)));
    } catch (...) {
        return 0;
    }
}

std::int32_t _GetFileTime(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, -1, [](Player& p) { return p.file()->playTimeSeconds(); });
}

std::int32_t _CloseFile(std::uint32_t handle) {
    try {
        // close comes first so that playback stops even while a call running elsewhere still holds
        // the player through its shared_ptr.
        if (const std::shared_ptr<Player> p = players().find(handle)) p->close();
        // 1 only when the handle was in the table.
        return players().remove(handle) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::int32_t _Play(std::uint32_t handle, std::uint32_t window) {
    return withPlayer<std::int32_t>(handle, 0, [&](Player& p) { return p.play(window); });
}

std::int32_t _Pause(std::uint32_t handle, std::int32_t pause) {
    return withPlayer<std::int32_t>(handle, 0, [&](Player& p) {
        p.pause(pause != 0);
        return 1;
    });
}

std::int32_t _Stop(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, 0, [](Player& p) {
        p.stop();
        return 1;
    });
}

std::int32_t _Fast(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, 0, [](Player& p) { return p.faster(); });
}

std::int32_t _Slow(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, 0, [](Player& p) { return p.slower(); });
}

std::int32_t _GetPlaySpeed(std::uint32_t handle) {
    // -99 lies outside the valid steps -4 to 4, so a bad handle cannot be mistaken for a speed.
    return withPlayer<std::int32_t>(handle, -99, [](Player& p) { return p.speedStep(); });
}

std::int32_t _OneByOne(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, 0, [](Player& p) { return p.stepForward(); });
}

std::int32_t _OneByOneBack(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, 0, [](Player& p) { return p.stepBack(); });
}

std::int32_t _SetPlayedTimeEx(std::uint32_t handle, std::int32_t positionMs) {
    return withPlayer<std::int32_t>(handle, 0, [&](Player& p) { return p.seekMs(positionMs); });
}

std::int32_t _GetPlayedTime(std::uint32_t handle) {
    // Integer division truncates toward zero, e.g. 2999 ms gives 2 and -1500 ms gives -1.
    return withPlayer<std::int32_t>(handle, -1, [](Player& p) { return p.playedMs() / 1000; });
}

std::int64_t _GetPlayedTimeMs(std::uint32_t handle) {
    return withPlayer<std::int64_t>(handle, -1, [](Player& p) { return p.playedMs(); });
}

std::int64_t _GetPlayedFrameNum(std::uint32_t handle) {
    return withPlayer<std::int64_t>(handle, -1, [](Player& p) { return p.currentFrame(); });
}

std::int64_t _GetFrameWallClockMs(std::uint32_t handle) {
    return withPlayer<std::int64_t>(handle, -1, [](Player& p) { return p.frameWallClockMs(); });
}

std::int32_t _RefreshPlay(std::uint32_t handle) {
    return withPlayer<std::int32_t>(handle, 0, [](Player& p) { return p.refresh(); });
}

std::int32_t _CapturePicture(std::uint32_t handle, const char* path) {
    // The path is checked before the handle is looked up, so a bad path returns 0 even for an open
    // handle.
    if (path == nullptr || *path == '\0') return 0;
    return withPlayer<std::int32_t>(handle, 0, [&](Player& p) { return p.capture(std::string(path)); });
}

std::int32_t _SetEndCallBack(std::uint32_t handle, KorvanPlayEndCallBack callback, void* user) {
    return withPlayer<std::int32_t>(handle, 0, [&](Player& p) {
        // The handle is handed to the player so that the end callback can report which file ended.
        p.setEndCallback(callback, user, handle);
        return 1;
    });
}

}
