// The streaming thread of a connection.
#include "Connection.h"

#include "Log.h"

#include "platform/VideoSurface.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

namespace k3::zplay {

namespace {

// Without a key frame flag from the demuxer for this many packets, the
// decoder is fed anyway (it recovers at the next intra refresh).
constexpr int kMaxPacketsWithoutKey = 250;

// Milliseconds since the system clock's epoch, used as the arrival time for the capture clock.
std::int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The buffer starts zeroed, so the text is terminated even if av_strerror writes nothing.
std::string errorText(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

// The part after the first colon, e.g. "admin:pw" gives "pw"; without a colon, an empty string.
std::string passwordOf(const std::string& userInfo) {
    const auto colon = userInfo.find(':');
    return colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
}

} // namespace

Connection::Connection(std::string uri, int protocol, void* user, StatusCallback status)
    : uri_(std::move(uri)),
      maskedUri_(maskedUri(uri_)),
      userInfo_(userInfoOf(uri_)),
      protocol_(protocol),
      user_(user),
      status_(status),
      lastPicture_(av_frame_alloc()),
      frame_(av_frame_alloc()) {
    // Both the whole user info and the password alone are registered with addSecret; the
    // destructor removes the same two after stopping the thread.
    addSecret(userInfo_);
    addSecret(passwordOf(userInfo_));
}

Connection::~Connection() {
    stop();
    removeSecret(userInfo_);
    removeSecret(passwordOf(userInfo_));
}

void Connection::start() {
    std::lock_guard lock(threadMutex_);
    // At most one thread runs: a call while it runs, or any call after stop, does nothing.
    if (thread_.joinable() || stopping_) return;
    // The thread keeps the connection alive until it has left run().
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
}

void Connection::stop() {
    // stopping_ is set first, so every wait predicate, the FFmpeg interrupt callback and
    // reportStatus see it; a running own session is interrupted under sessionMutex_.
    stopping_ = true;
    {
        std::lock_guard lock(sessionMutex_);
        if (session_) session_->interrupt();
    }
    { std::lock_guard lock(sleepMutex_); }
    sleepWake_.notify_all();
    { std::lock_guard lock(pictureMutex_); }
    pictureArrived_.notify_all();

    std::thread thread;
    {
        std::lock_guard lock(threadMutex_);
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Called from one of our callbacks: the thread leaves by itself
            // right after the callback returns.
            thread_.detach();
            return;
        }
        // Moved out under threadMutex_ and joined outside it, so the mutex is not held while run()
        // finishes.
        thread = std::move(thread_);
    }
    thread.join();
}

void Connection::setOutput(const TOutInfo& out) {
    outWidth_ = out.Width;
    outHeight_ = out.Height;
    wnd_ = out.WND;
}

bool Connection::pictureSize(int& width, int& height) const {
    std::lock_guard lock(pictureMutex_);
    width = width_;
    height = height_;
    // True only once a picture with positive width and height has been shown.
    return width_ > 0 && height_ > 0;
}

bool Connection::capturePicture(const std::string& path) {
    FramePtr picture(av_frame_alloc());
    if (!picture) return false;
    {
        std::unique_lock lock(pictureMutex_);
        if (!lastPicture_->data[0]) {
            // Nothing is being decoded: ask the thread for pictures until one arrives.
            ++captureWaiters_;
            // The raised count makes wantPictures true, so the thread starts decoding; the wait
            // ends after kCaptureWaitMs, on stop, or when showPicture stores a picture and
            // notifies.
            pictureArrived_.wait_for(lock, std::chrono::milliseconds(kCaptureWaitMs),
                                     [&] { return stopping_.load() || lastPicture_->data[0] != nullptr; });
            --captureWaiters_;
        }
        // av_frame_ref shares the picture's buffers, so the JPEG is written after the lock is
        // released while the thread may replace lastPicture_.
        if (!lastPicture_->data[0] || av_frame_ref(picture.get(), lastPicture_.get()) < 0) return false;
    }
    const bool ok = writeJpeg(*picture, path);
    if (!ok) log("cannot write the picture of " + maskedUri_ + " to " + path);
    return ok;
}

// FFmpeg polls this during blocking calls; a nonzero return aborts them, which is how stop() ends
// a pending open or read.
int Connection::interruptCallback(void* self) {
    return static_cast<Connection*>(self)->stopping_.load() ? 1 : 0;
}

void Connection::sleepUnlessStopped(int ms) {
    std::unique_lock lock(sleepMutex_);
    // Returns early once stopping_ is set.
    sleepWake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
}

void Connection::reportStatus(int code) {
    if (stopping_ || !status_) return;
    try {
        status_(user_, code);
    } catch (...) {
        // The caller's exception must not end the connection.
    }
}

// Each round streams one session, through the own RTSP client (TCP with ownSession_ set) or
// through FFmpeg. When it ends, the loss is reported and the loop waits kRetryMs before
// reconnecting.
void Connection::run() {
    pthread_setname_np(pthread_self(), "zplay");
    log("connecting to " + maskedUri_);
    while (!stopping_) {
        if (protocol_ == ZP_PROTOCOL_TCP && ownSession_) {
            if (!streamOwnSession()) continue;   // not for our session: FFmpeg next time round
        } else {
            int videoStream = -1;
            if (InputPtr input = open(videoStream)) stream(*input, videoStream);
        }
        if (stopping_) break;
        // lost_ stays set across failed retries, so ZP_STATUS_LOST is reported once per outage;
        // the next video packet clears it and reports ZP_STATUS_RESTORED.
        if (!lost_) {
            lost_ = true;
            log("stream lost: " + maskedUri_);
            reportStatus(ZP_STATUS_LOST);
        }
        sleepUnlessStopped(kRetryMs);
    }
    // Releases the decoder and the last picture once the thread leaves.
    stopDecoding();
}

// Returns the opened input and, in videoStream, the index of its first video stream; on failure or
// without any video stream it returns empty, and InputPtr closes an input that was opened.
InputPtr Connection::open(int& videoStream) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return {};
    raw->interrupt_callback.callback = &Connection::interruptCallback;
    raw->interrupt_callback.opaque = this;

