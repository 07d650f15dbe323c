// TBoardCam: channel construction, display through the board's own preview,
// the shared encoder capture, recording through the shared protocol, serving,
// encoder settings, pictures for add-ons and snapshots.
#include "korvan3/sources/boardcommon/BoardCam.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/CodePage.h"
#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/Snapshot.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/boardcommon/BoardKit.h"
#include "korvan3/sources/boardcommon/BoardRecords.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace k3 {

namespace boardthread {
namespace {
thread_local int gDepth = 0;
}
bool inCallback() { return gDepth > 0; }
CallbackScope::CallbackScope() { ++gDepth; }
CallbackScope::~CallbackScope() { --gDepth; }
} // namespace boardthread

namespace {

constexpr int kImageWidth = 704;
constexpr int kImageHeight = 576;
constexpr int kImageRate = 12;
constexpr int kDefaultFrameRate = 12;
constexpr int kSnapshotBufferSize = 0xC6000;
// NewPosition restarts the preview with these, whatever Play started it with.
constexpr int kRepositionFormat = 16;
constexpr int kRepositionRate = 25;
constexpr int kOn = -1;   // the board library's "true"

std::string detLabel(const char* prefix, std::int32_t channel) {
    return std::string(prefix) + std::to_string(channel);
}

} // namespace

TBoardCam::TBoardCam(TBoardKind& kind, TBoardServer* server, std::string Name_, std::string Caption_,
                     std::int32_t channel, ICamTreeSink* tree)
    : TCam(std::move(Name_), std::move(Caption_), tree, detLabel(kind.profile.detLabelPrefix, channel)),
      kind_(kind), bserver_(server), subStream_(false) {
    Recorder().setSlotMs(kBoardSlotMs);
    CType = kind.profile.camType;
    FTransmit = true;
    FResolution = 0;
    Index = channel;
    Handle = kind.sdk.ChannelOpen(channel);
    if (opened()) {
        if (kind.profile.constructionFormat >= 0)
            kind.sdk.SetEncoderPictureFormat(Handle, kind.profile.constructionFormat);
        // Line 1: the first two characters of the name; line 2: the clock as
        // "hh:mm:ss dd.mm.yy" in the board's own codes.
        const std::string ansi = toAnsi(Name);
        std::uint16_t line1[5] = {8, 8, 0, 0, 0};
        for (std::size_t i = 0; i < 2 && i < ansi.size(); ++i) line1[2 + i] = static_cast<std::uint8_t>(ansi[i]);
        const std::uint16_t line2[] = {64, 8, OSD_HOUR24, ':', OSD_MINUTE, ':', OSD_SECOND, ' ', OSD_DAY,
                                       '.', OSD_MONTH2, '.', OSD_YEAR2, 0};
        kind.sdk.SetOsdDisplayMode(Handle, 255, kind.profile.osdTranslucent, 1, line1, line2);
        kind.sdk.SetOsd(Handle, kOn);
    }
    SetfrRate(kDefaultFrameRate);
    iGrade = 1;
    Threshold = 89;
    State = opened() ? TCamState::csNone : TCamState::csError;
}

TBoardCam::TBoardCam(SubStreamTag, TBoardKind& kind, TBoardServer* server, std::string Name_, std::string Caption_,
                     std::int32_t Handle_, std::int32_t channel, ICamTreeSink* tree)
    : TCam(std::move(Name_), std::move(Caption_), tree, detLabel(kind.profile.subDetLabelPrefix, channel)),
      kind_(kind), bserver_(server), subStream_(true) {
    Recorder().setSlotMs(kBoardSlotMs);
    CType = kind.profile.subCamType;
    Index = channel;
    Handle = Handle_;
    // The stored resolution and the sub-encoder agree from the start.
    FResolution = 4;
    if (opened()) kind.sdk.SetSubEncoderPictureFormat(Handle, kind.profile.resolutionFormats[4]);
}

TBoardCam::~TBoardCam() {
    destroyCamera();
    {
        std::lock_guard lk(controlLock_);
        if (captureOn_) switchCapture(false);
    }
    if (FImgStream) SetImgStream(false);
}

// --- the shared encoder capture ----------------------------------------------

