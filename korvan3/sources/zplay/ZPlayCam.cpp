// TZPlayCam: connection, display, recording, signal and snapshots of one
// RTSP stream.
#include "korvan3/sources/zplay/ZPlayCam.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "common/CodePage.h"
#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/Snapshot.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/zplay/ExpandURI.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "korvan3/sources/zplay/ZPlayLibrary.h"
#include "korvan3/sources/zplay/ZPlayRecords.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

const zplay_api::TZPlayEntries& api() { return zplay_api::entries(); }

// "_IP_<server>¤<camera>": the detector settings are named after it.
std::string detLabelOf(const TZPlayCamServer* server, const std::string& name) {
    return "_IP_" + (server ? server->Name : std::string()) + "\xC2\xA4" + name;
}

} // namespace

TZPlayCam::TZPlayCam(std::string Caption, std::string Name, std::string uri_, std::uint8_t Channel_,
                     std::uint8_t SubChannel_, std::uint8_t protocol, TZPlayCamServer* Server_)
    : TCam(Name, std::move(Caption), Server_ ? Server_->Tree() : nullptr, detLabelOf(Server_, Name)),
      zserver_(Server_) {
    SubStream = SubChannel_ != 0;
    MainChannel = nullptr;
    ShowName = true;
    Server = Server_;
    uri = std::move(uri_);
    CType = TCamType::ctZPLAY;
    Channel = Channel_;
    SubChannel = SubChannel_;
    Protocol = protocol;
    std::lock_guard lk(ControlCS);
    openConnection();
}

TZPlayCam::~TZPlayCam() {
    // The connection ends first, so that no callback runs on a camera that
    // is half destroyed; the ordered TCam destruction follows.
    std::int32_t handle;
    {
        std::lock_guard lk(ControlCS);
        handle = std::exchange(Handle, -1);
        FFrameData = false;
    }
    closeConnection(handle);
    destroyCamera();
    for (TZPlayCam* sub : SubStreams)
        if (sub->MainChannel == this) sub->MainChannel = nullptr;
    SubStreams.clear();
    if (MainChannel) {
        auto& list = MainChannel->SubStreams;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        MainChannel = nullptr;
    }
}

void TZPlayCam::openConnection() {
    std::string user, password, host;
    std::uint32_t port = 0;
    if (zserver_) {
        user = zserver_->userName;
        password = zserver_->passWord;
        host = zserver_->URL();
        port = zserver_->port;
    }
    const std::string expanded =
        toAnsi(ExpandURI(uri, user, password, host, Channel, SubChannel, static_cast<std::uint16_t>(port & 0xFFFF)));
    Handle = api().Login ? api().Login(expanded.c_str(), Protocol, 1, this, &TZPlayCam::StatusCallback) : -1;
    outInfo = TOutInfo{};
    Alive = true;
    if (api().Play) api().Play(Handle, &outInfo, 1);
    // Units flow to the recording protocol for the camera's whole life: it
    // keeps the last group of pictures, so that a recording begins at the
    // key frame before its start, not at the next one.
    if (api().SetFrameCallBack) api().SetFrameCallBack(Handle, &TZPlayCam::FrameCallback);
    FFrameData = api().SetFrameCallBack != nullptr;
}

void TZPlayCam::closeConnection(std::int32_t handle) {
    if (handle == -1) return;
    if (api().Stop) api().Stop(handle);
    if (api().Logout) api().Logout(handle);
}

// --- callbacks -------------------------------------------------------------

void TZPlayCam::StatusCallback(void* user, std::int32_t code) {
    auto* cam = static_cast<TZPlayCam*>(user);
    try {
        if (code == ZP_STATUS_LOST) cam->VideoLost();
        else if (code == ZP_STATUS_RESTORED) cam->VideoRestore();
    } catch (const std::exception& e) {
        WriteLog("ERROR : TZPlayCam.StatusCallback " + cam->ServerName + " " + cam->Name + " : " + e.what());
    } catch (...) {
        WriteLog("ERROR : TZPlayCam.StatusCallback " + cam->ServerName + " " + cam->Name);
    }
}

void TZPlayCam::FrameCallback(void* user, const std::uint8_t* header, std::int32_t headerSize,
                              const std::uint8_t* data, std::int32_t dataSize) {
    try {
        static_cast<TZPlayCam*>(user)->onFrame(header, headerSize, data, dataSize);
    } catch (...) {
        // writeUnit logs its own errors; nothing may reach the library.
    }
}

