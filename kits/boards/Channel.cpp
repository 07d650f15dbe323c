// The thread of one simulated input (Channel.h).
#include "Channel.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <ctime>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "BoardSystem.h"
#include "MotionData.h"
#include "common/LittleEndian.h"
#include "common/TimingSei.h"
#include "platform/VideoSurface.h"

namespace k3::boards {
namespace {

// Milliseconds since the epoch, passed to the text burn-in and to the encoder for each picture.
std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Measures only the calling thread, so run calls it on the channel thread; 2 s and 500 ns give
// 2'000'000'500.
std::int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Strides come from the frame, as av_frame_get_buffer may pad lines wider than the picture.
PlaneView viewOf(AVFrame* f) {
    return PlaneView{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1], f->linesize[2],
                     f->width, f->height};
}

// Scales (or copies) an I420 picture into an I420 one.
void scaleI420(zplay::ScalePtr& ctx, const AVFrame* src, std::uint8_t* const dst[4], const int dstStride[4], int w,
               int h) {
    // sws_getCachedContext reuses the context when the sizes are unchanged, otherwise frees it and
    // makes a new one; on failure ctx stays null and dst is not written.
    ctx.reset(sws_getCachedContext(ctx.release(), src->width, src->height, AV_PIX_FMT_YUV420P, w, h,
                                   AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (ctx) sws_scale(ctx.get(), src->data, src->linesize, 0, src->height, dst, dstStride);
}

} // namespace

Channel::Channel(BoardSystem& system, int index, int frameRate) : system_(system), index_(index) {
    // FrameRate=50 becomes 30, a period of 33333 microseconds in run.
    settings_.frameRate = std::clamp(frameRate, 1, 30);
    base_.reset(av_frame_alloc());
    base_->format = AV_PIX_FMT_YUV420P;
    base_->width = kInputWidth;
    base_->height = kInputHeight;
    // The 704 x 576 input picture is allocated once and redrawn in place for every picture.
    av_frame_get_buffer(base_.get(), 0);
    start_ = std::chrono::steady_clock::now();
    // Started last, after every member run reads has been set up.
    thread_ = std::thread([this] { run(); });
}

Channel::~Channel() { stop(); }

void Channel::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run cannot miss it between checking stop_ and waiting.
        stop_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    // A thread cannot join itself, since std::thread::join would throw, so it is detached and
    // leaves run at its next check of stop_.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();   // told from its own callback
    else thread_.join();
}

void Channel::setSignal(bool present) {
    {
        std::lock_guard lock(mutex_);
        // Only an off-to-on change sets signalReturned_, which run turns into a forced key frame;
        // a repeated true does nothing.
        if (present && !settings_.signal) signalReturned_ = true;
        settings_.signal = present;
    }
    wake_.notify_all();
}

bool Channel::signal() const {
    std::lock_guard lock(mutex_);
    return settings_.signal;
}

void Channel::setMotionScene(bool moving, Region region) {
    std::lock_guard lock(mutex_);
    settings_.moving = moving;
    settings_.region = region;
}

void Channel::dropPictures(int count) {
    std::lock_guard lock(mutex_);
    // Negative counts become 0, and a new count replaces what is left of an earlier one instead of
    // adding to it.
    dropPictures_ = std::max(count, 0);
}

void Channel::setFrameRate(int fps) {
    std::lock_guard lock(mutex_);
    // The new period takes effect when run computes the next deadline.
    settings_.frameRate = std::clamp(fps, 1, 30);
}

void Channel::setMainSize(int width, int height) {
    std::lock_guard lock(mutex_);
    // Not checked here; encodeStream reopens the encoder when the size differs.
    settings_.mainWidth = width;
    settings_.mainHeight = height;
}

void Channel::setSubSize(int width, int height) {
    std::lock_guard lock(mutex_);
    settings_.subWidth = width;
    settings_.subHeight = height;
}

void Channel::setCapture(bool sub, bool on) {
    std::unique_lock lock(mutex_);
    (sub ? settings_.captureSub : settings_.captureMain) = on;
    // The restart flag makes the thread close the encoder and send a new header even if the
    // capture is switched on again before the thread sees it off.
    if (!on) (sub ? restartSub_ : restartMain_) = true;
    lock.unlock();
    wake_.notify_all();
    if (on) return;
    // A picture under way still belongs to the capture being stopped.
    lock.lock();
    // Waits out the picture in progress so no packet of the stopped capture follows the return; on
    // the channel thread itself the wait would never end, so it is skipped.
    if (std::this_thread::get_id() != threadId_) frameDone_.wait(lock, [&] { return !inFrame_; });
}

void Channel::forceKeyFrame() {
    std::lock_guard lock(mutex_);
    // Consumed by the next picture run takes, together with signalReturned_.
    keyRequested_ = true;
}

void Channel::setPreview(std::uint32_t window, int width, int height) {
    {
        std::lock_guard lock(mutex_);
        // preview makes the settings active, so the notify below wakes an idle thread.
        settings_.preview = true;
        settings_.previewWindow = window;
        settings_.previewWidth = width;
        settings_.previewHeight = height;
    }
    wake_.notify_all();
}

void Channel::stopPreview() {
    std::lock_guard lock(mutex_);
    settings_.preview = false;
    // No notify is needed: the thread finds the settings inactive after its current deadline and
    // goes idle.
    settings_.previewWindow = 0;
}

void Channel::setOsdLine(int line, const std::uint16_t* text) {
    if (line < 0 || line > 1) return;
    std::lock_guard lock(mutex_);
    auto& dst = settings_.osdLines[line];
    // Clearing first means a shorter text leaves no old tail, and null text leaves the line empty.
    dst.fill(0);
    if (!text) return;
    // x, y, then text up to the terminating zero (cut to our capacity).
    dst[0] = text[0];
    dst[1] = text[1];
    // Copies at most 61 characters (indices 2..62), so index 63 always stays zero and ends the
    // text.
    for (int i = 2; i < kMaxOsd - 1 && text[i] != 0; ++i) dst[i] = text[i];
}

void Channel::setOsd(bool on) {
    std::lock_guard lock(mutex_);
    settings_.osd = on;
}

void Channel::setMotionDetection(bool on) {
    {
        std::lock_guard lock(mutex_);
        settings_.motion = on;
    }
    wake_.notify_all();
}

void Channel::setMotionPrecision(int precision) {
    std::lock_guard lock(mutex_);
    // Only the low byte counts, clamped to 1..6: 0x107 gives 6 and 0 gives 1.
    motionPrecision_ = std::clamp(precision & 0xFF, 1, 6);
}

void Channel::setMotionRects(const DS_RECT* rects, int count) {
    std::lock_guard lock(mutex_);
    // More than 64 rectangles are cut to 64, and a negative count clears the list.
    motionRects_.assign(rects, rects + std::clamp(count, 0, 64));
}

int Channel::analyzeMotion(std::span<const std::uint8_t> packet, int threshold) const {
    int precision;
    // A copy keeps the analysis outside the lock; rectangles are few.
    std::array<DS_RECT, 64> rects;
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        precision = motionPrecision_;
        n = std::min(motionRects_.size(), rects.size());
        std::copy_n(motionRects_.begin(), n, rects.begin());
    }
    const int moving = countMovingBlocks(packet, precision, std::span(rects).first(n));
    if (moving < 0) return -1;
    // -1 when countMovingBlocks rejects the packet; with threshold 5 and 3 moving blocks the
    // result is 0, with threshold 0 (treated as 1) it is 3.
    return moving >= std::max(threshold, 1) ? moving : 0;
}