void TBoardCam::switchCapture(bool on) {
    captureOn_ = on;
    if (!opened()) return;
    if (subStream_) on ? kind_.sdk.StartSubVideoCapture(Handle) : kind_.sdk.StopSubVideoCapture(Handle);
    else on ? kind_.sdk.StartVideoCapture(Handle) : kind_.sdk.StopVideoCapture(Handle);
}

void TBoardCam::updateCapture() {
    if (boardthread::inCallback()) {
        // The board library may wait for this very thread when told to stop.
        if (platform::Dispatcher* d = platform::dispatcher())
            d->post([id = Id()] {
                if (auto* cam = dynamic_cast<TBoardCam*>(TCam::Find(id))) cam->updateCapture();
            });
        return;
    }
    std::lock_guard lk(controlLock_);
    bool buffered;
    {
        std::lock_guard rec(Recorder().lock());   // FBuffered lives under the record lock
        buffered = Buffered();
    }
    // Stopped only when no consumer is left: recording, the ring, serving.
    const bool needed = Rec || buffered || (bserver_ && bserver_->Server() && FTransmit);
    if (needed != captureOn_) switchCapture(needed);
}

bool TBoardCam::CaptureRunning() const {
    std::lock_guard lk(controlLock_);
    return captureOn_;
}

// --- recording -----------------------------------------------------------------

void TBoardCam::StartRec() {
    // A sub-stream is served only, never recorded.
    if (subStream_) return;
    // A capture that runs already (for the ring or the network) has given
    // the protocol its last group of pictures: the file begins with them.
    // Otherwise the capture starts now and its first key frame opens the file.
    if (Recorder().start()) {
        updateCapture();
        TCam::StartRec();
    }
}

void TBoardCam::StopRec() {
    if (Recorder().stop()) {
        updateCapture();
        TCam::StopRec();
    }
}

void TBoardCam::FlushRecFile() { Recorder().flush(); }

void TBoardCam::SetBuffered(bool Value) {
    Recorder().setBuffered(Value);
    updateCapture();
}

void TBoardCam::setHeader(std::vector<std::uint8_t> header) {
    {
        std::lock_guard lk(headerLock_);
        Header = header;
    }
    // Every record file begins with it, rotations included.
    Recorder().setStreamHeader(std::move(header));
}

std::vector<std::uint8_t> TBoardCam::HeaderCopy() const {
    std::lock_guard lk(headerLock_);
    return Header;
}

void TBoardCam::onStreamPacket(std::span<const std::uint8_t> data, int type) {
    const bool headerType = type == PktSysHeader || type == PktSubSysHeader;
    bool stored = false;
    if (headerType) {
        std::vector<std::uint8_t> copy;
        {
            std::lock_guard lk(headerLock_);
            if (Header.empty() && !data.empty()) {
                Header.assign(data.begin(), data.end());
                copy = Header;
                stored = true;
            }
        }
        if (stored) Recorder().setStreamHeader(std::move(copy));
    }
    if (bserver_ && bserver_->Server() && FTransmit && State != TCamState::csError && !data.empty())
        bserver_->sendPacket(*this, data, type);
    // Record files open with the stored header; the protocol writes a header
    // that became the stored one now into an open file that began without
    // one. Header packets are never units of their own.
    if (data.empty() || headerType) return;
    // A write error is logged by the protocol; the next packet is handled normally.
    Recorder().writeUnit(data);
}

// --- display -------------------------------------------------------------------

void TBoardCam::startPreview(int format, int frameRate) {
    ICamCell* cell = Screen;
    if (!cell || !opened()) return;
    const auto [w, h] = cell->PlayRectSize();
    const DS_RECT rect{0, 0, w, h};
    kind_.sdk.StartVideoPreview(Handle, static_cast<std::uint32_t>(cell->SurfaceHandle()), &rect, 0, format,
                                frameRate);
}

