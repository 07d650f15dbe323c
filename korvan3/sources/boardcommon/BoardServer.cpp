// TBoardServer: discovery, the kind's callbacks, serving, the sub-stream
// cameras, the tree-file section and the destruction.
#include "korvan3/sources/boardcommon/BoardServer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "common/CodePage.h"
#include "common/K3Logger.h"
#include "common/ShortString.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardCheckThread.h"
#include "korvan3/sources/boardcommon/BoardRecords.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"

namespace k3 {

namespace {

// Bits of the packet types that carry a stream (video, audio, headers).
constexpr int kStreamPacketMask = 0x3E8F;
// Packet types from this value up belong to a channel's sub-stream: handlePacket routes them to
// the sub camera and sendPacket serves them as stream 1.
constexpr int kFirstSubStreamType = 0x400;
// Handed to the streaming server by InitServer: the buffer size and user limit for every channel,
// and the value given to SetTTL.
constexpr int kServeBufferPackets = 80;
constexpr int kServeMaxUsers = 30;
constexpr int kServeTtl = 64;

// setRightsCheck replaces gRights under this lock; checkPassword copies it under the lock and
// calls the copy outside it.
std::mutex gRightsLock;   // guards gRights
TBoardServer::TCamRightsCheck gRights;

// Zero-padded to two digits: channel 1 gives "01", channel 12 gives "12"; numbers above 99 keep
// all their digits.
std::string channelName(int number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2d", number);
    return buf;
}

} // namespace

// readCamSection asks this for the cell of a saved screen and window; while it is empty, no camera
// read from the tree file starts playing.
std::function<ICamCell*(int, int)> TBoardServer::cellLocator;

void TBoardServer::setRightsCheck(TCamRightsCheck check) {
    std::lock_guard lk(gRightsLock);
    gRights = std::move(check);
}

// --- construction ----------------------------------------------------------------

TBoardServer::TBoardServer(TBoardKind& kind, ICamTreeSink* tree)
    : TCamServer(kind.profile.initialName, "", kind.profile.boardType), kind_(kind) {
    // The tree is set before discover, so each channel camera created there gets it through
    // Tree().
    SetTree(tree);
    discover();
}

// The header is read first, then discover creates the channel cameras, and only then does
// readSection fill those cameras in by channel.
TBoardServer::TBoardServer(TBoardKind& kind, TTreeReader& s) : TCamServer(), kind_(kind) {
    const TServerHeader h = TServerHeader::fromBytes(s.readRecord<TServerHeader::kSize>());
    discover();
    try {
        readSection(s, h);
    } catch (...) {
        // No destructor runs for a construction that fails: release the
        // boards and the callbacks' way to this object here.
        shutdown();
        throw;
    }
}

// With a server of this kind already current, the section's records are still consumed (header,
// serving record, and per camera its camera record, channel record and plan) so the reader stays
// at the next section, and TreeSectionRefused is thrown. Otherwise make builds the server from the
// reader.
std::unique_ptr<TCamServer> TBoardServer::readTreeSection(TBoardKind& kind, TTreeReader& s,
                                                          std::unique_ptr<TCamServer> (*make)(TTreeReader&)) {
    bool taken;
    {
        std::shared_lock g(kind.gate);
        taken = kind.current != nullptr;
    }
    if (!taken) return make(s);
    const TServerHeader h = TServerHeader::fromBytes(s.readRecord<TServerHeader::kSize>());
    s.readRecord<TBoardServingRecord::kSize>();
    for (std::int32_t i = 0; i < h.CamCount; ++i) {
        s.readRecord<TCamStruct::kSize>();
        s.readRecord<TBoardChannelRecord::kSize>();
        s.readRecord<TWeekPlan::kSize>();
    }
    throw TreeSectionRefused(std::string("a second ") + kind.profile.initialName + " section (" + h.Name +
                             ") refused: the boards of this PC have their source already");
}

void TBoardServer::readSection(TTreeReader& s, const TServerHeader& h) {
    const TBoardServingRecord serving = TBoardServingRecord::fromBytes(s.readRecord<TBoardServingRecord::kSize>());
    ShowName = h.ShowName;
    Name = h.Name;
    FSLabel = h.SLabel;
    Expanded = h.Expanded;
    BoardType = static_cast<TBoardType>(h.BoardType);
    Selected = false;
    // The cameras created by discover carry the server name they had at creation; they take the
    // section's name here.
    for (auto& c : CamList) c->ServerName = Name;
    for (std::int32_t i = 0; i < h.CamCount; ++i) readCamSection(s);
    // Called after the cameras are read, so a watch thread started here finds them configured.
    SetCheckState(h.CheckState);
    // The serving settings are kept whether serving was on or not.
    UserName = serving.UserName;
    PassWord = serving.PassWord;
    // The saved port is kept only if the info port at Port + 10 still fits in 16 bits: 65525 is
    // taken, 65526 is not, nor are zero and negatives; otherwise the port from discover stays.
    if (serving.Port > 0 && serving.Port <= 0xFFFF - 10) Port = serving.Port;
    // Serving starts last, when each camera's Transmit setting has been read, since SetServer
    // announces only transmitting cameras.
    if (serving.FServer) SetServer(true);
}

// The server becomes the kind's current one before any board call, so callbacks from then on find
// it. Without boards it stays in ssError with no cameras. Otherwise it gets one main camera per
// channel, named "01", "02" and so on, and the name of board 0's model.
void TBoardServer::discover() {
    {
        std::unique_lock g(kind_.gate);
        kind_.current = this;
    }
    const TBoardProfile& p = kind_.profile;
    const TBoardSdk& sdk = kind_.sdk;
    Name = p.initialName;
    BoardType = p.boardType;
    sdk.SetDefaultVideoStandard(p.videoStandard);
    const bool present = BoardsPresent(kind_);
    if (!present) {
        State = TServerState::ssError;
        Expanded = false;
        return;
    }
    Port = p.defaultPort;
    State = TServerState::ssOk;
    // The profile chooses the counting call; a negative count is taken as zero channels.
    const int count = std::max(0, p.countWithGetTotalChannels ? sdk.GetTotalChannels() : sdk.GetTotalDSPs());
    DS_BOARD_DETAIL detail{};
    sdk.GetBoardDetail(0, &detail);
    Name = p.boardName(detail.type);
    // Sized before the cameras are added, so each entry's main is set by its index; sub entries
    // stay null until attachSubCam.
    internalCamList.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto cam = kind_.makeCam(kind_, this, channelName(i + 1), "", i, Tree());
        cam->CType = p.camType;
        cam->ShowName = true;
        internalCamList[static_cast<std::size_t>(i)].main = static_cast<TBoardCam*>(AddCam(std::move(cam)));
    }
    // Packets flow only once a capture starts; the cameras exist by then.
    sdk.RegisterStreamDirectReadCallback(kind_.streamCallback, this);
    sdk.RegisterImageStreamCallback(kind_.imageCallback, this);
}