    Dictionary options;
    switch (protocol_) {
    case ZP_PROTOCOL_TCP: options.set("rtsp_transport", "tcp"); break;
    case ZP_PROTOCOL_UDP: options.set("rtsp_transport", "udp"); break;
    case ZP_PROTOCOL_HTTP: options.set("rtsp_transport", "http"); break;
    default: break;   // FFmpeg's choice: UDP, then TCP
    }
    // The option is in microseconds, so each millisecond of kNetworkTimeoutMs becomes 1000.
    options.set("timeout", std::to_string(kNetworkTimeoutMs * 1000).c_str());   // microseconds
    options.set("allowed_media_types", "video");
    if (protocol_ == ZP_PROTOCOL_AUTO || protocol_ == ZP_PROTOCOL_UDP)
        options.set("buffer_size", "1048576");   // a key frame arrives as one burst

    // avformat_open_input frees the context itself when it fails.
    setFfmpegLogQuiet(lost_);   // the first failure is logged, not every retry
    const int rc = avformat_open_input(&raw, uri_.c_str(), nullptr, options.address());
    if (rc < 0) {
        if (!lost_ && !stopping_) log("cannot open " + maskedUri_ + ": " + errorText(rc));
        return {};
    }
    InputPtr input(raw);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoStream = static_cast<int>(i);
            return input;
        }
    }
    if (!lost_) log("no video in " + maskedUri_);
    return {};
}

void Connection::stream(AVFormatContext& input, int videoStream) {
    const AVStream& st = *input.streams[videoStream];
    const bool h264 = st.codecpar->codec_id == AV_CODEC_ID_H264;
    if (!h264 && !warnedCodec_) {
        warnedCodec_ = true;
        log(maskedUri_ + " is not H.264: pictures only, no recording units");
    }
    // A negative extradata_size is taken as zero, so the span never gets a huge size.
    units_.reset({st.codecpar->extradata, static_cast<std::size_t>(std::max(st.codecpar->extradata_size, 0))});
    captureClock_.reset();
    timeBase_ = st.time_base;
    stopDecoding();   // a new session may bring other parameters

    PacketPtr packet(av_packet_alloc());
    if (!packet) return;
    while (!stopping_) {
        const int rc = av_read_frame(&input, packet.get());
        // EAGAIN means no packet yet: poll again after 5 ms rather than ending the session.
        if (rc == AVERROR(EAGAIN)) {
            sleepUnlessStopped(5);
            continue;
        }
        if (rc < 0) {
            if (!stopping_ && !lost_) log("reading " + maskedUri_ + ": " + errorText(rc));
            return;
        }
        // Only nonempty packets of the video stream are used; all others are just unreferenced.
        if (packet->stream_index == videoStream && packet->size > 0) {
            if (lost_) {
                lost_ = false;
                setFfmpegLogQuiet(false);
                log("stream restored: " + maskedUri_);
                reportStatus(ZP_STATUS_RESTORED);
            }
            if (h264) {
                const std::span<const std::uint8_t> data(packet->data, static_cast<std::size_t>(packet->size));
                // With a frame callback every packet becomes a unit; without one only key packets
                // are observed, so the first unit delivered later finds current parameter sets.
                if (FrameCallback cb = frameCallback_.load()) {
                    std::optional<std::int64_t> mediaMs;
                    // E.g. pts 180000 in a 1/90000 time base gives 2000 ms; without a pts or with
                    // a bad time base the capture clock falls back to the arrival.
                    if (packet->pts != AV_NOPTS_VALUE && timeBase_.num > 0 && timeBase_.den > 0)
                        mediaMs = av_rescale_q(packet->pts, timeBase_, AVRational{1, 1000});
                    deliverUnit(units_.assemble(data, (packet->flags & AV_PKT_FLAG_KEY) != 0), mediaMs, cb);
                } else if (packet->flags & AV_PKT_FLAG_KEY) {
                    units_.observe(data);
                }
            }
            // Streams that are not H.264 still reach the decoder for pictures.
            handlePicture(*packet, *st.codecpar);
        }
        // Unreferenced every round so the one packet can be reused.
        av_packet_unref(packet.get());
    }
}