void TBoardCam::Play(ICamCell* screen) {
    // A sub-stream is never displayed.
    if (subStream_ || FLocked || !screen) return;
    if (screen != Screen.load()) {
        const TCamState s = State;
        if (s == TCamState::csNone) State = TCamState::csPlay;
        else if (s == TCamState::csWrite) State = TCamState::csPlayWrite;
        if (TCam* other = screen->PlayedCam(); other && other != this) other->Stop();
        if (Displayed) {
            moveToScreen(screen);
            NewPosition();
        } else {
            Displayed = true;
            Screen = screen;
            screen->SetPlayedCam(this);
            screen->SetUsed(true);
            screen->SetNoSignal(State == TCamState::csError);
            startPreview(kind_.profile.playPreviewFormat, FfrRate);
        }
    }
    TCam::Play(screen);
}

void TBoardCam::NewPosition() {
    TCam::NewPosition();
    if (!Displayed || !Screen.load() || !opened()) return;
    kind_.sdk.StopVideoPreview(Handle);
    startPreview(kRepositionFormat, kRepositionRate);
}

void TBoardCam::Stop() {
    if (!Displayed) return;
    if (opened()) kind_.sdk.StopVideoPreview(Handle);
    TCam::Stop();
}

void TBoardCam::newScreen(ICamCell* nScreen) {
    if (!Displayed || !nScreen) return;
    if (ICamCell* old = Screen; old && old->PlayedCam() == this) {
        old->SetUsed(false);
        old->SetPlayedCam(nullptr);
    }
    Screen = nScreen;
    nScreen->SetPlayedCam(this);
    nScreen->SetUsed(true);
    NewPosition();
}

// --- encoder settings ----------------------------------------------------------

void TBoardCam::SetResolution(std::uint8_t Value) {
    if (Value == FResolution || Value >= kind_.profile.resolutionFormats.size()) return;
    const int format = kind_.profile.resolutionFormats[Value];
    // The board sends the new header with the next packets (clients get it
    // through the ordinary path, and a new file begins with it): the old one
    // goes before the board is told, so that a new one arriving at once is kept.
    setHeader({});
    if (opened()) {
        if (subStream_) kind_.sdk.SetSubEncoderPictureFormat(Handle, format);
        else kind_.sdk.SetEncoderPictureFormat(Handle, format);
    }
    FResolution = Value;
    if (Rec) {
        StopRec();
        StartRec();
    }
}

void TBoardCam::SetfrRate(std::int32_t Value) {
    const std::int32_t rate = Value < 1 || Value > 30 ? kDefaultFrameRate : Value;
    const bool changed = rate != FfrRate;
    FfrRate = rate;
    // The system header describes the frame rate too: the board sends a new
    // one, which must become the header of the files from now on (the old
    // one goes first, as with the resolution).
    if (changed) setHeader({});
    if (opened()) kind_.sdk.SetIBPMode(Handle, 30, 2, 1, FfrRate);
}

void TBoardCam::SetMDH(bool Value) {
    if (opened()) {
        if (Value) {
            kind_.sdk.AdjustMotionDetectPrecision(Handle, static_cast<int>((6 - iGrade) | 0x80000000u), 5, 13);
            const DS_RECT whole{0, 0, 703, kind_.profile.motionBottom};
            kind_.sdk.SetupMotionDetection(Handle, &whole, 1);
            kind_.sdk.StartMotionDetection(Handle);
        } else {
            kind_.sdk.StopMotionDetection(Handle);
        }
    }
    TCam::SetMDH(Value);
}

void TBoardCam::initBuffer(std::int32_t size) {
    if (size <= 0) {
        imgSize_ = 0;
        return;
    }
    if (imgBuffer.size() < static_cast<std::size_t>(size)) imgBuffer.resize(static_cast<std::size_t>(size));
    imgSize_ = size;
}

void TBoardCam::SetImgStream(bool Value) {
    // Pictures of a channel always go to its main stream's camera.
    if (subStream_) return;
    std::lock_guard lk(controlLock_);
    if (Value && !FImgStream) {
        bufWidth = kImageWidth;
        bufHeight = kImageHeight;
        initBuffer(kImageWidth * kImageHeight * 3 / 2);
        imgOn_.store(true, std::memory_order_release);
        if (opened()) kind_.sdk.SetImageStream(Handle, kOn, kImageRate, kImageWidth, kImageHeight, imgBuffer.data());
        FImgStream = true;
    } else if (!Value && FImgStream) {
        imgOn_.store(false, std::memory_order_release);
        if (opened()) kind_.sdk.SetImageStream(Handle, 0, kImageRate, bufWidth, bufHeight, imgBuffer.data());
        initBuffer(0);
        FImgStream = false;
    }
}