TBoardServer::~TBoardServer() { shutdown(); }

// The watch thread is stopped first, since it reads the cameras; serving stops next; then current
// is cleared under the exclusive gate, so no callback reaches this server while its cameras are
// stopped and destroyed.
void TBoardServer::shutdown() {
    stopCheckThread();
    FCheckState = false;
    if (Server()) DeInitServer();
    FServer = false;
    {
        // From here on no callback reaches this server.
        std::unique_lock g(kind_.gate);
        if (kind_.current == this) kind_.current = nullptr;
    }
    for (auto& cam : CamList) {
        if (cam->Rec) cam->StopRec();
        if (cam->Displayed) cam->Stop();
        if (cam->ImgStream()) cam->SetImgStream(false);
    }
    {
        // The cameras go while this server still exists (their destruction
        // stops their captures); then the boards are released.
        std::lock_guard lk(CameraTreeLock());
        CamList.clear();
    }
    // CamList owned the cameras these entries point to, so the entries are cleared right after it.
    internalCamList.clear();
    // DeInitDSPs runs only when InitDSPs marked the boards initialised; resetting initResult makes
    // the next BoardsPresent call InitDSPs again.
    if (kind_.initialised) {
        kind_.sdk.DeInitDSPs();
        kind_.initialised = false;
        kind_.initResult = 0;
    }
}

