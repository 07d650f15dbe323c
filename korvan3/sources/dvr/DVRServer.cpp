// TDVRServer: log-in, channel cameras, lost connections and re-login, the
// tree-file section, AddDVR.
#include "korvan3/sources/dvr/DVRServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/K3Logger.h"
#include "common/ShortString.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/StoredCamSettings.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/dvr/DVRRecords.h"
#include "korvan3/sources/dvr/DahuaDVRServer.h"
#include "korvan3/sources/dvr/HikVisionDVRServer.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace k3 {

namespace {

// Length limit for the text of the wrong-camera error box shown by readSection.
constexpr std::size_t kIncorrectCamTextMax = 42;

std::uint32_t nowTick() { return systemCamClock().tickMs(); }

// "%.2d" pads with zeros to at least two digits: 1 gives "01", 12 gives "12", 123 gives "123".
// Camera names and the serial-number suffix both use it.
std::string channelName(int number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2d", number);
    return buf;
}

// Camera types accepted in a DVR section; any other type makes readSection fail.
bool isDVRCam(TCamType t) {
    return t == TCamType::ctDVR || t == TCamType::ctDahuaDVR || t == TCamType::ctHikVisionDVR;
}

} // namespace

// Empty unless set elsewhere; readSection passes it to RestoreStoredCamSettings to place cameras
// back in their display cells.
std::function<ICamCell*(int, int)> TDVRServer::cellLocator;

// --- check thread ----------------------------------------------------------------------

TCheckState::TCheckState(TDVRServer& dvr) : TLoopThread("K3: TDVRServer.TCheckState ", kPassMs), DVR(dvr), noted_(nowTick()) {}

TCheckState::~TCheckState() { WaitFor(); }

// Runs every kPassMs (200 ms) but logs in again only while the server is in error and more than
// kReconnectMs has passed. Example: noted_ is 1000 and now is 6001, so 5001 > 5000 and a re-login
// runs. Unsigned subtraction keeps the gap right when the tick wraps. Resetting noted_ spaces
// failed attempts about 5 s apart.
void TCheckState::Round() {
    if (!DVR.InError() || nowTick() - noted_ <= kReconnectMs) return;
    DVR.reloginInBackground();
    noted_ = nowTick();
}

// --- construction -------------------------------------------------------------------------

TDVRServer::TDVRServer(TBoardType boardType, ICamTreeSink* tree) : TCamServer() {
    BoardType = boardType;
    SetTree(tree);
}

// shutDown_ is still false only if no vendor destructor ran shutdown. The check thread is stopped
// and the cameras are dropped under the tree lock, but logout is not called.
TDVRServer::~TDVRServer() {
    // The vendor's destructor (or its failed constructor) has run shutdown;
    // what is left is stopped without the vendor's calls.
    if (!shutDown_) {
        Checker.reset();
        std::lock_guard lk(CameraTreeLock());
        CamList.clear();
    }
}

// The fields are set before the log-in, so a source that fails still keeps its address and
// credentials for Save and for later re-logins. Example: serial "AB" with 4 channels gives
// SerialNum "AB04" and cameras 01 to 04.
void TDVRServer::construct(const std::string& Caption, const std::string& ServerIP_, const std::string& UserName_,
                           const std::string& PassWord_, std::uint32_t Port_) {
    Name = ServerIP_;
    FSLabel = Caption;
    ServerIP = ServerIP_;
    UserName = UserName_;
    PassWord = PassWord_;
    Port = Port_;
    ChannelCount = 0;
    std::string serial;
    std::int32_t channels = 0;
    bool ok;
    {
        std::lock_guard lk(loginLock_);
        // A log-in that succeeds but reports zero channels counts as a failure here, and loggedIn_
        // records that same result.
        ok = login(serial, channels) && channels > 0;
        loggedIn_ = ok;
    }
    if (!ok) {
        setState(TServerState::ssError);
        return;
    }
    SerialNum = serial + channelName(channels);
    SerialNumber = SerialNum;
    appendCams(0, channels);
    ChannelCount = channels;
    setState(TServerState::ssOk);
}

// The order matters. The check thread is stopped first so no re-login runs alongside. The cameras
// are then cleared, so their streams close while the log-in is still valid, and only then does
// logout run.
void TDVRServer::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    Checker.reset();
    FCheckState = false;
    {
        // Each camera closes its stream before it goes.
        std::lock_guard lk(CameraTreeLock());
        CamList.clear();
    }
    // Every log-in is closed when its server goes.
    std::lock_guard lk(loginLock_);
    logout();
    loggedIn_ = false;
}

TDVRCam* TDVRServer::cam(std::size_t i) const {
    return i < CamList.size() ? dynamic_cast<TDVRCam*>(CamList[i].get()) : nullptr;
}

