// The boards of one library face (DS-40xx or VEC): configuration from the
// station home, the channels, the registered callbacks. Both face libraries
// hold one BoardSystem each; the entry points of BoardFace.inc forward here.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "BoardSim.h"
#include "BoardTypes.h"
#include "Channel.h"

namespace k3::boards {

struct FaceTraits {
    const char* section;        // INI section
    int defaultBoardType;
    // Picture size of a format code; false for an unknown code.
    bool (*formatSize)(int code, int& width, int& height);
};

class BoardSystem final : public BoardSim {
public:
    explicit BoardSystem(FaceTraits traits) : traits_(traits) {}
    ~BoardSystem();

    int initDSPs();
    void deInitDSPs();
    int boardCount() const;
    int boardDetail(int board, DS_BOARD_DETAIL* detail) const;
    void setStandard(int standard);
    void setStreamCallback(STREAM_DIRECT_READ_CALLBACK callback, void* context);
    void setImageCallback(IMAGE_STREAM_CALLBACK callback, void* context);
    // The channel of a handle (= channel number), null when there is none.
    std::shared_ptr<Channel> channel(int handle) const;
    bool formatSize(int code, int& width, int& height) const { return traits_.formatSize(code, width, height); }

    // Called by the channel threads without any lock of theirs held.
    void deliverStream(int channel, const std::uint8_t* data, std::size_t length, int type);
    void deliverImage(int channel);

    int channelCount() const override;
    std::filesystem::path iniFile() const override;
    const char* iniSection() const override { return traits_.section; }
    bool setSignal(int channel, bool present) override;
    bool signal(int channel) const override;
    bool setMotion(int channel, bool moving, Region region) override;
    bool dropPictures(int channel, int count) override;
    std::int64_t encoderCpuTimeNs() const override;
    std::int64_t encodedFrames() const override;

private:
    const FaceTraits traits_;

    // Guards everything below up to callbackMutex_. Taken before a
    // Channel's mutex, never while calling out.
    mutable std::mutex mutex_;
    bool initialised_ = false;
    int boards_ = 0;
    int channelsPerBoard_ = 0;
    int boardType_ = 0;
    int standard_ = StandardPAL;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::int64_t retiredCpuNs_ = 0;
    std::int64_t retiredFrames_ = 0;

    // Guards the callbacks; taken alone, only to copy them.
    mutable std::mutex callbackMutex_;
    STREAM_DIRECT_READ_CALLBACK streamCallback_ = nullptr;
    void* streamContext_ = nullptr;
    IMAGE_STREAM_CALLBACK imageCallback_ = nullptr;
    void* imageContext_ = nullptr;
};

} // namespace k3::boards