// A channel past the list gives null. In this file, main entries are set only by discover and
// cleared only by shutdown.
TBoardCam* TBoardServer::mainCam(std::size_t channel) const {
    return channel < internalCamList.size() ? internalCamList[channel].main : nullptr;
}

// The shared hold of channelsLock_ matches attachSubCam and detachSubCam, which change sub entries
// while callbacks read them.
TBoardCam* TBoardServer::subCam(std::size_t channel) const {
    std::shared_lock lk(channelsLock_);
    return channel < internalCamList.size() ? internalCamList[channel].sub : nullptr;
}

// --- signal watching -------------------------------------------------------------

void TBoardServer::SetCheckState(bool Value) {
    if (Value) {
        // A thread is made only when none exists, so a repeated SetCheckState(true) does not start
        // a second watch.
        if (!CheckTh) CheckTh = std::make_unique<TBoardCheckThread>(*this);
    } else {
        stopCheckThread();
    }
    TCamServer::SetCheckState(Value);
}

// WaitFor terminates and joins. The thread's wait for the tree lock is a try_lock loop that checks
// Terminated, so this returns even when the caller holds that lock.
void TBoardServer::stopCheckThread() {
    if (!CheckTh) return;
    CheckTh->WaitFor();
    CheckTh.reset();
}

// --- sub-stream cameras ------------------------------------------------------------

TBoardCam* TBoardServer::attachSubCam(TBoardCam& main, std::unique_ptr<TBoardCam> sub) {
    // A sub camera for a main camera whose Index is outside the channel list is destroyed on
    // return, and null is returned.
    if (!sub || main.Index < 0 || static_cast<std::size_t>(main.Index) >= internalCamList.size()) return nullptr;
    TBoardCam* raw = sub.get();
    sub->Server = this;
    sub->ServerName = Name;
    sub->ShowName = true;
    if (Tree() && !sub->Tree()) sub->SetTree(Tree());
    {
        std::lock_guard lk(CameraTreeLock());
        // The sub camera goes right after its main camera, or at the end of CamList when the main
        // is not found there.
        auto it = std::find_if(CamList.begin(), CamList.end(), [&](const auto& c) { return c.get() == &main; });
        CamList.insert(it == CamList.end() ? it : it + 1, std::move(sub));
    }
    // The channel entry is set only once CamList owns the camera, so a packet routed to it reaches
    // an owned camera.
    std::unique_lock lk(channelsLock_);
    internalCamList[static_cast<std::size_t>(main.Index)].sub = raw;
    return raw;
}

void TBoardServer::detachSubCam(TBoardCam& main) {
    if (main.Index < 0 || static_cast<std::size_t>(main.Index) >= internalCamList.size()) return;
    TBoardCam* sub = nullptr;
    {
        // After this no callback can reach the camera; it is destroyed
        // outside the lock because its destruction calls the board.
        std::unique_lock lk(channelsLock_);
        sub = std::exchange(internalCamList[static_cast<std::size_t>(main.Index)].sub, nullptr);
    }
    if (!sub) return;
    // CamList is searched by address; RemoveCam destroys the camera at the index found.
    for (std::size_t i = 0; i < CamList.size(); ++i)
        if (CamList[i].get() == sub) {
            RemoveCam(i);
            break;
        }
}

// --- callbacks -----------------------------------------------------------------------