// c is the 0-based channel and the name is c+1. For example, from 0 to 3 makes cameras "01", "02"
// and "03" on channels 0, 1 and 2. The tree lock is taken once per camera.
void TDVRServer::appendCams(std::int32_t from, std::int32_t to) {
    for (std::int32_t c = from; c < to; ++c) {
        auto cam = makeCam(channelName(c + 1), c);
        cam->ShowName = true;
        cam->State = TCamState::csNone;
        std::lock_guard lk(CameraTreeLock());
        AddCam(std::move(cam));
    }
}

// error_ mirrors State so the check thread can read InError without touching State.
void TDVRServer::setState(TServerState s) {
    State = s;
    error_ = s == TServerState::ssError;
}

// --- lost connection and re-login -------------------------------------------------------------

void TDVRServer::ConnectionLost() {
    // Only atomics are changed here, because this may run on a library thread. The task captures
    // Id rather than this, so a server removed before the task runs is not found and the task is
    // skipped.
    loggedIn_ = false;
    error_ = true;
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) return;
    d->post([id = Id()] {
        auto* self = dynamic_cast<TDVRServer*>(TCamServer::Find(id));
        if (!self) return;
        self->lostOnUserInterface();
    });
}

void TDVRServer::lostOnUserInterface() {
    setState(TServerState::ssError);
    for (const auto& c : CamList)
        if (c->CType != TCamType::ctArchive) c->State = TCamState::csRefresh;
    if (ICamTreeSink* tree = Tree()) tree->DrawAsync();
}

void TDVRServer::reloginInBackground() {
    // At most one re-login on its way to the user-interface thread.
    if (reloginQueued_.exchange(true)) return;
    std::string serial;
    std::int32_t channels = 0;
    bool ok;
    {
        std::lock_guard lk(loginLock_);
        logout();
        ok = login(serial, channels);
        loggedIn_ = ok;
    }
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) {
        reloginQueued_ = false;
        return;
    }
    // serial and channels are captured by value because the task outlives this frame.
    d->post([id = Id(), ok, serial, channels] {
        auto* self = dynamic_cast<TDVRServer*>(TCamServer::Find(id));
        if (!self) return;
        self->reloginQueued_ = false;
        self->applyLogin(ok, serial, channels);
        if (ICamTreeSink* tree = self->Tree()) tree->DrawAsync();
    });
}

// The same log-in as the check thread's, but done synchronously on the user-interface thread with
// the result applied at once.
void TDVRServer::Reconnect() {
    std::string serial;
    std::int32_t channels = 0;
    bool ok;
    {
        std::lock_guard lk(loginLock_);
        logout();
        ok = login(serial, channels);
        loggedIn_ = ok;
    }
    applyLogin(ok, serial, channels);
}

void TDVRServer::applyLogin(bool ok, const std::string& serial, std::int32_t channels) {
    if (!ok) {
        setState(TServerState::ssError);
        return;
    }
    // Example: a recorder with 4 cameras that now reports 6 channels gains cameras 05 and 06. If
    // it reports 2, all 4 cameras stay and ChannelCount becomes 2.
    if (channels != ChannelCount) {
        // Cameras of channels that appeared are added; cameras beyond a
        // smaller count stay.
        if (channels > static_cast<std::int32_t>(CamList.size())) appendCams(static_cast<std::int32_t>(CamList.size()), channels);
        ChannelCount = channels;
    }
    // An empty serial leaves the previous SerialNum unchanged.
    if (!serial.empty()) {
        SerialNum = serial + channelName(channels);
        SerialNumber = SerialNum;
    }
    for (std::size_t i = 0; i < CamList.size(); ++i) {
        TDVRCam* c = cam(i);
        if (!c) continue;
        {
            // Reopen on the new log-in.
            std::lock_guard lk(c->ControlCS);
            // Short-circuit: a stream that was open is always reopened on the new log-in. A closed
            // stream opens only when something needs it.
            if (c->CloseStream() || c->StreamNeeded()) {
                c->OpenStream();
                c->RefreshDataCallback();
            }
        }
        // Only the states left by a lost connection or an error are cleared; other states stand.
        if (c->State == TCamState::csRefresh || c->State == TCamState::csError) c->State = TCamState::csNone;
        c->RefreshIco();
        if (ICamTreeSink* tree = Tree()) tree->DrawCamIcoAsync(c);
    }
    // The server counts as ok only with at least one channel, whatever login answered.
    setState(ChannelCount >= 1 ? TServerState::ssOk : TServerState::ssError);
}

// Turning the check off destroys the thread. Turning it on creates one only if none exists.
void TDVRServer::SetCheckState(bool Value) {
    TCamServer::SetCheckState(Value);
    if (!Value) {
        Checker.reset();
        return;
    }
    // At most one check thread per source.
    if (!Checker) {
        Checker = std::make_unique<TCheckState>(*this);
        Checker->Start();
    }
}

// --- tree file ---------------------------------------------------------------------------------

