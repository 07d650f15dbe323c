// Record file to MP4 without re-encoding.
#include "Mp4Remux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "RecordFile.h"
#include "common/TimingSei.h"

namespace fs = std::filesystem;

namespace k3::converter {

namespace {

// Closes the output's I/O handle only if one was opened, then frees the context. Every early
// return in remuxToMp4 relies on this.
struct OutputDeleter {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Closes the descriptor when the scope ends, on every return path.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// Turns a libav error code into readable text for RemuxResult::error.
std::string averror(int rc)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

// The NAL units of one access unit in Annex B form, without SEI and access
// unit delimiters (parameter sets stay in-band: they repeat before every
// key frame, so the MP4 may be cut anywhere).
void pictureUnits(std::span<const std::uint8_t> au, std::vector<std::uint8_t>& out, std::vector<std::uint8_t>* params)
{
    // out is cleared so one buffer serves each unit. params is only appended to, so the caller
    // passes it empty.
    out.clear();
    sei::forEachNal(au, [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        if (type == sei::kNalSei || type == 9) return;
        out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
        out.insert(out.end(), nal.begin(), nal.end());
        // Types 7 and 8 are the H.264 sequence and picture parameter sets. They are copied to
        // params and also kept in the picture's own bytes.
        if (params && (type == 7 || type == 8)) {
            params->insert(params->end(), std::begin(kStartCode), std::end(kStartCode));
            params->insert(params->end(), nal.begin(), nal.end());
        }
    });
}

} // namespace

RemuxResult remuxToMp4(const fs::path& in, const fs::path& out, const std::function<bool(double)>& progress)
{
    RemuxResult result;
    const std::unique_ptr<play::RecordFile> file = play::RecordFile::open(in);
    if (!file) {
        result.error = "not a record file: " + in.string();
        return result;
    }
    const std::vector<play::AccessUnit>& units = file->accessUnits();
    std::size_t first = 0;
    while (first < units.size() && !(units[first].key && units[first].hasPicture)) ++first;
    if (first == units.size()) {
        result.error = "no key frame in " + in.string();
        return result;
    }
    // The file is opened again to pread each unit at the offset and size taken from the record
    // file's index.
    Fd fd(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        result.error = "cannot read " + in.string();
        return result;
    }
    auto readUnit = [&](const play::AccessUnit& u, std::vector<std::uint8_t>& bytes) {
        bytes.resize(u.size);
        // A short read counts as failure.
        return ::pread(fd.fd, bytes.data(), u.size, static_cast<off_t>(u.offset)) == static_cast<ssize_t>(u.size);
    };

    std::vector<std::uint8_t> raw, data, params;
    if (!readUnit(units[first], raw)) {
        result.error = "cannot read " + in.string();
        return result;
    }
    // The parameter sets of the first key frame become the stream's extradata. Without them the
    // MP4 cannot describe the stream, hence the error below.
    pictureUnits(raw, data, &params);
    if (params.empty()) {
        result.error = "no parameter sets before the first key frame of " + in.string();
        return result;
    }

    // Writes to a hidden ".name.part" in the output folder and renames it at the end. A
    // half-written MP4 therefore never carries the final name.
    const fs::path temp = out.parent_path() / ("." + out.filename().string() + ".part");
    AVFormatContext* raw_oc = nullptr;
    int rc = avformat_alloc_output_context2(&raw_oc, nullptr, "mp4", temp.c_str());
    OutputPtr oc(raw_oc);
    if (rc < 0 || !oc) {
        result.error = "mp4 muxer: " + averror(rc);
        return result;
    }
    AVStream* st = avformat_new_stream(oc.get(), nullptr);
    // A millisecond time base lets the millisecond timestamps below go in unscaled.
    st->time_base = AVRational{1, 1000};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    if (file->sps()) {
        par->width = file->sps()->width;
        par->height = file->sps()->height;
    }
    // libav expects zeroed padding after extradata, which av_mallocz provides.
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(params.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, params.data(), params.size());
    par->extradata_size = static_cast<int>(params.size());

    if ((rc = avio_open(&oc->pb, temp.c_str(), AVIO_FLAG_WRITE)) < 0) {
        result.error = "cannot write " + temp.string() + ": " + averror(rc);
        return result;
    }
    AVDictionary* opts = nullptr;
    // faststart makes the muxer rewrite the file after the trailer so its index sits at the front.
    av_dict_set(&opts, "movflags", "+faststart", 0);
    rc = avformat_write_header(oc.get(), &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        result.error = "mp4 header: " + averror(rc);
        ::unlink(temp.c_str());
        return result;
    }

    // At 25 frames per second a frame lasts 40 ms.
    const double frameMs = 1000.0 / file->frameRate();
    const std::optional<std::int64_t> t0 = units[first].timeMs;
    std::int64_t last = -1;
    std::int64_t pictures = 0;
    PacketPtr pkt(av_packet_alloc());
    // Each picture waits for the next one: its duration is the gap to it.
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::int64_t ts = 0;
        bool key = false;
    };
    std::optional<Pending> pending;
    // Writes the held picture with a duration equal to the gap to nextTs, at least 1. A held
    // picture at 40 with the next at 80 lasts 40.
    auto flush = [&](std::int64_t nextTs) -> bool {
        if (!pending) return true;
        if (av_new_packet(pkt.get(), static_cast<int>(pending->bytes.size())) < 0) return false;
        std::memcpy(pkt->data, pending->bytes.data(), pending->bytes.size());
        pkt->pts = pkt->dts = pending->ts;
        pkt->duration = std::max<std::int64_t>(1, nextTs - pending->ts);
        pkt->stream_index = st->index;
        if (pending->key) pkt->flags |= AV_PKT_FLAG_KEY;
        const AVRational ms{1, 1000};
        // The muxer may change the stream's time base in avformat_write_header, so packets are
        // rescaled from milliseconds to it.
        av_packet_rescale_ts(pkt.get(), ms, st->time_base);
        const int w = av_interleaved_write_frame(oc.get(), pkt.get());
        av_packet_unref(pkt.get());
        ++pictures;
        return w >= 0;
    };