int TBoardServer::streamCallback(TBoardKind& kind, int channel, void* data, int length, int frameType) {
    // Every packet returns 0 whatever happens. A null data pointer gives an empty span and a
    // negative length gives zero. The shared hold of gate keeps current from being cleared while
    // the packet is handled.
    boardthread::CallbackScope scope;
    try {
        std::shared_lock g(kind.gate);
        if (TBoardServer* s = kind.current)
            s->handlePacket(channel,
                            std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                                          data ? static_cast<std::size_t>(std::max(length, 0)) : 0),
                            frameType);
    } catch (...) {
        // An error ends the handling of this packet only.
    }
    return 0;
}

void TBoardServer::handlePacket(int channel, std::span<const std::uint8_t> data, int frameType) {
    // The channel is checked against the list before channelsLock_ is taken.
    if (channel < 0 || static_cast<std::size_t>(channel) >= internalCamList.size()) return;
    std::shared_lock lk(channelsLock_);
    const TChannelEntry& entry = internalCamList[static_cast<std::size_t>(channel)];
    if (!entry.main) return;
    // The sensitivity handed to MotionAnalyzer is 99 - Threshold, so a threshold of 20 gives 79; a
    // positive result raises an alarm on the main camera's tree.
    if (frameType == PktMotionDetection) {
        int result[1] = {0};
        kind_.sdk.MotionAnalyzer(entry.main->Handle, data.data(), 99 - entry.main->Threshold, result);
        if (result[0] > 0)
            if (ICamTreeSink* tree = entry.main->Tree()) tree->Alarm(entry.main, 0);
        return;
    }
    // Packets whose type has none of the stream bits are not forwarded to any camera.
    if ((frameType & kStreamPacketMask) == 0) return;
    // Sub-stream packets of a channel without a sub-stream camera are dropped.
    TBoardCam* cam = frameType < kFirstSubStreamType ? entry.main : entry.sub;
    if (cam) cam->onStreamPacket(data, frameType);
}

// Images are always delivered to the channel's main camera; an unknown channel or no current
// server ends the call.
void TBoardServer::imageCallback(TBoardKind& kind, int channel) {
    boardthread::CallbackScope scope;
    try {
        std::shared_lock g(kind.gate);
        TBoardServer* s = kind.current;
        if (!s || channel < 0 || static_cast<std::size_t>(channel) >= s->internalCamList.size()) return;
        if (TBoardCam* cam = s->internalCamList[static_cast<std::size_t>(channel)].main) cam->onImage(channel);
    } catch (...) {
    }
}

// Returns 0 to accept and -1 to reject. Null texts, negative lengths, no current server and any
// exception all reject.
int TBoardServer::passwordCallback(TBoardKind& kind, const char* name, int nameLength, const char* password,
                                   int passwordLength) {
    try {
        std::shared_lock g(kind.gate);
        TBoardServer* s = kind.current;
        if (!s || !name || !password || nameLength < 0 || passwordLength < 0) return -1;
        return s->checkPassword(std::string(name, static_cast<std::size_t>(nameLength)),
                                std::string(password, static_cast<std::size_t>(passwordLength)))
                   ? 0
                   : -1;
    } catch (...) {
        return -1;
    }
}

// For the text "op|1234" the user is "op" and the password "1234"; text without a bar rejects, and
// so does having no rights check installed. The requested camera name and the server's own name
// and credentials are passed to the check as well.
bool TBoardServer::checkPassword(const std::string& name, const std::string& passwordText) const {
    // The client sends "user|password"; the user may see the camera it asks for.
    const std::string text = fromAnsi(passwordText);
    const std::size_t bar = text.find('|');
    if (bar == std::string::npos) return false;
    TCamRightsCheck check;
    {
        std::lock_guard lk(gRightsLock);
        check = gRights;
    }
    return check && check(text.substr(0, bar), text.substr(bar + 1), fromAnsi(name), Name, UserName, PassWord);
}