void TDVRServer::Save(TTreeWriter& stream) {
    // Archive cameras, and entries that are not TDVRCam, are left out. CamCount in the header
    // therefore equals the number of camera sections written, which is what readSection loops
    // over.
    std::vector<TDVRCam*> cams;
    for (const auto& c : CamList)
        if (c->CType != TCamType::ctArchive)
            if (auto* dc = dynamic_cast<TDVRCam*>(c.get())) cams.push_back(dc);
    TServerHeader h = serverHeaderOf(*this, static_cast<std::int32_t>(cams.size()));
    h.Selected = Selected ? 1 : 0;   // written, never read back
    stream.write(h.toBytes());
    TDVRRecord r;
    r.ServerIP = ServerIP;
    r.UserName = UserName;
    r.PassWord = PassWord;
    r.Port = Port;
    stream.write(r.toBytes());
    for (TDVRCam* c : cams) c->Save(stream);
}

// construct logs in over the network before any camera record is read. If that fails, CamList
// stays empty and the offline path below runs. The header fields then override what construct set,
// such as Name.
void TDVRServer::readSection(TTreeReader& s) {
    const TServerHeader h = TServerHeader::fromBytes(s.readRecord<TServerHeader::kSize>());
    const TDVRRecord r = TDVRRecord::fromBytes(s.readRecord<TDVRRecord::kSize>());
    construct(h.SLabel, r.ServerIP, r.UserName, r.PassWord, r.Port);
    ShowName = h.ShowName;
    Name = h.Name;
    FSLabel = h.SLabel;
    Expanded = h.Expanded;
    BoardType = static_cast<TBoardType>(h.BoardType);
    Selected = false;
    // A recorder that cannot be reached now keeps its stored cameras (and
    // their plans): they are made from the records and connect once it
    // answers, so the next save does not lose them.
    const bool offline = CamList.empty();
    for (std::int32_t i = 0; i < h.CamCount; ++i) {
        const TCamStruct cs = TCamStruct::fromBytes(s.readRecord<TCamStruct::kSize>());
        if (!isDVRCam(cs.CType)) {
            platform::MessageBox(cutToAnsiLength("Incorrect cam at DVR! " + cs.Name, kIncorrectCamTextMax), "",
                                 platform::MB_ICONERROR);
            throw TreeReadError("a camera of another kind in a DVR section: " + cs.Name);
        }
        // Offline, camera i is created from its record with channel i, one record at a time.
        if (offline) appendCams(i, i + 1);
        TDVRCam* c = cam(static_cast<std::size_t>(i));
        // Online with more stored records than the recorder's channels, cam(i) is null. The
        // 336-byte plan is still consumed so the next record stays aligned.
        if (!c) {
            std::array<std::uint8_t, 336> skipped{};
            s.read(skipped);
            continue;
        }
        s.read(c->RecPlan.bytes);
        c->ServerName = Name;
        c->CType = cs.CType;
        c->SetSubChannel(cs.subChannel);
        RestoreStoredCamSettings(*c, cs, cellLocator);
    }
    // ChannelCount follows the restored cameras, so a later applyLogin reporting the same count
    // appends none.
    if (offline && !CamList.empty()) {
        ChannelCount = static_cast<std::int32_t>(CamList.size());
        for (const auto& c : CamList) c->State = TCamState::csRefresh;
    }
    // Turning the check on here lets an unreachable recorder be retried by the check thread.
    SetCheckState(h.CheckState);
}

// --- the camera tree's entry --------------------------------------------------------------------

TDVRServer* AddDVR(TCamTree& tree, const std::string& Caption, const std::string& ServerIP,
                   const std::string& UserName, const std::string& PassWord, std::uint32_t Port, int DVRType) {
    // A duplicate is detected by comparing each source's Name with the new address.
    for (const auto& s : tree.ServerList())
        if (s && s->Name == ServerIP) {
            platform::MessageBox("The DVR " + ServerIP + " is in the list already", "", platform::MB_ICONWARNING);
            return nullptr;
        }
    std::unique_ptr<TDVRServer> s;
    // Any DVRType other than 0 or 1 answers null without a message.
    if (DVRType == 0) s = std::make_unique<TDahuaDVRServer>(Caption, ServerIP, UserName, PassWord, Port, &tree);
    else if (DVRType == 1) s = std::make_unique<THikVisionDVRServer>(Caption, ServerIP, UserName, PassWord, Port, &tree);
    if (!s) return nullptr;
    s->Expanded = true;
    s->ShowName = true;
    s->SetCheckState(true);
    return static_cast<TDVRServer*>(tree.AppendServer(std::move(s)));
}

// Each reader builds its vendor server straight from the tree-file section that follows the tag.
void registerDVRServers() {
    registerSourceReader(TBoardType::btDahuaDVR, [](TTreeReader& r) -> std::unique_ptr<TCamServer> {
        return std::make_unique<TDahuaDVRServer>(r);
    });
    registerSourceReader(TBoardType::btHikVisionDVR, [](TTreeReader& r) -> std::unique_ptr<TCamServer> {
        return std::make_unique<THikVisionDVRServer>(r);
    });
}

} // namespace k3