// Stamps a unit with its capture time: a timing SEI is written into header_ and passed beside the
// unit as a second buffer. Exceptions from the callback are swallowed.
void Connection::deliverUnit(std::span<const std::uint8_t> unit, std::optional<std::int64_t> mediaMs,
                             FrameCallback cb) {
    const std::int64_t captureMs = captureClock_.at(mediaMs, wallClockMs());
    const std::size_t headerSize = sei::writeTimingSei(header_.data(), header_.size(), captureMs);
    if (stopping_) return;
    try {
        cb(user_, header_.data(), static_cast<std::int32_t>(headerSize), unit.data(),
           static_cast<std::int32_t>(unit.size()));
    } catch (...) {
    }
}

// Returns false only when the own client reports Unsupported; ownSession_ is then cleared, so
// run() moves to FFmpeg at once, without the loss report or retry wait. session_ is published
// under sessionMutex_ so stop() can interrupt it; once stopping, nothing is opened.
bool Connection::streamOwnSession() {
    auto session = std::make_shared<RtspSession>();
    {
        std::lock_guard lock(sessionMutex_);
        if (stopping_) return true;
        session_ = session;
    }
    std::string error;
    const RtspSession::Open opened = session->open(uri_, kNetworkTimeoutMs, error);
    if (opened == RtspSession::Open::Ok) {
        streamSession(*session);
    } else if (opened == RtspSession::Open::Unsupported) {
        log(maskedUri_ + ": " + error + "; read through FFmpeg from now on");
        ownSession_ = false;
    } else if (!lost_ && !stopping_) {
        log("cannot open " + maskedUri_ + ": " + error);
    }
    // Closed and unpublished whatever the outcome.
    session->close();
    std::lock_guard lock(sessionMutex_);
    session_.reset();
    return opened != RtspSession::Open::Unsupported;
}

// Builds codec parameters from the session's SPS and PPS so the decoder can start, then passes
// each unit the depacketizer completes to the frame callback and to the decoder.
void Connection::streamSession(RtspSession& session) {
    depacketizer_.reset(session.sps(), session.pps());
    captureClock_.reset();
    stopDecoding();
    // What the decoder needs to know, from the session description.
    sessionParameters_.reset(avcodec_parameters_alloc());
    if (!sessionParameters_) return;
    sessionParameters_->codec_type = AVMEDIA_TYPE_VIDEO;
    sessionParameters_->codec_id = AV_CODEC_ID_H264;
    const std::vector<std::uint8_t> sets = depacketizer_.parameterSets();
    if (!sets.empty()) {
        // Zero padding of AV_INPUT_BUFFER_PADDING_SIZE bytes follows the sets, as FFmpeg expects
        // of extradata; if the allocation fails the decoder starts without extradata.
        sessionParameters_->extradata = static_cast<std::uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (sessionParameters_->extradata) {
            std::memcpy(sessionParameters_->extradata, sets.data(), sets.size());
            sessionParameters_->extradata_size = static_cast<int>(sets.size());
        }
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet) return;
    // At least 1, so the division below cannot be by zero; e.g. timestamp 180000 at 90000 Hz gives
    // 2000 ms.
    const int clockRate = std::max(1, session.clockRate());
    std::string error;
    session.read(
        [&](std::span<const std::uint8_t> payload, std::uint32_t timestamp, bool marker) {
            // Nothing more happens until feed returns true.
            if (!depacketizer_.feed(payload, timestamp, marker)) return;
            if (lost_) {
                lost_ = false;
                log("stream restored: " + maskedUri_);
                reportStatus(ZP_STATUS_RESTORED);
            }
            const std::span<const std::uint8_t> unit = depacketizer_.unit();
            if (FrameCallback cb = frameCallback_.load())
                deliverUnit(unit, depacketizer_.timestamp() * 1000 / clockRate, cb);
            // The decoder copies what it is given: the unit is lent, not handed over.
            packet->data = const_cast<std::uint8_t*>(unit.data());
            packet->size = static_cast<int>(unit.size());
            packet->flags = depacketizer_.key() ? AV_PKT_FLAG_KEY : 0;
            handlePicture(*packet, *sessionParameters_);
            // Cleared so the packet no longer points into the depacketizer's buffer.
            packet->data = nullptr;
            packet->size = 0;
        },
        error);
    // Logged only for the first failure of an outage.
    if (!stopping_ && !lost_) log("reading " + maskedUri_ + ": " + error);
}

