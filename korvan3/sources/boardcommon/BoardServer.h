// TBoardServer: all capture boards of one kind in this PC as one source
// (THikServer for the DS-40xx boards, TVecServer for the VEC boards). It
// enumerates the channels, owns one camera per channel (and the sub-stream
// camera of a channel while it exists), receives every packet of every
// channel through one stream callback, serves the channels through the
// kind's streaming server, watches the video signals with a check thread,
// and keeps itself in the camera tree file.
//
// Threads: construction, settings, serving on/off, the tree file and the
// destruction run on the user-interface thread. The stream and image
// callbacks run on the board library's channel threads, the password and
// key-frame callbacks on the streaming server's threads; all four find the
// server as the current server of the kind (TBoardKind::gate).
//
// channelsLock_ guards the sub-stream entries of internalCamList against the
// callbacks: shared while a callback handles a packet, exclusive while the
// user-interface thread attaches or detaches a sub-stream camera. No board
// call is made under it. Lock order: CameraTreeLock, then gate, then
// channelsLock_, then a camera's locks (BoardCam.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "korvan3/core/CamServer.h"
#include "korvan3/sources/boardcommon/BoardKit.h"

namespace k3 {

class ICamCell;
class TBoardCam;
class TBoardCheckThread;
class TTreeReader;
struct TServerHeader;

class TBoardServer : public TCamServer {
public:
    // The users and rights check the streaming server asks for every client:
    // (user, password, camera name, source name, and the share's own account
    // from the serving settings) -> allowed.
    using TCamRightsCheck = std::function<bool(const std::string& user, const std::string& password,
                                               const std::string& cam, const std::string& server,
                                               const std::string& shareUser, const std::string& sharePassword)>;

    // Discovery: initialises the boards (once), names the source after the
    // model of board 0 and creates one camera per channel. Without boards the
    // source exists in ssError without cameras.
    explicit TBoardServer(TBoardKind& kind, ICamTreeSink* tree = nullptr);
    // The tree-file reader of a kind: a section of a kind that has its
    // source already (one per PC: a second would take over the kind's
    // callbacks, and destroying either would release the other's boards) is
    // read past and refused with TreeSectionRefused, after a log line.
    static std::unique_ptr<TCamServer> readTreeSection(TBoardKind& kind, TTreeReader& s,
                                                       std::unique_ptr<TCamServer> (*make)(TTreeReader&));
    // From the tree file (after the section's tag byte): discovery, then the
    // saved settings of the channels present. Raises TreeReadError for a
    // camera of a foreign kind (after telling the operator) or short data.
    TBoardServer(TBoardKind& kind, TTreeReader& s);
    ~TBoardServer() override;

    // --- overrides ---
    void SetCheckState(bool Value) override;
    // Everything after the tag byte: source header, serving record, camera sections.
    void Save(TTreeWriter& stream) override;

    // --- serving ---
    bool Server() const { return FServer.load(std::memory_order_acquire); }
    void SetServer(bool Value);
    bool InitServer();
    void DeInitServer();

    struct TChannelEntry {
        TBoardCam* main = nullptr;   // owned by CamList
        TBoardCam* sub = nullptr;    // owned by CamList; channelsLock_
    };
    std::size_t channelCount() const { return internalCamList.size(); }
    TBoardCam* mainCam(std::size_t channel) const;
    TBoardCam* subCam(std::size_t channel) const;
    TBoardKind& Kind() const { return kind_; }

    // Where a camera that was displayed when the tree was saved is shown
    // again: the cell numbered windowIndex of monitor screenIndex, or null.
    // Set by the live view; without it restored cameras stay hidden.
    static std::function<ICamCell*(int screenIndex, int windowIndex)> cellLocator;
    // Installed by the users and rights module; without one every client is refused.
    static void setRightsCheck(TCamRightsCheck check);

    // --- used by the cameras ---
    // Inserts a channel's new sub-stream camera right after its main camera.
    TBoardCam* attachSubCam(TBoardCam& main, std::unique_ptr<TBoardCam> sub);
    // Removes (destroys) a channel's sub-stream camera.
    void detachSubCam(TBoardCam& main);
    // Hands one packet of a camera to the streaming server (audio to both streams).
    void sendPacket(const TBoardCam& cam, std::span<const std::uint8_t> data, int type);

    // --- callbacks (BoardCallbacks<> forwards the kind's C callbacks here) ---
    static int streamCallback(TBoardKind& kind, int channel, void* data, int length, int frameType);
    static void imageCallback(TBoardKind& kind, int channel);
    static int passwordCallback(TBoardKind& kind, const char* name, int nameLength, const char* password,
                                int passwordLength);
    static int iFrameCallback(TBoardKind& kind, int channel);

    // --- fields, in their declared order ---
    std::unique_ptr<TBoardCheckThread> CheckTh;
    std::atomic<bool> FServer{false};
    std::vector<TChannelEntry> internalCamList;   // sized once at discovery
    std::string UserName;
    std::string PassWord;
    std::int32_t Port = 0;

private:
    void discover();
    void readSection(TTreeReader& s, const TServerHeader& h);
    void readCamSection(TTreeReader& s);
    void handlePacket(int channel, std::span<const std::uint8_t> data, int frameType);
    bool checkPassword(const std::string& name, const std::string& passwordText) const;
    void stopCheckThread();
    // The destruction's work: serving off, callbacks cut off, cameras
    // stopped and destroyed, boards released. Runs once.
    void shutdown();

    TBoardKind& kind_;
    mutable std::shared_mutex channelsLock_;
};

// The C callbacks of one kind; KindOf answers the kind's TBoardKind.
template <TBoardKind& (*KindOf)()>
struct TBoardCallbacks {
    static int stream(int channel, void* data, int length, int frameType, void* /*context*/) {
        return TBoardServer::streamCallback(KindOf(), channel, data, length, frameType);
    }
    static void image(int channel, void* /*context*/) { TBoardServer::imageCallback(KindOf(), channel); }
    static int password(const char* name, int nameLength, const char* password, int passwordLength) {
        return TBoardServer::passwordCallback(KindOf(), name, nameLength, password, passwordLength);
    }
    static int iFrame(int channel) { return TBoardServer::iFrameCallback(KindOf(), channel); }
};

// A kind's table with its callbacks bound to the kind itself; each driver
// keeps the result in the function-local static that KindOf answers.
template <TBoardKind& (*KindOf)()>
TBoardKind makeBoardKind(const TBoardProfile& profile, const TBoardSdk& sdk, const TBoardStreamServerApi& net,
                         decltype(TBoardKind::makeCam) makeCam, decltype(TBoardKind::makeSubCam) makeSubCam) {
    return TBoardKind{
        .profile = profile,
        .sdk = sdk,
        .net = net,
        .streamCallback = &TBoardCallbacks<KindOf>::stream,
        .imageCallback = &TBoardCallbacks<KindOf>::image,
        .passwordCallback = &TBoardCallbacks<KindOf>::password,
        .iFrameCallback = &TBoardCallbacks<KindOf>::iFrame,
        .makeCam = makeCam,
        .makeSubCam = makeSubCam,
        .gate = {},
        .current = nullptr,
        .initialised = false,
        .initResult = 0,
    };
}

// Whether boards of the kind are installed in this PC, as the board dialog's
// search asks: the kind's library initialises them (the result counts as the
// kind's server would count it). Boards found stay initialised for the
// server that the operator adds next. User-interface thread only.
bool BoardsPresent(TBoardKind& kind);

} // namespace k3
