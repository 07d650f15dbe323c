// Boards, channels and callbacks of one library face (BoardSystem.h).
#include "BoardSystem.h"

#include <algorithm>
#include <cstring>

#include "common/IniFile.h"
#include "platform/ProgramFolder.h"

namespace k3::boards {

// Destruction runs deInitDSPs, so every channel thread is told to stop and its counters are
// retired before the system goes away.
BoardSystem::~BoardSystem() { deInitDSPs(); }

std::filesystem::path BoardSystem::iniFile() const {
    // Rebuilt from the program folder on each call; initDSPs opens it afresh every time it runs.
    return platform::programFolder() / "Settings" / "CaptureBoards.ini";
}

int BoardSystem::initDSPs() {
    TIniFile ini(iniFile());
    // Read before the lock is taken and clamped: Boards=20 gives 8 and Channels=0 gives 1, while
    // BoardType is taken as written. With Boards=2 and Channels=4 there are 8 channels, numbered
    // 0..7.
    const int boards = std::clamp(ini.ReadInteger(traits_.section, "Boards", 1), 0, 8);
    const int perBoard = std::clamp(ini.ReadInteger(traits_.section, "Channels", 4), 1, 16);
    const int type = ini.ReadInteger(traits_.section, "BoardType", traits_.defaultBoardType);
    const int fps = std::clamp(ini.ReadInteger(traits_.section, "FrameRate", 25), 1, 30);
    std::lock_guard lock(mutex_);
    // A repeated call keeps the existing channels and returns their count, so INI changes take
    // effect only after deInitDSPs.
    if (initialised_) return static_cast<int>(channels_.size());
    // Boards=0 leaves the system uninitialised, so a later call reads the file again.
    if (boards == 0) return 0;
    boards_ = boards;
    channelsPerBoard_ = perBoard;
    boardType_ = type;
    // Each Channel starts its own thread in its constructor. Channel numbers run board after
    // board, matching boardDetail's firstChannel.
    for (int i = 0; i < boards * perBoard; ++i) channels_.push_back(std::make_shared<Channel>(*this, i, fps));
    initialised_ = true;
    return static_cast<int>(channels_.size());
}

void BoardSystem::deInitDSPs() {
    std::vector<std::shared_ptr<Channel>> gone;
    {
        std::lock_guard lock(mutex_);
        // After the swap, channel() no longer finds these channels, while callers already holding
        // a shared_ptr keep theirs alive.
        gone.swap(channels_);
        initialised_ = false;
        boards_ = channelsPerBoard_ = 0;
    }
    // Stopped outside the lock: a channel thread may be inside a callback
    // that calls an entry point.
    std::int64_t cpu = 0, frames = 0;
    for (auto& c : gone) {
        // Once stopped, each channel's last CPU and picture counts move into the retired totals,
        // so encoderCpuTimeNs and encodedFrames keep growing across re-initialisation.
        c->stop();
        cpu += c->cpuTimeNs();
        frames += c->frames();
    }
    std::lock_guard lock(mutex_);
    retiredCpuNs_ += cpu;
    retiredFrames_ += frames;
}

int BoardSystem::boardCount() const {
    std::lock_guard lock(mutex_);
    return boards_;
}

int BoardSystem::boardDetail(int board, DS_BOARD_DETAIL* detail) const {
    if (!detail) return -1;
    std::lock_guard lock(mutex_);
    // Any board outside 0..boards_-1, including every board before initDSPs, gives -1 and leaves
    // detail untouched.
    if (board < 0 || board >= boards_) return -1;
    std::memset(detail, 0, sizeof *detail);
    detail->type = boardType_;
    // With 4 inputs per board, board 2 reports firstChannel 8 and channelCount 4.
    detail->firstChannel = board * channelsPerBoard_;
    detail->channelCount = channelsPerBoard_;
    return 0;
}

void BoardSystem::setStandard(int standard) {
    std::lock_guard lock(mutex_);
    standard_ = standard;
}

void BoardSystem::setStreamCallback(STREAM_DIRECT_READ_CALLBACK callback, void* context) {
    std::lock_guard lock(callbackMutex_);
    // Callback and context change together under callbackMutex_, so a delivery never pairs a new
    // callback with an old context.
    streamCallback_ = callback;
    streamContext_ = context;
}

void BoardSystem::setImageCallback(IMAGE_STREAM_CALLBACK callback, void* context) {
    std::lock_guard lock(callbackMutex_);
    imageCallback_ = callback;
    imageContext_ = context;
}

std::shared_ptr<Channel> BoardSystem::channel(int handle) const {
    std::lock_guard lock(mutex_);
    if (handle < 0 || handle >= static_cast<int>(channels_.size())) return nullptr;
    return channels_[handle];
}

void BoardSystem::deliverStream(int channel, const std::uint8_t* data, std::size_t length, int type) {
    STREAM_DIRECT_READ_CALLBACK cb;
    void* ctx;
    {
        std::lock_guard lock(callbackMutex_);
        cb = streamCallback_;
        ctx = streamContext_;
    }
    // The copy is called outside the lock, so the callback may register callbacks or call entry
    // points itself; a callback replaced right after the copy can still receive this one packet.
    if (cb) cb(channel, const_cast<std::uint8_t*>(data), static_cast<int>(length), type, ctx);
}

void BoardSystem::deliverImage(int channel) {
    IMAGE_STREAM_CALLBACK cb;
    void* ctx;
    {
        std::lock_guard lock(callbackMutex_);
        cb = imageCallback_;
        ctx = imageContext_;
    }
    if (cb) cb(channel, ctx);
}

int BoardSystem::channelCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(channels_.size());
}

bool BoardSystem::setSignal(int channel, bool present) {
    // The shared_ptr keeps the channel alive for this call even if deInitDSPs runs at the same
    // time.
    auto c = this->channel(channel);
    if (!c) return false;
    c->setSignal(present);
    return true;
}

bool BoardSystem::signal(int channel) const {
    auto c = this->channel(channel);
    // An unknown channel reports no signal.
    return c && c->signal();
}

bool BoardSystem::setMotion(int channel, bool moving, Region region) {
    auto c = this->channel(channel);
    if (!c) return false;
    c->setMotionScene(moving, region);
    return true;
}

bool BoardSystem::dropPictures(int channel, int count) {
    auto c = this->channel(channel);
    if (!c) return false;
    c->dropPictures(count);
    return true;
}

std::int64_t BoardSystem::encoderCpuTimeNs() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = retiredCpuNs_;
    // Live counters are relaxed atomics, so the sum is a snapshot that may trail the threads by a
    // picture.
    for (const auto& c : channels_) total += c->cpuTimeNs();
    return total;
}

std::int64_t BoardSystem::encodedFrames() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = retiredFrames_;
    for (const auto& c : channels_) total += c->frames();
    return total;
}

} // namespace k3::boards
