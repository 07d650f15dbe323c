// The record-file player library: opens ".264" record files (H.264 Annex B
// with timing SEI units), measures how long they play, and replays them into
// a video surface. Plain C exports; handles are 32-bit numbers from a table.
//
// Replay. "Position" and "played time" are milliseconds on the time axis of
// the file's timing SEIs (the capture wall clock), counted from the second
// of the file's index slot that its record-start SEI carries: the time line
// hands a position as (cursor second - file's start second) * 1000, and the
// picture shown is the one captured then, also in a file that begins with
// pictures from before its start (pre-record), which lie at negative
// positions. Files without a record-start SEI count from their first
// picture; files without timing SEIs use the SPS frame rate, else 25 fps.
// Speed steps: _Fast and _Slow move one step each in
//   1/16, 1/8, 1/4, 1/2, 1 (a new handle), x2, x4, x8, x16,
// and do nothing (returning 0) past either end.
// A file that is still being written plays up to its current end and goes
// on as it grows. Calls may come from any thread; none blocks longer than
// decoding one group of pictures.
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
// Playing time in whole seconds: from the start second (else the first
// picture) to the end of the last picture, by the timing SEIs; fallback:
// frame count and the SPS frame rate, else 25 fps. -1 for a bad handle.
// Measuring reads the head and the tail of the file, not all of it.
KORVANPLAY_API std::int32_t _GetFileTime(std::uint32_t handle);
// Stops playback and frees the handle: 1 when it was open, 0 for a bad handle.
KORVANPLAY_API std::int32_t _CloseFile(std::uint32_t handle);

// Unless said otherwise the calls below return 1 on success, 0 for a bad
// handle or when there was nothing to do.

// Starts real-time playback into the video surface with handle `window`:
// from the current picture, or from the first after _Stop or when nothing
// was shown yet. The first picture is in the surface when the call returns.
KORVANPLAY_API std::int32_t _Play(std::uint32_t handle, std::uint32_t window);
// 1 = pause, 0 = resume.
KORVANPLAY_API std::int32_t _Pause(std::uint32_t handle, std::int32_t pause);
// Ends playback; the surface keeps its picture; the next _Play starts over.
KORVANPLAY_API std::int32_t _Stop(std::uint32_t handle);
KORVANPLAY_API std::int32_t _Fast(std::uint32_t handle);
KORVANPLAY_API std::int32_t _Slow(std::uint32_t handle);
// The speed step: -4 (1/16) ... 0 (real time) ... 4 (x16); -99 for a bad handle.
KORVANPLAY_API std::int32_t _GetPlaySpeed(std::uint32_t handle);
// One picture forward / back (exactly the neighbour); both leave playback
// paused. 0 at either end of the file.
KORVANPLAY_API std::int32_t _OneByOne(std::uint32_t handle);
KORVANPLAY_API std::int32_t _OneByOneBack(std::uint32_t handle);
// To the last picture at or before `positionMs` (see Replay above). The
// picture is in the surface when the call returns; playing or paused stays.
KORVANPLAY_API std::int32_t _SetPlayedTimeEx(std::uint32_t handle, std::int32_t positionMs);
// Played time of the current picture in whole seconds (0 before the first
// picture, negative for pictures before the start second, -1 for a bad
// handle); the same in milliseconds.
KORVANPLAY_API std::int32_t _GetPlayedTime(std::uint32_t handle);
KORVANPLAY_API std::int64_t _GetPlayedTimeMs(std::uint32_t handle);
// The current picture: its number from 0 in the file, and the capture wall
// clock of its timing SEI in ms since 1970. -1 when none (or a bad handle).
KORVANPLAY_API std::int64_t _GetPlayedFrameNum(std::uint32_t handle);
KORVANPLAY_API std::int64_t _GetFrameWallClockMs(std::uint32_t handle);
// Draws the current picture again at the surface's present size.
KORVANPLAY_API std::int32_t _RefreshPlay(std::uint32_t handle);
// Writes the current picture (at its own size) as a JPEG file; path in UTF-8.
KORVANPLAY_API std::int32_t _CapturePicture(std::uint32_t handle, const char* path);

// Called on the player's thread each time playback reaches the end of the
// file and the file has not grown since (again after it grew and was played
// to its new end). No lock of the library is held: the callback may call any
// entry point, _CloseFile of its own handle included, but should only post a
// message to the panel. A null callback removes it.
typedef void (*KorvanPlayEndCallBack)(std::uint32_t handle, void* user);
KORVANPLAY_API std::int32_t _SetEndCallBack(std::uint32_t handle, KorvanPlayEndCallBack callback, void* user);

}