int TBoardServer::iFrameCallback(TBoardKind& kind, int channel) {
    // When the profile turns this off, 0 is returned without taking the gate.
    if (!kind.profile.iFrameCallbackCaptures) return 0;
    try {
        std::shared_lock g(kind.gate);
        TBoardServer* s = kind.current;
        if (!s || channel < 0 || static_cast<std::size_t>(channel) >= s->internalCamList.size()) return 0;
        const TBoardCam* cam = s->internalCamList[static_cast<std::size_t>(channel)].main;
        return cam ? kind.sdk.CaptureIFrame(cam->Handle) : 0;
    } catch (...) {
        return 0;
    }
}

// --- serving -------------------------------------------------------------------------

void TBoardServer::sendPacket(const TBoardCam& cam, std::span<const std::uint8_t> data, int type) {
    // The span size is narrowed to int for WriteDataEx.
    const int length = static_cast<int>(data.size());
    if (type == PktAudioFrames) {
        // Clients of both streams hear the channel.
        kind_.net.WriteDataEx(cam.Index, data.data(), length, type, 0, 1);
        kind_.net.WriteDataEx(cam.Index, data.data(), length, type, 0, 0);
        return;
    }
    // Main and sub-stream I-frames are sent as key frames. A type from 0x400 up goes to stream 1,
    // so a sub-stream I-frame is sent with key 1 and stream 1.
    const int key = type == PktIFrames || type == PktSubIFrames ? 1 : 0;
    const int stream = type >= kFirstSubStreamType ? 1 : 0;
    kind_.net.WriteDataEx(cam.Index, data.data(), length, type, key, stream);
}

void TBoardServer::SetServer(bool Value) {
    // After serving stops, every board camera recalculates its capture with FServer already false.
    if (!Value) {
        DeInitServer();
        FServer = false;
        for (auto& c : CamList)
            if (auto* cam = dynamic_cast<TBoardCam*>(c.get())) cam->updateCapture();
        return;
    }
    // Starting a running server again would fail and leave it unreachable.
    if (Server()) return;
    FServer = InitServer();
    if (!Server()) return;
    // Per channel the main stream comes before the sub-stream, and only transmitting cameras
    // announce their header and update their capture.
    for (std::size_t ch = 0; ch < internalCamList.size(); ++ch) {
        for (TBoardCam* cam : {mainCam(ch), subCam(ch)}) {
            if (!cam || !cam->Transmit()) continue;
            cam->announceHeader();
            cam->updateCapture();
        }
    }
}

bool TBoardServer::InitServer() {
    const TBoardStreamServerApi& net = kind_.net;
    // The video port and the info port at Port + 10 are narrowed to 16 bits; readSection accepts
    // only saved ports whose info port fits.
    const auto port = static_cast<std::uint16_t>(Port);
    net.SetNetPort(port, static_cast<std::uint16_t>(Port + 10));
    net.SetTTL(kServeTtl);
    net.CheckPassword(kind_.passwordCallback);
    net.SetCapIFrame(kind_.iFrameCallback);
    const int count = static_cast<int>(internalCamList.size());
    // The buffer size is set for every channel before the user limit; both loops run before Start.
    for (int ch = 0; ch < count; ++ch) net.SetBufNum(ch, kServeBufferPackets);
    for (int ch = 0; ch < count; ++ch) net.MaxUser(ch, kServeMaxUsers);
    const std::vector<std::uint8_t> start =
        boardStartRecord(kind_.profile.startRecordSize, kind_.profile.startRecordChannels, count);
    // A non-zero result from Start counts as success and gives a short beep; failure shows an
    // error box and leaves FServer false.
    if (net.Start(start.data())) {
        platform::Beep(1000, 75);
        return true;
    }
    platform::MessageBox("Cannot Init server!", "Eroor", platform::MB_ICONERROR);
    return false;
}

void TBoardServer::DeInitServer() { kind_.net.Stop(); }

// --- tree file -------------------------------------------------------------------------