void Channel::setImageStream(bool on, int frameRate, int width, int height, void* buffer) {
    std::unique_lock lock(mutex_);
    if (on) {
        // The image stream stays off without a buffer and a positive size.
        settings_.image = buffer != nullptr && width > 0 && height > 0;
        settings_.imageBuffer = buffer;
        settings_.imageRate = std::clamp(frameRate, 1, 30);
        // Odd sizes round down so the chroma planes are exactly half: 353 becomes 352.
        settings_.imageWidth = width & ~1;
        settings_.imageHeight = height & ~1;
        lock.unlock();
        wake_.notify_all();
        return;
    }
    settings_.image = false;
    settings_.imageBuffer = nullptr;
    // The caller frees the buffer next: wait until the thread is out of it.
    if (std::this_thread::get_id() != threadId_) imageIdle_.wait(lock, [&] { return !imageBusy_; });
}

void Channel::currentPicture(std::vector<std::uint8_t>& out) const {
    Settings s;
    {
        std::lock_guard lock(mutex_);
        s = settings_;
    }
    // 704 x 576 I420 is 608256 bytes, with U starting at 405504 and V at 506880.
    out.resize(kInputWidth * kInputHeight * 3 / 2);
    PlaneView p{out.data(), out.data() + kInputWidth * kInputHeight,
                out.data() + kInputWidth * kInputHeight * 5 / 4, kInputWidth, kInputWidth / 2, kInputWidth / 2,
                kInputWidth, kInputHeight};
    // Measured from the same start_ as the thread, so the scene matches what the channel is
    // showing.
    const auto tMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                         .count();
    drawInto(p, s, tMs, wallClockMs());
}

