// The record-file player library: opens ".264" record files (H.264 Annex B
// with timing SEI units), measures how long they play, and replays them into
// a video surface. Plain C exports; handles are 32-bit numbers from a table.
#pragma once

#include <cstdint>

#if defined(KORVANPLAY_BUILD)
#define KORVANPLAY_API __attribute__((visibility("default")))
#else
#define KORVANPLAY_API
#endif

extern "C" {

// Path in UTF-8. Returns a non-zero handle, or 0 when the file cannot be opened
// or holds no H.264 video at all. A file still being written can be opened.
KORVANPLAY_API std::uint32_t _OpenFile(const char* path);
// Playing time in whole seconds (from the timing SEIs; fallback: frame count
// and the SPS frame rate, else 25 fps). -1 for a bad handle.
KORVANPLAY_API std::int32_t _GetFileTime(std::uint32_t handle);
// 1 when the handle was open and is now freed, 0 for a bad handle.
KORVANPLAY_API std::int32_t _CloseFile(std::uint32_t handle);

}