bool Connection::wantPictures() const {
    // Pictures are needed for a picture callback, a waiting capture, or a window handle that still
    // names a surface.
    if (pictureCallback_.load() != nullptr || captureWaiters_.load() > 0) return true;
    // A surface whose owner is gone needs nothing decoded.
    const std::int32_t wnd = wnd_.load();
    return wnd != 0 && platform::VideoSurface::find(static_cast<std::uint32_t>(wnd)) != nullptr;
}

void Connection::stopDecoding() {
    decoding_ = false;
    decoder_.reset();
    std::lock_guard lock(pictureMutex_);
    // A capture after this waits for a new picture rather than taking one from the old session.
    av_frame_unref(lastPicture_.get());
}

// Creates the decoder on first need and drops it whenever nobody wants pictures, so the next need
// builds it afresh.
void Connection::handlePicture(const AVPacket& packet, const AVCodecParameters& parameters) {
    if (!wantPictures()) {
        if (decoder_) stopDecoding();
        return;
    }
    if (!decoder_) {
        const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
        CodecPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!ctx || avcodec_parameters_to_context(ctx.get(), &parameters) < 0) return;
        // Slice threads only: frame threads would delay every picture by a
        // frame per thread and cost more CPU in total.
        ctx->thread_count = 0;
        // thread_count 0 leaves the number of slice threads to FFmpeg.
        ctx->thread_type = FF_THREAD_SLICE;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
            if (!warnedCodec_) log("cannot decode " + maskedUri_);
            warnedCodec_ = true;
            return;
        }
        decoder_ = std::move(ctx);
        // A new decoder waits for a key packet before it is fed.
        decoding_ = false;
        packetsWithoutKey_ = 0;
    }
    if (!decoding_) {
        const AVCodecDescriptor* d = avcodec_descriptor_get(parameters.codec_id);
        const bool intraOnly = d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
        // Non-key packets are skipped until the count reaches the limit: the 1st to 249th return
        // here, and the 250th starts decoding.
        if (!(packet.flags & AV_PKT_FLAG_KEY) && !intraOnly && ++packetsWithoutKey_ < kMaxPacketsWithoutKey)
            return;
        decoding_ = true;
    }
    // A damaged packet is refused or yields no picture; the stream goes on.
    const int rc = avcodec_send_packet(decoder_.get(), &packet);
    // On EAGAIN the packet is dropped, but the frames already decoded are still drained below.
    if (rc < 0 && rc != AVERROR(EAGAIN)) return;
    // Drains every frame the packet completed before the next packet is sent.
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
        showPicture(*frame_);
        av_frame_unref(frame_.get());
    }
}

void Connection::showPicture(const AVFrame& frame) {
    {
        std::lock_guard lock(pictureMutex_);
        width_ = frame.width;
        height_ = frame.height;
        av_frame_unref(lastPicture_.get());
        // If the reference fails, the last picture is left empty rather than half set.
        if (av_frame_ref(lastPicture_.get(), &frame) < 0) av_frame_unref(lastPicture_.get());
    }
    // Notifies only when a capture is waiting.
    if (captureWaiters_.load() > 0) pictureArrived_.notify_all();

    if (PictureCallback cb = pictureCallback_.load(); cb && !stopping_) {
        const std::vector<std::uint8_t>* i420 = nullptr;
        if (converter_.toI420(frame, i420)) {
            try {
                cb(user_, i420->data(), static_cast<std::int32_t>(i420->size()), frame.width, frame.height);
            } catch (...) {
            }
        }
    }

    // The surface is looked up for every picture: its owner may have destroyed it.
    if (const std::int32_t wnd = wnd_.load(); wnd != 0) {
        if (auto canvas = platform::VideoSurface::find(static_cast<std::uint32_t>(wnd)))
            canvas->paint(outWidth_.load(), outHeight_.load(), [&](std::uint8_t* dst, int stride, int w, int h) {
                return converter_.toRgb32(frame, dst, stride, w, h);
            });
    }
}

} // namespace k3::zplay