void Channel::drawInto(const PlaneView& p, const Settings& s, std::int64_t tMs, std::int64_t wallMs) const {
    // Without signal the fixed no-signal picture is drawn, whatever the motion scene says.
    if (!s.signal) {
        drawNoSignal(p);
        return;
    }
    drawScene(p, tMs, index_, s.moving, s.region);
}

void Channel::run() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock because setCapture and setImageStream compare against it to avoid
        // waiting on this thread.
        threadId_ = std::this_thread::get_id();
    }
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        Settings s;
        bool forceKey = false;
        bool lost = false;
        bool restartMain = false, restartSub = false;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stop_) return;
                if (!settings_.active()) {
                    // An idle channel waits with no deadline and restarts its schedule on waking,
                    // so it does not rush to catch up on the idle time.
                    wake_.wait(lock);
                    next = std::chrono::steady_clock::now();
                    continue;
                }
                // An active channel sleeps until the deadline, leaving at once on stop; if the
                // settings went inactive meanwhile it loops back to idle.
                if (wake_.wait_until(lock, next, [&] { return stop_; })) return;
                if (settings_.active()) break;
            }
            s = settings_;
            // A key request and a returned signal become one forced key frame, and both are
            // cleared.
            forceKey = keyRequested_ || signalReturned_;
            keyRequested_ = signalReturned_ = false;
            // A dropped picture still uses its time slot; only one is counted down per tick.
            if (dropPictures_ > 0) --dropPictures_, lost = true;
            restartMain = std::exchange(restartMain_, false);
            restartSub = std::exchange(restartSub_, false);
            if (s.image) imageBusy_ = true;
            // Both flags are raised under the same lock as the settings copy, so a switch-off that
            // sees this copy waits for this picture.
            inFrame_ = true;
        }
        const auto now = std::chrono::steady_clock::now();
        // Integer microseconds: 25 fps gives 40000 and 30 gives 33333.
        const auto period = std::chrono::microseconds(1'000'000 / s.frameRate);
        next += period;
        // More than a period behind, after a slow callback for example, the schedule restarts from
        // now instead of producing pictures back to back.
        if (next < now - period) next = now + period;   // fell behind: do not burst
        const std::int64_t tMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
        {
            // However the picture ends (drawn, lost, failed), the image
            // buffer is free again afterwards: a switch-off waits for that.
            struct FrameDone {
                Channel& c;
                bool image;
                // Runs on every way out of frame, so waiters in setCapture and setImageStream are
                // always released.
                ~FrameDone() {
                    {
                        std::lock_guard lock(c.mutex_);
                        c.inFrame_ = false;
                        if (image) c.imageBusy_ = false;
                    }
                    c.frameDone_.notify_all();
                    if (image) c.imageIdle_.notify_all();
                }
            } done{*this, s.image};
            // Runs without mutex_, so entry points and callbacks can take it meanwhile.
            frame(s, tMs, wallClockMs(), forceKey, lost, restartMain, restartSub);
        }
        frames_.fetch_add(1, std::memory_order_relaxed);
        // Stores the thread's cumulative CPU time, not an increment; both counters advance for
        // lost pictures too.
        cpuNs_.store(threadCpuNs(), std::memory_order_relaxed);
    }
}

