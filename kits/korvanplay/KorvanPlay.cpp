// The C entry points: a handle table of opened record files. Nothing thrown
// inside (allocation failure included) leaves through the C boundary.
#include "KorvanPlay.h"

#include "HandleTable.h"
#include "RecordFile.h"

#include <filesystem>
#include <string>

namespace {

using k3::play::HandleTable;
using k3::play::RecordFile;

HandleTable<RecordFile>& openFiles() {
    static HandleTable<RecordFile> table;
    return table;
}

} // namespace

extern "C" {

std::uint32_t _OpenFile(const char* path) {
    if (path == nullptr || *path == '\0') return 0;
    try {
        std::shared_ptr<RecordFile> file = RecordFile::open(std::filesystem::path(std::string(path)));
        if (!file) return 0;
        return openFiles().add(std::move(file));
    } catch (...) {
        return 0;
    }
}

std::int32_t _GetFileTime(std::uint32_t handle) {
    try {
        const std::shared_ptr<RecordFile> file = openFiles().find(handle);
        return file ? file->playTimeSeconds() : -1;
    } catch (...) {
        return -1;
    }
}

std::int32_t _CloseFile(std::uint32_t handle) {
    try {
        return openFiles().remove(handle) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}