    bool ok = true;
    std::int64_t untimed = 0;
    for (std::size_t i = first; i < units.size() && ok; ++i) {
        const play::AccessUnit& u = units[i];
        if (!u.hasPicture) continue;
        // The pictures read so far are still written and finished normally.
        if (!readUnit(u, raw)) break;   // a file still being written ends here
        pictureUnits(raw, data, nullptr);
        if (data.empty()) continue;
        // Uses the unit's time relative to the first key frame when both are known. Otherwise it
        // uses the count of pictures so far times frameMs: at 25 fps the third picture gets 2 × 40
        // = 80.
        std::int64_t ts = t0 && u.timeMs ? *u.timeMs - *t0 : std::llround(static_cast<double>(untimed) * frameMs);
        ++untimed;
        // Two pictures both stamped 120 become 120 and 121.
        if (ts <= last) ts = last + 1;   // timestamps only ever grow
        // The new timestamp closes the previously held picture, and this picture is then held in
        // its place.
        ok = flush(ts);
        pending = Pending{data, ts, u.key};
        last = ts;
        // Reports progress every 64 units. A false return ends the loop with the error "stopped".
        if (progress && (i % 64) == 0 && !progress(static_cast<double>(i) / static_cast<double>(units.size()))) {
            result.error = "stopped";
            ok = false;
        }
    }
    // The last picture lasts one frame, at least 1 ms. With last at 80 and 40 ms frames, end is
    // 120, which is also the reported duration.
    const std::int64_t end = last + std::max<std::int64_t>(1, std::llround(frameMs));
    if (ok) ok = flush(end);
    if (ok) ok = av_write_trailer(oc.get()) >= 0;
    // The I/O handle is closed before the rename so all bytes are on disk. The deleter then finds
    // pb null.
    avio_closep(&oc->pb);
    // A failed rename removes the temporary file too, and gets a generic error if none was set.
    if (!ok || ::rename(temp.c_str(), out.c_str()) != 0) {
        if (result.error.empty()) result.error = "cannot write " + out.string();
        ::unlink(temp.c_str());
        return result;
    }
    // The final report's return value is ignored, since the file is already complete.
    if (progress) progress(1.0);
    result.ok = true;
    result.durationMs = end;
    result.pictures = pictures;
    return result;
}

} // namespace k3::converter