void Channel::frame(const Settings& s, std::int64_t tMs, std::int64_t wallMs, bool forceKey, bool lost,
                    bool restartMain, bool restartSub) {
    // A capture switched off and on again since the last picture starts over.
    if (restartMain) main_.encoder.close(), main_.headerDue = true;
    if (restartSub) sub_.encoder.close(), sub_.headerDue = true;
    // A lost or unwritable picture produces nothing: no motion packet, video, preview or image,
    // and pictureNumber_ does not advance.
    if (lost || av_frame_make_writable(base_.get()) < 0) return;
    const PlaneView view = viewOf(base_.get());
    drawInto(view, s, tMs, wallMs);

    // Motion is judged on the camera's picture, before the text is burned in
    // (as the board's analysis runs ahead of its OSD mixer).
    if (s.motion && s.signal) {
        const std::size_t lumaSize = static_cast<std::size_t>(view.strideY) * view.height;
        // The first picture after switching on, or after a size change, only stores its luma for
        // the next comparison.
        if (previousLuma_.size() == lumaSize) {
            buildMotionPacket(motionPacket_, view.y, previousLuma_.data(), view.strideY, view.width, view.height,
                              static_cast<std::uint32_t>(pictureNumber_));
            system_.deliverStream(index_, motionPacket_.data(), motionPacket_.size(), PktMotionDetection);
        }
        previousLuma_.assign(view.y, view.y + lumaSize);
    } else {
        // Cleared without motion detection or signal so the next comparison never uses a stale
        // picture.
        previousLuma_.clear();
    }
    ++pictureNumber_;

    if (s.signal) {
        if (s.osd) {
            for (const auto& line : s.osdLines) {
                std::size_t n = 2;
                while (n < line.size() && line[n] != 0) ++n;
                // Lines whose text is empty are skipped; line[0] and line[1] are the x and y
                // position.
                if (n > 2) burnText(view, line[0], line[1], std::span(line).subspan(2, n - 2), wallMs);
            }
        } else {
            // With the OSD off, a default text is burned in instead.
            burnDefaultText(view, index_, wallMs);
        }
    }

    // No signal: no video packets at all.
    if (s.captureMain && s.signal) encodeStream(main_, false, s.mainWidth, s.mainHeight, s.frameRate, forceKey, wallMs);
    else if (!s.captureMain) main_.encoder.close(), main_.headerDue = true;
    if (s.captureSub && s.signal) encodeStream(sub_, true, s.subWidth, s.subHeight, s.frameRate, forceKey, wallMs);
    else if (!s.captureSub) sub_.encoder.close(), sub_.headerDue = true;

    // Preview and image stream also show the no-signal picture.
    if (s.preview) paintPreview(s);
    if (s.image) deliverImage(s);
}

