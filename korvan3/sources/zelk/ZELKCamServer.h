// TZELKServer: a ZELK relay server, managed through its control client
// library (kits/zelk, libKServClient.so). It keeps one camera of the tree per
// camera the server reports (TZSIPCam, played through the IP camera player
// from the server's RTSP address), sends the operator's requests (cameras,
// users, name, address, port, reboot) and applies the replies.
//
// While connected, the camera list is asked for again every
// camListRefreshMs (30 s), so that cameras added or deleted on the server by
// someone else appear and disappear here too.
//
// Threads: the client library delivers connection results and replies on
// its own thread; they are posted to the user-interface thread, where every
// change of the camera list, every message box and every event handler
// runs. A reply for a server destroyed meanwhile is dropped.
//
// Tree file: the 56-byte source header (camera count = all cameras, no
// camera sections follow) and the 176-byte server record; each camera's own
// settings live in "Settings/<server name>/<handle>.cs" of the station home.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korvan3/sources/zelk/ZELKProtocol.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/Messages.h"

namespace k3 {

class TCamTree;
class TZSIPCam;

// One user of the server's user list.
struct TUserRecord {
    std::string Name;   // at most 255 characters
    bool Admin = false;
};

// The 176-byte server record of the tree file.
struct TZELKServerRecord {
    static constexpr std::size_t kSize = 176;
    std::string FURL;       // String[25] at 0
    std::string userName;   // String[20] at 26
    std::string passWord;   // String[20] at 47, plain text as the file keeps it
    std::uint32_t port = 0; // at 68; 72..175 unused

    std::array<std::uint8_t, kSize> toBytes() const;
    static TZELKServerRecord fromBytes(std::span<const std::uint8_t, kSize> bytes);
};

class TZELKServer : public TZPlayCamServer {
public:
    TZELKServer(const std::string& Caption, const std::string& ServerIP, const std::string& UserName,
                const std::string& PassWord, std::uint32_t Port, ICamTreeSink* tree = nullptr);
    explicit TZELKServer(TTreeReader& s);
    ~TZELKServer() override;

    void Save(TTreeWriter& stream) override;
    // Writing the caption asks the server to rename itself; the caption
    // changes when the server confirms.
    void SetSLabel(const std::string& value) override;
    void SetCheckState(bool) override {}

    using TCamServer::AddCam;
    // The requests. False when the request was not sent: no client, or a
    // field holds a character that would forge another field.
    bool AddCam(const std::string& Caption, const std::string& IPAdr, const std::string& UserName,
                const std::string& PassWord, int ipCamType, int Port);
    bool DelCams(const std::vector<TZSIPCam*>& cams);
    bool AddUser(const zelk::TZelkUser& User);
    bool DelUserLis(const std::vector<TUserRecord>& users);
    bool GetUserList();
    bool Reload(std::uint8_t Device);
    bool SetName(const std::string& Name);
    bool SetIPAddr(const std::string& IPAddr);
    bool SetPort(std::uint16_t Port);
    void SetNewParams(const std::string& ServerIP, const std::string& UserName, const std::string& PassWord,
                      std::uint32_t Port);
    bool IsCurrentUser(const std::string& UserName) const { return UserName == userName; }

    // Applies a reply / a connection result (user-interface thread).
    void handleReply(const std::string& reply);
    void handleConnect(bool ok);

    // The folder of the cameras' settings files.
    std::filesystem::path settingsFolder() const;
    // The server cameras of the list.
    std::vector<TZSIPCam*> serverCams() const;

    // The interval of the camera list refresh for servers created from now
    // on (milliseconds; tests shorten it).
    static void setCamListRefreshMs(int ms);
    static int camListRefreshMs();
    // Asks for the camera list when connected (the refresh timer's work).
    bool RefreshCamList();

    std::function<void(TZELKServer*)> OnCamListUpdate;
    std::function<void(TZELKServer*, const std::vector<TUserRecord>&)> OnGetUserList;

    // --- fields, in their declared order ---
    std::uint16_t new_port = 0;
    std::int32_t Handle = -1;
    std::string Version;
    std::string VDate;

private:
    void createClient(bool connect);
    void startRefresh();
    void stopRefresh();
    void destroyClient();
    bool send(const std::string& text);
    void applyCamList(const zelk::TReply& r);
    zelk::TAccount account() const { return {userName, passWord}; }

    platform::Dispatcher* refreshDispatcher_ = nullptr;   // the dispatcher of the refresh timer
    int refreshTimer_ = 0;
};

class TZSIPCam : public TZPlayCam {
public:
    TZSIPCam(const std::string& Caption, const std::string& Handle, const std::string& ServerIP, std::int32_t Channel,
             TZELKServer* CamServer);
    // Restores the camera's settings from its ".cs" file, if there is one.
    void Load();
    std::filesystem::path settingsFile() const;

    std::string Handle_s;
    std::int32_t Channel = 0;
};

// Start-up: the tree-file reader of btZELKServer sections.
void registerZELKSources();
// A ZELK server source for the add-device dialog, appended to the tree.
TZELKServer* AddZELKServer(TCamTree& tree, const std::string& Caption, const std::string& ServerIP,
                           const std::string& UserName, const std::string& PassWord, std::uint32_t Port);

} // namespace k3
