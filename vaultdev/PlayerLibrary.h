// The three calls of the record-file player library that the index relies on
// to measure how long a record file plays. The real one is KorvanPlay, loaded
// at run time; tests may hand an instance a stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vaultdev {

class TPlayerLibrary {
public:
    virtual ~TPlayerLibrary() = default;
    // UTF-8 path; a non-zero handle, or 0 when the file cannot be opened.
    virtual std::uint32_t OpenFile(const std::string& path) = 0;
    // Playing time in whole seconds.
    virtual std::int32_t GetFileTime(std::uint32_t handle) = 0;
    virtual void CloseFile(std::uint32_t handle) = 0;
};

// KorvanPlay ("KorvanPlay.dll" -> libKorvanPlay.so), loaded once per process on
// first use. When it cannot be loaded, the failure is logged once and every
// file fails to open (so it measures 0 s).
std::shared_ptr<TPlayerLibrary> korvanPlayLibrary();

} // namespace vaultdev