void TZPlayCam::onFrame(const std::uint8_t* header, std::int32_t headerSize, const std::uint8_t* data,
                        std::int32_t dataSize) {
    const std::span<const std::uint8_t> part1(header, header && headerSize > 0 ? static_cast<std::size_t>(headerSize) : 0);
    const std::span<const std::uint8_t> part2(data, data && dataSize > 0 ? static_cast<std::size_t>(dataSize) : 0);
    TRecordControl& rec = Recorder();
    const std::uint64_t errorsBefore = rec.writeErrorCount();
    rec.writeUnit(part1, part2);
    bool quietInterval = false;
    if (Rec) {
        const std::uint32_t now = Clock().tickMs();
        if (now - lastIndexFlush_.load(std::memory_order_relaxed) >= kIndexFlushMs) {
            lastIndexFlush_ = now;
            rec.flush();
            const std::uint64_t errors = rec.writeErrorCount();
            quietInterval = errors == errorsAtFlush_;
            errorsAtFlush_ = errors;
        }
    }
    if (rec.writeErrorCount() != errorsBefore) {
        // The protocol has logged the error (of a unit, or of the buffered
        // units it wrote out). The operator is told once per run of errors,
        // and never by a box that holds up the video.
        if (!recErrorShown_.exchange(true))
            platform::MessageBoxAsync("ZPlay Rec Frame Error. See Log.txt", "", platform::MB_OK);
        return;
    }
    // A run of errors ends with an index interval without any.
    if (quietInterval) recErrorShown_ = false;
}

void TZPlayCam::PictureCallback(void* user, const std::uint8_t* pBuf, std::int32_t BufSize,
                                std::int32_t BufWidth, std::int32_t BufHeight) {
    auto* cam = static_cast<TZPlayCam*>(user);
    try {
        if (cam->imgStream_.load(std::memory_order_acquire))
            cam->DispatchData(0, pBuf, BufSize, BufWidth, BufHeight, nullptr, 0);
    } catch (...) {
        // DispatchData catches the add-ons' errors; this is the last guard.
    }
}

// --- overrides -------------------------------------------------------------

void TZPlayCam::SetImgStream(bool Value) {
    std::lock_guard lk(ControlCS);
    if (api().SetImgStreamCallBack)
        api().SetImgStreamCallBack(Handle, Value ? &TZPlayCam::PictureCallback : nullptr);
    FImgStream = Value;
    imgStream_ = Value;
}

void TZPlayCam::SetBuffered(bool Value) {
    std::lock_guard lk(ControlCS);
    Recorder().setBuffered(Value);
}

void TZPlayCam::SetProportional(bool Value) { TCam::SetProportional(Value); }

void TZPlayCam::VideoLost() {
    withScreen([](ICamCell& cell) { cell.SetNoSignal(true); });
    if (!Alive) return;
    if (Rec) StopRec();
    Alive = false;
    State = TCamState::csError;
    RefreshIco();
    if (Tree()) Tree()->DrawCamIcoAsync(this);
    TCam::VideoLost();
}

void TZPlayCam::VideoRestore() {
    withScreen([](ICamCell& cell) { cell.SetNoSignal(false); });
    if (Alive) return;
    Alive = true;
    State = TCamState::csNone;
    RefreshIco();
    if (Tree()) Tree()->DrawCamIcoAsync(this);
    TCam::VideoRestore();
}

void TZPlayCam::StartRec() {
    bool started;
    {
        std::lock_guard lk(ControlCS);
        started = Recorder().start();
        if (started) {
            lastIndexFlush_ = Clock().tickMs();
            recErrorShown_ = false;
        }
    }
    if (started) TCam::StartRec();
}

void TZPlayCam::StopRec() {
    if (Recorder().stop()) TCam::StopRec();
}

void TZPlayCam::Play(ICamCell* screen) {
    if (FLocked || !screen) return;
    if (screen != Screen.load()) {
        TCamState s = State;
        if (s == TCamState::csNone) State = TCamState::csPlay;
        else if (s == TCamState::csWrite) State = TCamState::csPlayWrite;
        if (screen->Used())
            if (TCam* other = screen->PlayedCam(); other && other != this) other->Stop();
        if (Displayed) {
            moveToScreen(screen);
            NewPosition();
        } else {
            std::lock_guard lk(ControlCS);
            Displayed = true;
            Screen = screen;
            screen->SetPlayedCam(this);
            screen->SetNoSignal(!Alive);
            screen->SetUsed(true);
            screen->Repaint();
            if (api().Play) api().Play(Handle, &outInfo, 1);
            NewPosition();
        }
    }
    TCam::Play(screen);
}

void TZPlayCam::NewPosition() {
    TCam::NewPosition();
    std::lock_guard lk(ControlCS);
    ICamCell* cell = Screen;
    if (Displayed && cell) {
        const std::uintptr_t wnd = cell->SurfaceHandle();
        if (wnd == 0) {
            Stop();
            return;
        }
        const auto [width, height] = cell->PlayRectSize();
        outInfo.WND = static_cast<std::int32_t>(wnd);
        outInfo.Left = 0;
        outInfo.Top = 0;
        outInfo.Width = width;
        outInfo.Height = height;
    } else {
        outInfo.WND = 0;
    }
    if (api().SetOutParams) api().SetOutParams(Handle, &outInfo);
}

void TZPlayCam::Stop() {
    if (!Displayed) return;
    std::lock_guard lk(ControlCS);
    Displayed = false;
    NewPosition();
    TCam::Stop();
}

