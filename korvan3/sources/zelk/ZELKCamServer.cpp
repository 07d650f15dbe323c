// TZELKServer and TZSIPCam: construction, requests, replies, tree file and
// the cameras' settings files.
#include "korvan3/sources/zelk/ZELKCamServer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "common/LineParser.h"
#include "common/LittleEndian.h"
#include "common/ShortString.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/zplay/ZPlayRecords.h"
#include "kits/zelk/KServClient.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"

namespace k3 {

namespace {

// Used both as the connect timeout and as the timeout of each request.
constexpr int kRequestTimeoutMs = 1000;
// Passed as the protocol of the server and of each TZSIPCam it creates.
constexpr std::uint8_t kProtocolTcp = 1;
constexpr const char* kBoxCaption = "Korvan 3";
// The separator of a server camera's detector label (U+00A4).
constexpr const char* kDetSeparator = "\xC2\xA4";
// The camera list refresh interval of new servers (user-interface thread only).
int gCamListRefreshMs = 30000;

// The "%0.2d" format zero-pads to at least two digits: 1 gives "01", 12 gives "12" and 123 gives
// "123". Any int32 fits in the buffer.
std::string camName(std::int32_t channel) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0.2d", channel);
    return buf;
}

// The client library's callbacks run on its thread: they only post.
void onNotice(int, const char*) {}

// The owner handed to the library is the server's identity, never its
// address: a reply that arrives after the server is gone finds nothing, even
// when a new server lives at the same address.
void* ownerOf(platform::LiveId id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

// Reverses ownerOf. A null result, whether no live server has that identity or it is not a ZELK
// server, makes the posted task do nothing.
TZELKServer* serverOf(void* owner) {
    const auto id = static_cast<platform::LiveId>(reinterpret_cast<std::uintptr_t>(owner));
    return dynamic_cast<TZELKServer*>(TCamServer::Find(id));
}

// Only kind 1 is acted on. The result is posted so that handleConnect runs on the dispatcher;
// without a dispatcher it is dropped.
void onConnect(int, void* owner, int kind, int ok) {
    if (kind != 1) return;
    if (auto* d = platform::dispatcher())
        d->post([owner, ok] {
            if (TZELKServer* server = serverOf(owner)) server->handleConnect(ok != 0);
        });
}

// The reply is copied into the task so that the task owns its text. A null reply becomes an empty
// string, which the parser then receives.
void onReply(int, void* owner, const char* reply) {
    if (auto* d = platform::dispatcher())
        d->post([owner, text = std::string(reply ? reply : "")] {
            if (TZELKServer* server = serverOf(owner)) server->handleReply(text);
        });
}

} // namespace

// --- the server record ----------------------------------------------------------------

std::array<std::uint8_t, TZELKServerRecord::kSize> TZELKServerRecord::toBytes() const {
    // Each string field takes its maximum length plus one byte, so the next field follows
    // directly: 0 + 26 = 26, 26 + 21 = 47, 47 + 21 = 68. The port is stored little-endian at 68,
    // and untouched bytes stay zero.
    std::array<std::uint8_t, kSize> b{};
    writeShortString(b.data() + 0, 25, FURL);
    writeShortString(b.data() + 26, 20, userName);
    writeShortString(b.data() + 47, 20, passWord);
    storeLE<std::uint32_t>(b.data() + 68, port);
    return b;
}

// Uses the same offsets as toBytes, so a saved record reads back field for field.
TZELKServerRecord TZELKServerRecord::fromBytes(std::span<const std::uint8_t, kSize> b) {
    TZELKServerRecord r;
    r.FURL = readShortString(b.data() + 0, 25);
    r.userName = readShortString(b.data() + 26, 20);
    r.passWord = readShortString(b.data() + 47, 20);
    r.port = loadLE<std::uint32_t>(b.data() + 68);
    return r;
}

// --- construction ---------------------------------------------------------------------

TZELKServer::TZELKServer(const std::string& Caption, const std::string& ServerIP, const std::string& UserName,
                         const std::string& PassWord, std::uint32_t Port, ICamTreeSink* tree)
    : TZPlayCamServer(Caption, ServerIP, ServerIP, UserName, PassWord, Port, kProtocolTcp, {}, 80, tree) {
    // The order matters: the client is created first, and it sends GETCAMS and GETINFO, before the
    // periodic refresh starts.
    BoardType = TBoardType::btZELKServer;
    createClient(true);
    startRefresh();
}

// The header and record are read in the order Save writes them. Selected is then forced to false
// whatever was saved.
TZELKServer::TZELKServer(TTreeReader& s)
    : TZPlayCamServer("", "", "", "", "", 0, kProtocolTcp, {}, 80) {
    const TServerHeader h = readServerHeader(s, *this);
    const TZELKServerRecord r = TZELKServerRecord::fromBytes(s.readRecord<TZELKServerRecord::kSize>());
    FURL = r.FURL;
    userName = r.userName;
    passWord = r.passWord;
    port = r.port;
    FSLabel = h.SLabel;
    Selected = false;
    BoardType = TBoardType::btZELKServer;
    createClient(true);
    startRefresh();
}

// The timer is stopped before the client is destroyed. Callbacks posted later look the server up
// by identity and find nothing.
TZELKServer::~TZELKServer() {
    stopRefresh();
    destroyClient();
}

// Clamped to at least 10 ms, so 0 gives 10. The value applies only to servers that start their
// refresh afterwards, because startRefresh reads it once.
void TZELKServer::setCamListRefreshMs(int ms) { gCamListRefreshMs = std::max(ms, 10); }
int TZELKServer::camListRefreshMs() { return gCamListRefreshMs; }

// Without a dispatcher no timer is started, so the list is refreshed only by replies.
void TZELKServer::startRefresh() {
    refreshDispatcher_ = platform::dispatcher();
    if (!refreshDispatcher_) return;
    // The timer finds the server by its identity: it may fire after the
    // server is gone.
    refreshTimer_ = refreshDispatcher_->startTimer(gCamListRefreshMs, [id = Id()] {
        if (auto* server = dynamic_cast<TZELKServer*>(TCamServer::Find(id))) server->RefreshCamList();
    });
}

void TZELKServer::stopRefresh() {
    // The timer is stopped only when the current dispatcher is the one that started it. The handle
    // is cleared in either case.
    if (refreshTimer_ && refreshDispatcher_ == platform::dispatcher()) refreshDispatcher_->stopTimer(refreshTimer_);
    refreshTimer_ = 0;
}

// Asks only while connected; otherwise it returns false without sending.
bool TZELKServer::RefreshCamList() {
    return State == TServerState::ssOk && send(zelk::request("GETCAMS", account()));
}

// The port is masked to 16 bits, so 70000 becomes 4464. State stays ssError until a successful
// connect is posted back; if creation fails (-1), nothing is sent.
void TZELKServer::createClient(bool connect) {
    Handle = KSClient_Create(FURL.c_str(), static_cast<int>(port & 0xFFFF), ownerOf(Id()), &onNotice);
    State = TServerState::ssError;
    if (Handle == -1) return;
    // The connect callback reports from the client's thread through a post,
    // so its result always lands after this state and is never overwritten.
    if (connect) KSClient_Connect(Handle, kRequestTimeoutMs, &onConnect);
    send(zelk::request("GETCAMS", account()));
    send(zelk::request("GETINFO", account()));
}

void TZELKServer::destroyClient() {
    if (Handle == -1) return;
    KSClient_Disconnect(Handle, 0);
    KSClient_Destroy(Handle);
    Handle = -1;
}

// Returns false when there is no client; otherwise a nonzero result from the library counts as
// sent.
bool TZELKServer::send(const std::string& text) {
    if (Handle == -1) return false;
    return KSClient_DoRequest(Handle, text.c_str(), kRequestTimeoutMs, &onReply) != 0;
}

// --- requests -------------------------------------------------------------------------

bool TZELKServer::AddCam(const std::string& Caption, const std::string& IPAdr, const std::string& UserName,
                         const std::string& PassWord, int ipCamType, int Port) {
    // Any field that fails fieldSafe rejects the whole request before anything is sent.
    for (const std::string* f : {&Caption, &IPAdr, &UserName, &PassWord})
        if (!zelk::fieldSafe(*f)) return false;
    return send(zelk::addCamRequest(account(), Caption, IPAdr, UserName, PassWord, ipCamType, Port));
}

// An empty camera list sends nothing and returns false.
bool TZELKServer::DelCams(const std::vector<TZSIPCam*>& cams) {
    std::vector<std::string> handles;
    for (const TZSIPCam* c : cams) handles.push_back(c->Handle_s);
    return !handles.empty() && send(zelk::delCamsRequest(account(), handles));
}

bool TZELKServer::AddUser(const zelk::TZelkUser& User) {
    // The request is never shown: its first line carries the account's password.
    if (!zelk::fieldSafe(User.Login) || User.Pass.find_first_of("\r\n") != std::string::npos) return false;
    for (const auto& cam : User.allowedCams)
        if (!zelk::fieldSafe(cam)) return false;
    return send(zelk::addUserRequest(account(), User));
}

// A single name with a line break rejects the whole list.
bool TZELKServer::DelUserLis(const std::vector<TUserRecord>& users) {
    std::vector<std::string> names;
    for (const auto& u : users) {
        if (u.Name.find_first_of("\r\n") != std::string::npos) return false;
        names.push_back(u.Name);
    }
    return send(zelk::delUsersRequest(account(), names));
}

bool TZELKServer::GetUserList() { return send(zelk::request("GET_USER_LIST", account())); }

// Device 0 selects MACHINE; every other value selects NONE.
bool TZELKServer::Reload(std::uint8_t Device) {
    return send(zelk::request("RELOAD", account(), {Device == 0 ? "DEVICE=MACHINE" : "DEVICE=NONE"}));
}

// Only the request is sent here. FSLabel changes when the SET_NAME reply arrives, so SetSLabel
// also takes effect only then.
bool TZELKServer::SetName(const std::string& Name_) {
    if (Name_.empty() || Name_.find_first_of("\r\n") != std::string::npos) return false;
    return send(zelk::request("SET_NAME", account(), {"NAME=" + Name_}));
}

void TZELKServer::SetSLabel(const std::string& value) { SetName(value); }

bool TZELKServer::SetIPAddr(const std::string& IPAddr) {
    if (!zelk::fieldSafe(IPAddr)) return false;
    return send(zelk::request("SET_IP", account(), {"IP=" + IPAddr}));
}

bool TZELKServer::SetPort(std::uint16_t Port) {
    // Kept so the SET_PORT reply can move the client to this port.
    new_port = Port;
    return send(zelk::request("SET_PORT", account(), {"PORT=" + std::to_string(Port)}));
}

// The client is rebuilt only when the address or port actually changes. The given user name and
// password go into each camera's new RTSP address; userName and passWord are left as they are.
void TZELKServer::SetNewParams(const std::string& ServerIP, const std::string& UserName,
                               const std::string& PassWord, std::uint32_t Port) {
    const bool moved = ServerIP != FURL || Port != port;
    FURL = ServerIP;
    port = Port;
    if (moved) {
        destroyClient();
        createClient(true);
    }
    const zelk::TAccount a{UserName, PassWord};
    for (TZSIPCam* cam : serverCams())
        cam->update_uri(zelk::rtspAddress(FURL, port, a, cam->Handle_s, zelk::clientNumber()));
}

// --- replies --------------------------------------------------------------------------

void TZELKServer::handleConnect(bool ok) {
    // Because createClient leaves ssError, the first successful connect also counts as recovered
    // and sends GETCAMS once more.
    const bool recovered = ok && State != TServerState::ssOk;
    State = ok ? TServerState::ssOk : TServerState::ssError;
    // After a lost connection the server may have changed meanwhile.
    if (recovered) send(zelk::request("GETCAMS", account()));
    if (Tree()) Tree()->DrawAsync();
}

// A reply that does not parse is ignored. An error reply shows its second value in a box and
// changes nothing.
void TZELKServer::handleReply(const std::string& text) {
    const auto reply = zelk::parseReply(text);
    if (!reply) return;
    const zelk::TReply& r = *reply;
    if (r.error()) {
        platform::MessageBox(r.valueAt(1), kBoxCaption, platform::MB_ICONERROR);
        return;
    }
    if (r.name == "GETCAMS") {
        applyCamList(r);
    } else if (r.name == "GET_USER_LIST") {
        std::vector<TUserRecord> users;
        const std::size_t n = r.countAt(1);
        TLineParser parser("/");
        for (std::size_t i = 0; i < n; ++i) {
            parser.SetLine(r.lines[2 + i]);
            TUserRecord u;
            u.Name = cutToAnsiLength(parser.Items.empty() ? "" : parser.Items[0], 255);
            u.Admin = parser.Items.size() > 1 && parser.Items[1] == "admin";
            users.push_back(std::move(u));
        }
        if (!users.empty() && OnGetUserList) OnGetUserList(this, users);
    } else if (r.name == "GETINFO") {
        // SetSLabel sends SET_NAME with the reported name, so the label itself is updated when
        // that reply comes back.
        SetSLabel(r.valueAt(1));
        ShowName = false;
        Version = r.valueAt(2);
        VDate = r.valueAt(3);
    } else if (r.name == "ADDCAMS" || r.name == "DELCAMS") {
        // The list is not edited locally; a fresh GETCAMS reply reconciles it.
        send(zelk::request("GETCAMS", account()));
    } else if (r.name == "SET_NAME") {
        FSLabel = r.valueAt(1);
        if (Tree()) Tree()->DrawAsync();
    } else if (r.name == "SET_PORT") {
        // Through SetNewParams with the new port, so that the control client
        // moves there too (it finds the port changed).
        SetNewParams(FURL, userName, passWord, new_port);
    }
}

// Reconciles by handle. Each listed handle either matches an existing camera, which is struck from
// remaining, or creates a new camera that loads its settings file; whatever remains is removed.
// For example, with cameras A and B and a list of B and C, B stays, C is added and A goes. Item 1
// is the caption, item 2 the handle, and the channel is atoi(handle), which is 0 for a non-numeric
// handle.
void TZELKServer::applyCamList(const zelk::TReply& r) {
    const std::size_t n = r.countAt(1);
    std::vector<std::string> remaining;
    for (TZSIPCam* cam : serverCams()) remaining.push_back(cam->Handle_s);
    std::vector<std::string> listed;   // a handle listed twice is one camera
    TLineParser parser("/");
    for (std::size_t i = 0; i < n; ++i) {
        parser.SetLine(r.lines[2 + i]);
        if (parser.Items.size() < 3) continue;
        const std::string& handle = parser.Items[2];
        if (!zelk::handleSafe(handle)) {
            WriteLog("ZELK Server : a camera with the handle \"" + handle.substr(0, 16) + "\" was refused");
            continue;
        }
        if (std::find(listed.begin(), listed.end(), handle) != listed.end()) continue;
        listed.push_back(handle);
        const auto it = std::find(remaining.begin(), remaining.end(), handle);
        if (it != remaining.end()) {
            remaining.erase(it);
            continue;
        }
        auto* cam = static_cast<TZSIPCam*>(
            AddCam(std::make_unique<TZSIPCam>(parser.Items[1], handle, FURL, std::atoi(handle.c_str()), this)));
        cam->Load();
    }
    auto* tree = dynamic_cast<TCamTree*>(Tree());
    // Walks backwards so that RemoveCam(i) never shifts an index still to be visited.
    for (std::size_t i = CamList.size(); i-- > 0;) {
        auto* cam = dynamic_cast<TZSIPCam*>(CamList[i].get());
        if (!cam || std::find(remaining.begin(), remaining.end(), cam->Handle_s) == remaining.end()) continue;
        // The selection may point at it.
        if (tree && tree->selectedCam() == cam) tree->ClearSelection();
        RemoveCam(i);
    }
    if (Tree()) Tree()->DrawAsync();
    if (OnCamListUpdate) OnCamListUpdate(this);
}

// Keeps only cameras whose CType is ctZELKServerIP and that really are TZSIPCam.
std::vector<TZSIPCam*> TZELKServer::serverCams() const {
    std::vector<TZSIPCam*> cams;
    for (const auto& c : CamList)
        if (c->CType == TCamType::ctZELKServerIP)
            if (auto* z = dynamic_cast<TZSIPCam*>(c.get())) cams.push_back(z);
    return cams;
}

// --- files ----------------------------------------------------------------------------

std::filesystem::path TZELKServer::settingsFolder() const { return platform::programFolder() / "Settings" / Name; }

// The tree stream holds only the header, with CamList.size() as the count, and the server record.
// Each camera goes to its own "<handle>.cs" file in Settings/<Name>. A directory that cannot be
// created makes those writes fail, and each failed write is logged rather than thrown.
void TZELKServer::Save(TTreeWriter& stream) {
    TServerHeader h = serverHeaderOf(*this, static_cast<std::int32_t>(CamList.size()));
    h.Selected = Selected ? 1 : 0;
    stream.write(h.toBytes());
    TZELKServerRecord r;
    r.FURL = FURL;
    r.userName = userName;
    r.passWord = passWord;
    r.port = port;
    stream.write(r.toBytes());
    std::error_code ec;
    std::filesystem::create_directories(settingsFolder(), ec);
    for (TZSIPCam* cam : serverCams()) {
        TTreeWriter section;
        cam->Save(section);
        if (!writeFileAtomically(cam->settingsFile(), std::span<const std::uint8_t>(section.bytes())))
            WriteLog("ZELK Server : cannot write " + cam->settingsFile().string());
    }
}

TZSIPCam::TZSIPCam(const std::string& Caption, const std::string& Handle, const std::string& ServerIP,
                   std::int32_t Channel_, TZELKServer* CamServer)
    : TZPlayCam(Caption, camName(Channel_),
                zelk::rtspAddress(CamServer->URL(), CamServer->port, {CamServer->userName, CamServer->passWord},
                                  Handle, zelk::clientNumber()),
                0, 0, kProtocolTcp, CamServer),
      Handle_s(Handle),
      Channel(Channel_) {
    DetLabel = "_ZSIP_" + ServerIP + kDetSeparator + Handle;
    CType = TCamType::ctZELKServerIP;
}

std::filesystem::path TZSIPCam::settingsFile() const {
    return static_cast<const TZELKServer*>(ZServer())->settingsFolder() / (Handle_s + ".cs");
}

// A missing or short file leaves the defaults. The camera struct is read from the start, the plan
// from after the TZPlayCamRecord (which is skipped), and then both are applied.
void TZSIPCam::Load() {
    const auto bytes = readWholeFile(settingsFile());
    if (!bytes || bytes->size() < TCamStruct::kSize + TZPlayCamRecord::kSize + RecPlan.bytes.size()) return;
    const TCamStruct cs =
        TCamStruct::fromBytes(std::span<const std::uint8_t, TCamStruct::kSize>(bytes->data(), TCamStruct::kSize));
    std::copy_n(bytes->data() + TCamStruct::kSize + TZPlayCamRecord::kSize, RecPlan.bytes.size(), RecPlan.bytes.begin());
    TZPlayCamServer::RestoreCamSettings(*this, cs);
}

void registerZELKSources() {
    registerSourceReader(TBoardType::btZELKServer, [](TTreeReader& r) -> std::unique_ptr<TCamServer> {
        return std::make_unique<TZELKServer>(r);
    });
}

TZELKServer* AddZELKServer(TCamTree& tree, const std::string& Caption, const std::string& ServerIP,
                           const std::string& UserName, const std::string& PassWord, std::uint32_t Port) {
    // The address names the server and its settings folder.
    const bool addressOk = !ServerIP.empty() && ServerIP.find("..") == std::string::npos &&
                           std::all_of(ServerIP.begin(), ServerIP.end(), [](unsigned char c) {
                               return std::isalnum(c) || c == '.' || c == '-';
                           });
    if (!addressOk || !zelk::fieldSafe(UserName) || !zelk::fieldSafe(PassWord)) {
        platform::MessageBox("ZELK Server : the address, user name or password holds a character that is not allowed",
                             kBoxCaption, platform::MB_ICONWARNING);
        return nullptr;
    }
    auto server = std::make_unique<TZELKServer>(Caption, ServerIP, UserName, PassWord, Port, &tree);
    // The tree takes ownership, and the pointer it returns is the new server.
    return static_cast<TZELKServer*>(tree.AppendServer(std::move(server)));
}

} // namespace k3