void TBoardCam::onImage(std::int32_t channel) {
    if (!imgOn_.load(std::memory_order_acquire)) return;
    const std::int32_t w = bufWidth, h = bufHeight;
    if (imgSize_ < w * h * 3 / 2 || w <= 0 || h <= 0) return;
    DispatchData(channel, imgBuffer.data(), w * h * 3 / 2, w, h, nullptr, 0);
}

// --- serving -------------------------------------------------------------------

void TBoardCam::SetTransmit(bool Value) {
    FTransmit = Value;
    if (Value) announceHeader();
    updateCapture();
}

void TBoardCam::announceHeader() {
    // A capture that runs already sent its header long ago: the clients get
    // the stored one; a capture started now begins with a new one anyway.
    if (!FTransmit || !bserver_ || !bserver_->Server() || !CaptureRunning()) return;
    const std::vector<std::uint8_t> header = HeaderCopy();
    if (!header.empty()) bserver_->sendPacket(*this, header, subStream_ ? PktSubSysHeader : PktSysHeader);
}

void TBoardCam::SetSubChannel(bool Value) {
    if (subStream_ || Value == FSubChannel || !bserver_) return;
    FSubChannel = Value;
    if (Value) {
        auto sub = kind_.makeSubCam(kind_, bserver_, Name + "a", "", Handle, Index, Tree());
        SubCam = bserver_->attachSubCam(*this, std::move(sub));
        if (Tree()) Tree()->DrawAsync();
        if (SubCam) SubCam->SetTransmit(true);
    } else {
        bserver_->detachSubCam(*this);
        SubCam = nullptr;
        if (Tree()) Tree()->DrawAsync();
    }
}

// --- snapshot ------------------------------------------------------------------

void TBoardCam::screenShot() {
    TCam::screenShot();
    if (State == TCamState::csError || FLocked || !opened()) {
        std::lock_guard lk(snapshotLock_);
        lastSnapshot_.clear();
        return;
    }
    std::vector<std::uint8_t> buffer(kSnapshotBufferSize);
    int size = kSnapshotBufferSize;
    kind_.sdk.GetOriginalImage(Handle, buffer.data(), &size);
    size = kSnapshotBufferSize;
    const int rc = kind_.sdk.GetJpegImage(Handle, buffer.data(), &size, 100);
    std::string written;
    if (rc == 0 && size > 0 && size <= kSnapshotBufferSize && Tree()) {
        const std::string root = Tree()->CaptureFolder();
        if (!root.empty()) {
            const std::filesystem::path dir = snapshot::folder(root, ServerName, Name);
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            const std::filesystem::path file = dir / snapshot::fileName(systemCamClock().now(), ".jpg");
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(buffer.data()), size);
            if (f.flush()) written = file.string();
        }
    } else if (rc != 0 && kind_.profile.screenshotErrorBox) {
        // Not waited for: the snapshot of every camera runs on a thread of
        // its own, with this camera kept alive until it returns.
        platform::MessageBoxAsync("ERROR SCREENSHOT", "", platform::MB_ICONERROR);
    }
    std::lock_guard lk(snapshotLock_);
    lastSnapshot_ = written;
}

std::string TBoardCam::LastSnapshot() const {
    std::lock_guard lk(snapshotLock_);
    return lastSnapshot_;
}

// --- tree file -------------------------------------------------------------------

void TBoardCam::Save(TTreeWriter& stream) {
    TCamStruct s = toCamStruct();
    s.subChannel = FSubChannel;
    s.Transmit = FTransmit;
    stream.write(s.toBytes());
    TBoardChannelRecord c;
    c.Channel = Index;
    c.Threshold = Threshold;
    c.iGrade = iGrade;
    c.FfrRate = FfrRate;
    stream.write(c.toBytes());
    stream.write(RecPlan.bytes);
}

} // namespace k3