void TZPlayCam::newScreen(ICamCell* nScreen) {
    if (!Displayed || !nScreen) return;
    if (ICamCell* old = Screen; old && old->PlayedCam() == this) {
        old->SetUsed(false);
        old->SetPlayedCam(nullptr);
    }
    Screen = nScreen;
    nScreen->SetPlayedCam(this);
    nScreen->SetNoSignal(!Alive);
    nScreen->SetUsed(true);
    NewPosition();
}

void TZPlayCam::screenShot() {
    TCam::screenShot();
    if (State == TCamState::csError || FLocked || !Tree() || !Server) return;
    const std::string root = Tree()->CaptureFolder();
    if (root.empty()) return;
    // Names reduced to safe components: a camera named "../x" stays inside.
    const std::filesystem::path folder = snapshot::folder(root, Server->Name, Name);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / snapshot::fileName(systemCamClock().now(), ".jpg");
    std::int32_t handle;
    {
        std::lock_guard lk(ControlCS);
        handle = Handle;
    }
    const bool ok = api().CapturePicture && api().CapturePicture(handle, toAnsi(file.string()).c_str()) != 0;
    std::lock_guard lk(snapshotLock_);
    lastSnapshot_ = ok ? file.string() : std::string();
}

void TZPlayCam::FlushRecFile() { Recorder().flush(); }

void TZPlayCam::Save(TTreeWriter& stream) {
    TCam::Save(stream);
    TZPlayCamRecord r;
    r.Channel = Channel;
    r.SubChannel = SubChannel;
    r.uri = uri;
    r.SubStreamCount = static_cast<std::uint8_t>(std::min(SubStreams.size(), kMaxSubStreams));
    r.Protocol = Protocol;
    stream.write(r.toBytes());
    stream.write(RecPlan.bytes);
    for (std::size_t i = 0; i < r.SubStreamCount; ++i) SubStreams[i]->Save(stream);
}

// --- other operations --------------------------------------------------------

void TZPlayCam::update_uri(const std::string& newUri) {
    std::int32_t old;
    {
        std::lock_guard lk(ControlCS);
        old = std::exchange(Handle, -1);
    }
    closeConnection(old);
    std::lock_guard lk(ControlCS);
    uri = newUri;
    const TOutInfo keep = outInfo;
    openConnection();
    // The new connection draws where the old one did and keeps the
    // callbacks the flags say are registered.
    outInfo = keep;
    if (outInfo.WND != 0 && api().SetOutParams) api().SetOutParams(Handle, &outInfo);
    if (FFrameData && api().SetFrameCallBack) api().SetFrameCallBack(Handle, &TZPlayCam::FrameCallback);
    if (FImgStream && api().SetImgStreamCallBack) api().SetImgStreamCallBack(Handle, &TZPlayCam::PictureCallback);
    State = TCamState::csNone;
    Alive = true;
    RefreshIco();
}

bool TZPlayCam::AddSubStream(TZPlayCam* cam) {
    if (!cam || cam == this) return false;
    const bool listed = std::find(SubStreams.begin(), SubStreams.end(), cam) != SubStreams.end();
    if (!listed && SubStreams.size() >= kMaxSubStreams) {
        WriteLog("TZPlayCam.AddSubStream " + Name + " : a camera has at most " + std::to_string(kMaxSubStreams) +
                 " sub-streams; " + cam->Name + " refused");
        return false;
    }
    if (cam->MainChannel && cam->MainChannel != this) {
        auto& list = cam->MainChannel->SubStreams;
        list.erase(std::remove(list.begin(), list.end(), cam), list.end());
    }
    if (std::find(SubStreams.begin(), SubStreams.end(), cam) == SubStreams.end()) SubStreams.push_back(cam);
    cam->MainChannel = this;
    cam->SubStream = true;
    return true;
}

void TZPlayCam::SetFrameData(bool on) {
    std::lock_guard lk(ControlCS);
    if (api().SetFrameCallBack) api().SetFrameCallBack(Handle, on ? &TZPlayCam::FrameCallback : nullptr);
    FFrameData = on;
}

std::string TZPlayCam::LastSnapshot() const {
    std::lock_guard lk(snapshotLock_);
    return lastSnapshot_;
}

std::string TZPlayCam::MaskedURI() const {
    std::string user, password, host;
    std::uint32_t port = 0;
    if (zserver_) {
        user = zserver_->userName;
        password = zserver_->passWord;
        host = zserver_->URL();
        port = zserver_->port;
    }
    return maskURICredentials(ExpandURI(uri, user, password, host, Channel, SubChannel,
                                        static_cast<std::uint16_t>(port & 0xFFFF)));
}

std::int32_t TZPlayCam::ConnectionHandle() const {
    std::lock_guard lk(ControlCS);
    return Handle;
}

bool TZPlayCam::FrameData() const {
    std::lock_guard lk(ControlCS);
    return FFrameData;
}

} // namespace k3