void TBoardServer::Save(TTreeWriter& stream) {
    // Per channel its main stream, then its sub-stream; archive cameras are never written.
    std::vector<TBoardCam*> cams;
    for (std::size_t ch = 0; ch < internalCamList.size(); ++ch) {
        if (TBoardCam* m = mainCam(ch)) cams.push_back(m);
        if (TBoardCam* sub = subCam(ch)) cams.push_back(sub);
    }
    // The camera count in the header is the number of camera sections written below, which
    // readSection reads back as h.CamCount.
    stream.write(serverHeaderOf(*this, static_cast<std::int32_t>(cams.size())).toBytes());
    TBoardServingRecord serving;
    serving.UserName = UserName;
    serving.PassWord = PassWord;
    serving.Port = Port;
    // The flag records whether serving actually runs, so a server that failed to start is saved
    // with serving off.
    serving.FServer = Server();
    stream.write(serving.toBytes());
    for (TBoardCam* cam : cams) cam->Save(stream);
}

// Each camera section is a camera record, a channel record and a plan. A camera of a foreign type
// shows the profile's message and throws TreeReadError. The record type picks the main or the sub
// camera of the saved channel.
void TBoardServer::readCamSection(TTreeReader& s) {
    const TBoardProfile& p = kind_.profile;
    const TCamStruct cs = TCamStruct::fromBytes(s.readRecord<TCamStruct::kSize>());
    if (cs.CType != p.camType && cs.CType != p.subCamType) {
        platform::MessageBox(cutToAnsiLength(p.incorrectCamText + cs.Name, p.incorrectCamTextMax), "",
                             platform::MB_ICONERROR);
        throw TreeReadError("a camera of another kind in a board section: " + cs.Name);
    }
    const TBoardChannelRecord rec = TBoardChannelRecord::fromBytes(s.readRecord<TBoardChannelRecord::kSize>());
    TBoardCam* cam = nullptr;
    if (rec.Channel >= 0 && static_cast<std::size_t>(rec.Channel) < internalCamList.size())
        cam = cs.CType == p.camType ? mainCam(static_cast<std::size_t>(rec.Channel))
                                    : subCam(static_cast<std::size_t>(rec.Channel));
    // The plan is still read, so the reader stays at the next camera section.
    if (!cam) {
        // A channel that is not present (any more): its plan is skipped.
        TWeekPlan skipped;
        s.read(skipped.bytes);
        return;
    }
    cam->Threshold = rec.Threshold;
    cam->iGrade = rec.iGrade;
    // The encoder gets the saved frame rate at once.
    cam->SetfrRate(rec.FfrRate);
    s.read(cam->RecPlan.bytes);
    cam->ShowName = cs.showName;
    cam->Selected = false;
    cam->ServerName = Name;
    cam->Caption = cs.SLabel;
    cam->SetFileLim(cs.FileLim);
    cam->AfterRecValue = cs.arTime;
    // A saved buffering time of zero or less becomes 1.
    cam->bufferingTime = std::max<std::int32_t>(cs.brTime, 1);
    // Only main streams take the saved sub-channel setting.
    if (!cam->IsSubStream()) cam->SetSubChannel(cs.subChannel);
    cam->SetTransmit(cs.Transmit);
    // Playing starts only when a locator is installed and it finds a cell for the saved screen and
    // window.
    if (cs.Displayed && cellLocator)
        if (ICamCell* cell = cellLocator(cs.ScreenIndex, cs.WindowIndex)) cam->Play(cell);
    if (cs.Proportional) cam->SetProportional(true);
    cam->SetResolution(cs.Resolution);
    cam->SetBuffered(cs.Buffered);
}

// InitDSPs is called until a positive result marks the boards initialised; until then each call
// tries again. With negativeInitMeansPresent, a result of -1 counts as present but not
// initialised, so the next call runs InitDSPs again and shutdown calls no DeInitDSPs.
bool BoardsPresent(TBoardKind& kind) {
    if (!kind.initialised) {
        kind.sdk.SetDefaultVideoStandard(kind.profile.videoStandard);
        kind.initResult = kind.sdk.InitDSPs();
        kind.initialised = kind.initResult > 0;
    }
    return kind.profile.negativeInitMeansPresent ? kind.initResult != 0 : kind.initResult > 0;
}

} // namespace k3
