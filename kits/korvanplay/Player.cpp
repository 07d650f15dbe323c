// The player: the frame table built from the file's index, the decoding
// walk to any frame, and the thread that paces the pictures.
#include "Player.h"

#include "FrameDecoder.h"
#include "platform/VideoSurface.h"
#include "zplay/Pictures.h"

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k3::play {

namespace {

// How often the end of the file is looked at again for new pictures.
constexpr auto kGrowthPoll = std::chrono::milliseconds(100);
// Frames put in beyond the one wanted before giving up on a decoder that
// holds pictures back.
constexpr std::int64_t kMaxDelayFrames = 16;
// Fallback picture size when the owner set none is the picture's own, but
// never larger than this.
constexpr int kMaxFallbackSide = 4096;

// The file descriptor the decoder reads from.
struct FdHolder {
    int fd = -1;
    FdHolder() = default;
    FdHolder(const FdHolder&) = delete;
    FdHolder& operator=(const FdHolder&) = delete;
    ~FdHolder() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

struct Player::DecodeState {
    FrameDecoder decoder;
    FdHolder fd;
    zplay::PictureConverter converter;
    std::int64_t nextSend = 0;        // next frame to put in
    std::int64_t received = -1;       // last picture out since the last flush
    bool needsFlush = true;           // the decoder's state cannot be continued
};

Player::Player(std::shared_ptr<RecordFile> file) : file_(std::move(file)) {}

Player::~Player() {
    // The thread holds a reference to the player while it runs, so by now
    // it has ended or was let go from inside itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

std::shared_ptr<const RecordFile> Player::file() const {
    std::lock_guard lock(fileMutex_);
    return file_;
}

// ---------------------------------------------------------------- frames

void Player::rebuildFrames(const RecordFile& file) {
    const auto& units = file.accessUnits();
    frames_.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const AccessUnit& u = units[i];
        if (u.hasPicture || frames_.empty()) {
            if (!frames_.empty() || u.hasPicture) {
                Frame f;
                f.offset = frames_.empty() ? units.front().offset : u.offset;
                f.key = u.key;
                f.wallClockMs = u.timeMs ? *u.timeMs : -1;
                frames_.push_back(f);
            }
        } else if (!frames_.empty() && u.timeMs && frames_.back().wallClockMs < 0) {
            frames_.back().wallClockMs = *u.timeMs;
        }
        if (!frames_.empty()) frames_.back().end = u.offset + u.size;
    }
    const double rate = file.frameRate();
    frameIntervalMs_ = file.pictureCount() > 1 && file.playTimeMs() > 0
                           ? static_cast<double>(file.playTimeMs()) / static_cast<double>(file.pictureCount())
                           : 1000.0 / rate;
    if (!(frameIntervalMs_ > 0 && frameIntervalMs_ < kMaxFrameGapMs)) frameIntervalMs_ = 40.0;
    const auto step = static_cast<std::int64_t>(std::llround(frameIntervalMs_));
    // Positions count from the file's start second when it has one: the
    // pictures before it (pre-record) lie at negative positions.
    const std::int64_t origin =
        file.startMs() && !frames_.empty() && frames_.front().wallClockMs >= 0 ? frames_.front().wallClockMs - *file.startMs() : 0;
    for (std::size_t j = 0; j < frames_.size(); ++j) {
        if (j == 0) {
            frames_[j].mediaMs = origin;
            continue;
        }
        std::int64_t d = step;
        const std::int64_t a = frames_[j - 1].wallClockMs;
        const std::int64_t b = frames_[j].wallClockMs;
        if (a >= 0 && b >= 0 && b >= a && b - a <= kMaxFrameGapMs) d = b - a;
        frames_[j].mediaMs = frames_[j - 1].mediaMs + d;
    }
    indexedBytes_ = file.indexedBytes();
    framesBuilt_ = true;
}

void Player::buildFrames() {
    std::shared_ptr<const RecordFile> f = file();
    if (!f->complete()) {
        // Opened for measuring only: replay needs every access unit.
        if (std::shared_ptr<RecordFile> full = RecordFile::open(f->path())) {
            std::lock_guard lock(fileMutex_);
            file_ = full;
            f = full;
        }
    }
    rebuildFrames(*f);
}

// Looks for more of a file that is being written. True when frames were added.
bool Player::growIndex() {
    std::shared_ptr<const RecordFile> old = file();
    struct stat st {};
    if (::stat(old->path().c_str(), &st) != 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) == indexedBytes_) return false;
    std::shared_ptr<RecordFile> grown = old->extended();
    if (!grown) return false;
    {
        std::lock_guard lock(fileMutex_);
        file_ = grown;
    }
    const std::size_t before = frames_.size();
    const std::uint64_t lastEnd = before ? frames_.back().end : 0;
    rebuildFrames(*grown);
    // The last picture was cut short while it was written and the decoder
    // has seen the short one: what refers to it must be decoded afresh.
    if (before && before <= frames_.size() && decoder_ && decoder_->nextSend >= static_cast<std::int64_t>(before) &&
        frames_[before - 1].end != lastEnd) {
        decoder_->needsFlush = true;
        if (currentFrame() == static_cast<std::int64_t>(before) - 1) currentStale_ = true;
    }
    return frames_.size() > before;
}

bool Player::growAndRedraw(bool interruptible) {
    const bool grew = growIndex();
    if (currentStale_) {
        // The picture on the screen was drawn from a short read: draw it whole.
        currentStale_ = false;
        if (decodeTo(currentFrame(), interruptible)) present();
    }
    return grew;
}

std::int64_t Player::keyBefore(std::int64_t frame) const {
    for (std::int64_t j = frame; j > 0; --j)
        if (frames_[static_cast<std::size_t>(j)].key) return j;
    return 0;
}

std::int64_t Player::frameAtMs(std::int64_t ms) const {
    const auto it = std::upper_bound(frames_.begin(), frames_.end(), ms,
                                     [](std::int64_t v, const Frame& f) { return v < f.mediaMs; });
    if (it == frames_.begin()) return 0;
    return static_cast<std::int64_t>(it - frames_.begin()) - 1;
}

void Player::setCurrent(std::int64_t frame) {
    if (frame < 0 || frame >= static_cast<std::int64_t>(frames_.size())) return;
    const Frame& f = frames_[static_cast<std::size_t>(frame)];
    playedMs_.store(f.mediaMs, std::memory_order_release);
    wallClockMs_.store(f.wallClockMs, std::memory_order_release);
    currentFrame_.store(frame, std::memory_order_release);
}

// ---------------------------------------------------------------- decoding

bool Player::openDecoder() {
    if (decoder_) return true;
    auto d = std::make_unique<DecodeState>();
    if (!d->decoder.open()) return false;
    d->fd.fd = ::open(file()->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d->fd.fd < 0) return false;
    decoder_ = std::move(d);
    return true;
}

bool Player::decodeTo(std::int64_t target, bool interruptible) {
    if (!framesBuilt_) buildFrames();
    const auto count = static_cast<std::int64_t>(frames_.size());
    if (target < 0 || target >= count || !openDecoder()) return false;
    DecodeState& d = *decoder_;
    if (!d.needsFlush && d.received == target && d.decoder.latestNumber() == target) {
        setCurrent(target);
        return true;
    }
    const std::int64_t key = keyBefore(target);
    // Going back, or past a key frame not yet put in: start over from the key frame.
    if (d.needsFlush || target < d.received || key > d.nextSend) {
        d.decoder.flush();
        d.nextSend = key;
        d.received = -1;
        d.needsFlush = false;
    }
    bool ended = false;
    // Bounds the walk whatever a broken decoder answers.
    for (std::int64_t spins = 4 * (target - d.nextSend + kMaxDelayFrames + 4); d.received < target && spins > 0; --spins) {
        if (interruptible && stopFlag_.load(std::memory_order_relaxed)) return false;
        const FrameDecoder::Got got = d.decoder.receive();
        if (got == FrameDecoder::Got::Picture) {
            d.received = d.decoder.latestNumber();
            continue;
        }
        if (got != FrameDecoder::Got::Again || ended) break;
        if (d.nextSend < count && d.nextSend <= target + kMaxDelayFrames) {
            const Frame& f = frames_[static_cast<std::size_t>(d.nextSend)];
            const auto sent = d.decoder.send(d.fd.fd, f.offset, f.end - f.offset, d.nextSend);
            if (sent != FrameDecoder::Sent::Full) ++d.nextSend;   // Bad: a damaged frame is skipped
        } else {
            // Let the decoder give up what it holds; it must be flushed before more input.
            d.decoder.sendEnd();
            d.needsFlush = true;
            ended = true;
        }
    }
    if (ended) d.needsFlush = true;
    if (d.received < 0 || d.decoder.latestNumber() < 0) return false;
    setCurrent(std::min(d.decoder.latestNumber(), count - 1));
    return true;
}

bool Player::present() {
    if (!decoder_ || window_ == 0) return false;
    const AVFrame* frame = decoder_->decoder.latest();
    if (!frame) return false;
    const std::shared_ptr<platform::VideoCanvas> canvas = platform::VideoSurface::find(window_);
    if (!canvas) return false;
    zplay::PictureConverter& converter = decoder_->converter;
    return canvas->paint(std::min(frame->width, kMaxFallbackSide), std::min(frame->height, kMaxFallbackSide),
                         [&](std::uint8_t* dst, int stride, int w, int h) {
                             return converter.toRgb32(*frame, dst, stride, w, h);
                         });
}

// ---------------------------------------------------------------- schedule

void Player::reanchor(Clock::time_point now) {
    anchorTime_ = now;
    anchorMediaMs_ = playedMs_.load(std::memory_order_acquire);
    ++scheduleGen_;
}

int Player::speedStep() const {
    std::lock_guard lock(stateMutex_);
    return speedStep_;
}

bool Player::play(std::uint32_t window) {
    {
        std::lock_guard dl(decodeMutex_);
        window_ = window;
        if (!framesBuilt_) buildFrames();
        if (restartOnPlay_ || currentFrame() < 0) {
            restartOnPlay_ = false;
            if (!decodeTo(0)) return false;
        }
        present();
        std::lock_guard sl(stateMutex_);
        paused_ = false;
        reanchor(Clock::now());
    }
    cv_.notify_all();
    startThread();
    return true;
}

void Player::pause(bool paused) {
    {
        std::lock_guard sl(stateMutex_);
        if (paused_ == paused) return;
        paused_ = paused;
        reanchor(Clock::now());
    }
    cv_.notify_all();
    // Wait out a step that is drawing right now, so that the picture on the
    // screen when _Pause returns is the one that stays.
    if (paused) std::lock_guard dl(decodeMutex_);
}

void Player::stop() {
    joinThread();
    std::lock_guard dl(decodeMutex_);
    restartOnPlay_ = true;
    std::lock_guard sl(stateMutex_);
    paused_ = false;
}

bool Player::faster() {
    {
        std::lock_guard sl(stateMutex_);
        if (speedStep_ >= kFastestStep) return false;
        ++speedStep_;
        reanchor(Clock::now());
    }
    cv_.notify_all();
    return true;
}

bool Player::slower() {
    {
        std::lock_guard sl(stateMutex_);
        if (speedStep_ <= kSlowestStep) return false;
        --speedStep_;
        reanchor(Clock::now());
    }
    cv_.notify_all();
    return true;
}

bool Player::stepForward() {
    pause(true);
    std::lock_guard dl(decodeMutex_);
    if (!framesBuilt_) buildFrames();
    const std::int64_t next = currentFrame() + 1;
    if (next >= static_cast<std::int64_t>(frames_.size()) && !growIndex()) return false;
    if (!decodeTo(next)) return false;
    present();
    std::lock_guard sl(stateMutex_);
    reanchor(Clock::now());
    return true;
}

bool Player::stepBack() {
    pause(true);
    std::lock_guard dl(decodeMutex_);
    const std::int64_t prev = currentFrame() - 1;
    if (prev < 0 || !decodeTo(prev)) return false;
    present();
    std::lock_guard sl(stateMutex_);
    reanchor(Clock::now());
    return true;
}

bool Player::seekMs(std::int64_t positionMs) {
    {
        std::lock_guard dl(decodeMutex_);
        if (!framesBuilt_) buildFrames();
        if (!frames_.empty() && positionMs > frames_.back().mediaMs) growIndex();
        if (frames_.empty() || !decodeTo(frameAtMs(std::max<std::int64_t>(positionMs, 0)))) return false;
        restartOnPlay_ = false;
        present();
        std::lock_guard sl(stateMutex_);
        reanchor(Clock::now());
    }
    cv_.notify_all();
    return true;
}

bool Player::refresh() {
    std::lock_guard dl(decodeMutex_);
    // Paused on the last picture of a file still being written: the rest of
    // that picture may have come in since it was drawn.
    if (framesBuilt_ && currentFrame() + 1 >= static_cast<std::int64_t>(frames_.size())) growAndRedraw(false);
    return present();
}

bool Player::capture(const std::string& path) {
    std::lock_guard dl(decodeMutex_);
    const AVFrame* frame = decoder_ ? decoder_->decoder.latest() : nullptr;
    return frame && zplay::writeJpeg(*frame, path);
}

void Player::setEndCallback(EndCallback cb, void* user, std::uint32_t handle) {
    std::lock_guard sl(stateMutex_);
    endCallback_ = cb;
    endUser_ = user;
    handle_ = handle;
}

// ---------------------------------------------------------------- thread

void Player::startThread() {
    std::lock_guard tl(threadMutex_);
    {
        std::lock_guard sl(stateMutex_);
        if (closed_ || threadWanted_) return;
        threadWanted_ = true;
    }
    if (thread_.joinable()) thread_.join();   // ended by itself earlier
    stopFlag_.store(false);
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
}

void Player::joinThread() {
    std::lock_guard tl(threadMutex_);
    {
        std::lock_guard sl(stateMutex_);
        threadWanted_ = false;
    }
    stopFlag_.store(true);
    cv_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();   // from the end callback
    else thread_.join();
}

void Player::close() {
    {
        std::lock_guard sl(stateMutex_);
        closed_ = true;
        endCallback_ = nullptr;
    }
    joinThread();
}

Player::Step Player::playStep(Clock::time_point& wakeAt) {
    std::lock_guard dl(decodeMutex_);
    {
        // A pause that came in before this step took the decoder wins: no
        // picture is drawn after _Pause has returned.
        std::lock_guard sl(stateMutex_);
        if (paused_) return Step::Wait;
    }
    if (!framesBuilt_) buildFrames();
    const std::int64_t next = currentFrame() + 1;
    if (next >= static_cast<std::int64_t>(frames_.size())) {
        if (!growAndRedraw(true)) return Step::End;
        std::lock_guard sl(stateMutex_);
        reanchor(Clock::now());   // carry on at the normal pace, not in a rush
    }
    Clock::time_point anchor;
    std::int64_t anchorMedia = 0;
    double rate = 1;
    {
        std::lock_guard sl(stateMutex_);
        anchor = anchorTime_;
        anchorMedia = anchorMediaMs_;
        rate = std::ldexp(1.0, speedStep_);
    }
    const auto dueOf = [&](std::int64_t frame) {
        const double ms = static_cast<double>(frames_[static_cast<std::size_t>(frame)].mediaMs - anchorMedia) / rate;
        return anchor + std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0));
    };
    const auto now = Clock::now();
    const auto due = dueOf(next);
    if (due > now) {
        wakeAt = due;
        return Step::Wait;
    }
    // The frame that should be on the screen by now.
    const auto mediaNow = anchorMedia + static_cast<std::int64_t>(
                                            std::chrono::duration<double, std::milli>(now - anchor).count() * rate);
    const std::int64_t target = std::max(next, frameAtMs(mediaNow));
    const std::int64_t to = keyBefore(target) > next ? target : next;
    if (!decodeTo(to, true)) {
        // An undecodable frame: go on with the next one rather than stall.
        if (to < static_cast<std::int64_t>(frames_.size())) setCurrent(to);
        return Step::Failed;
    }
    if (to == target) present();
    return Step::Shown;
}

void Player::run() {
    bool endReported = false;
    for (;;) {
        {
            std::unique_lock sl(stateMutex_);
            cv_.wait(sl, [&] { return !threadWanted_ || !paused_; });
            if (!threadWanted_) return;
        }
        std::uint64_t gen = 0;
        {
            std::lock_guard sl(stateMutex_);
            gen = scheduleGen_;
        }
        Clock::time_point wakeAt = Clock::now();
        const Step step = playStep(wakeAt);
        if (step == Step::End) {
            EndCallback cb = nullptr;
            void* user = nullptr;
            std::uint32_t handle = 0;
            if (!endReported) {
                endReported = true;
                std::lock_guard sl(stateMutex_);
                cb = endCallback_;
                user = endUser_;
                handle = handle_;
            }
            if (cb) cb(handle, user);   // no lock held: it may call back into the library
            wakeAt = Clock::now() + kGrowthPoll;
        } else {
            endReported = false;
            if (step != Step::Wait) continue;
        }
        std::unique_lock sl(stateMutex_);
        cv_.wait_until(sl, wakeAt, [&] { return !threadWanted_ || scheduleGen_ != gen; });
        if (!threadWanted_) return;
    }
}

} // namespace k3::play