void Channel::encodeStream(Stream& st, bool sub, int width, int height, int fps, bool forceKey, std::int64_t wallMs) {
    H264Encoder& enc = st.encoder;
    // Any change of size or frame rate reopens the encoder, which also sends a new header.
    if (!enc.isOpen() || enc.width() != width || enc.height() != height || enc.frameRate() != fps) {
        // A failed open delivers nothing this picture and is tried again on the next one.
        if (!enc.open(width, height, fps)) return;
        st.headerDue = true;
    }
    if (st.headerDue) {
        // Our system header: what a reader needs to know before the first
        // key frame, wrapped as a stream-header SEI so files stay playable.
        std::uint8_t payload[18] = {'K', '3', 'B', 'H'};
        storeLE<std::uint16_t>(payload + 4, 1);   // version
        payload[6] = sub ? 1 : 0;
        payload[7] = 0;
        storeLE<std::int32_t>(payload + 8, index_);
        storeLE<std::uint16_t>(payload + 12, static_cast<std::uint16_t>(width));
        storeLE<std::uint16_t>(payload + 14, static_cast<std::uint16_t>(height));
        storeLE<std::uint16_t>(payload + 16, static_cast<std::uint16_t>(fps));
        st.header.clear();
        sei::appendStreamHeader(st.header, payload);
        system_.deliverStream(index_, st.header.data(), st.header.size(), sub ? PktSubSysHeader : PktSysHeader);
        st.headerDue = false;
        // The first picture encoded after a header must be a key frame.
        st.keyDue = true;
    }
    AVFrame* in = enc.input();
    if (av_frame_make_writable(in) < 0) return;
    // A full-size stream is copied; any other size is scaled.
    if (width == kInputWidth && height == kInputHeight) {
        av_image_copy(in->data, in->linesize, const_cast<const std::uint8_t**>(base_->data), base_->linesize,
                      AV_PIX_FMT_YUV420P, width, height);
    } else {
        scaleI420(st.scale, base_.get(), in->data, in->linesize, width, height);
    }
    bool key = false;
    const auto packet = enc.encode(forceKey || st.keyDue, wallMs, key);
    // An empty result leaves keyDue set, so the key frame is asked for again on the next picture.
    if (packet.empty()) return;
    st.keyDue = false;
    const int type = sub ? (key ? PktSubIFrames : PktSubPFrames) : (key ? PktIFrames : PktPFrames);
    system_.deliverStream(index_, packet.data(), packet.size(), type);
}

void Channel::paintPreview(const Settings& s) {
    // Looked up for each picture; a closed window just skips the preview.
    auto canvas = platform::VideoSurface::find(s.previewWindow);
    if (!canvas) return;
    const AVFrame* src = base_.get();
    canvas->paint(s.previewWidth, s.previewHeight, [&](std::uint8_t* dst, int stride, int w, int h) {
        // Converted to BGR0 at the size the surface asks for, into its buffer with its stride.
        previewScale_.reset(sws_getCachedContext(previewScale_.release(), src->width, src->height,
                                                 AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR0, SWS_FAST_BILINEAR,
                                                 nullptr, nullptr, nullptr));
        if (!previewScale_) return false;
        std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(previewScale_.get(), src->data, src->linesize, 0, src->height, planes, strides);
        return true;
    });
}

void Channel::deliverImage(const Settings& s) {
    // imageRate pictures a second out of frameRate.
    imageCredit_ += s.imageRate;
    // imageRate 12 at 25 fps: credit 12, 24, then 36 delivers and leaves 11, about 12 pictures in
    // 25; a rate at or above the frame rate delivers every picture.
    if (imageCredit_ >= s.frameRate) {
        imageCredit_ %= s.frameRate;
        const int w = s.imageWidth, h = s.imageHeight;
        auto* buf = static_cast<std::uint8_t*>(s.imageBuffer);
        // For 352 x 288, U starts at 101376, V at 126720, and the picture is 152064 bytes.
        std::uint8_t* planes[4] = {buf, buf + w * h, buf + w * h + (w / 2) * (h / 2), nullptr};
        int strides[4] = {w, w / 2, w / 2, 0};
        scaleI420(imageScale_, base_.get(), planes, strides, w, h);
        // Both deliveries happen while imageBusy_ is still set, so a switch-off from another
        // thread waits for them.
        system_.deliverStream(index_, buf, static_cast<std::size_t>(w) * h * 3 / 2, PktOrigImage);
        system_.deliverImage(index_);
    }
}

} // namespace k3::boards
