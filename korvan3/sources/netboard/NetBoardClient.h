// TNetBoardClient: the boards another station serves, as one source of the
// camera tree (THikNetBoardClient for DS-40xx boards, TDahuaNetBoardClientServer
// for VEC boards). Its name is the serving station's address; its cameras
// are the channels that station serves, named 01, 02, …, each logging in
// with the channel name and "UserName|PassWord". While CheckState is on a
// check thread watches the cameras' data: 1 s of silence turns a camera
// csError (ending its recording), and its connection is reopened at most
// every 5 s; a source without cameras asks for the channels every 10 s.
//
// Threads: construction, LoadCams, settings, the tree file and destruction
// run on the user-interface thread; the check thread picks the silent
// cameras under CameraTreeLock and acts on them outside it, each pinned by
// its identity (TCam::Pin), and hands connection changes and enumerations to
// the user-interface thread by identity (they may wait for a library thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "korvan3/core/CamServer.h"
#include "korvan3/core/LoopThread.h"
#include "korvan3/sources/netboard/NetClientLibrary.h"

namespace k3 {

class ICamCell;
class ICamTreeSink;
class TCamTree;
class TTreeReader;
class TNetBoardClient;
class TNetBoardClientCam;

// TCheckThread of the network board clients.
class TNetBoardCheckThread final : public TLoopThread {
public:
    static constexpr int kPassMs = 500;
    static constexpr std::uint32_t kSilenceMs = 1000;
    static constexpr std::uint32_t kReconnectMs = 5000;
    static constexpr std::uint32_t kEnumerateMs = 10000;

    explicit TNetBoardCheckThread(TNetBoardClient& server);
    ~TNetBoardCheckThread() override;
    std::uint64_t passes() const { return passes_.load(); }

protected:
    void Round() override;

private:
    TNetBoardClient& Server;
    std::uint32_t start_;
    std::atomic<std::uint64_t> passes_{0};
};

class TNetBoardClient : public TCamServer {
public:
    ~TNetBoardClient() override;

    // --- overrides ---
    void SetCheckState(bool Value) override;
    // Everything after the tag byte: source header, client record, camera sections.
    void Save(TTreeWriter& stream) override;

    // --- added, in this order ---
    // Creates one camera per channel served at Name (user-interface thread).
    // True when the source has cameras.
    virtual bool LoadCams();
    // Queues LoadCams for the user-interface thread; false when one is queued
    // already (or, Dahua, when the station serves nothing now).
    virtual bool LoadCamsAsync();

    netclient_api::TNetClientLoader& Loader() const { return loader_; }
    // A camera of an unreachable source received data: the source turns
    // ssOk on the user-interface thread (any thread).
    void ConnectionRestored();
    TNetBoardClientCam* cam(std::size_t i) const;
    TNetBoardCheckThread* CheckThread() const { return CheckThread_.get(); }

    // Where a camera that was displayed when the tree was saved is shown
    // again: the cell numbered windowIndex of monitor screenIndex, or null.
    static std::function<ICamCell*(int screenIndex, int windowIndex)> cellLocator;

    // --- fields, in order ---
    std::string UserName;
    std::string PassWord;
    std::int32_t port = 0;
    std::atomic<bool> LoadAsync{false};

protected:
    TNetBoardClient(netclient_api::TNetVendor vendor, TBoardType boardType, ICamTreeSink* tree);
    // Create (IP, port, UserName, passWord): loads the library and
    // enumerates the channels. Derived constructors call it.
    void construct(const std::string& IP, std::int32_t port, const std::string& UserName,
                   const std::string& passWord);
    // Create (s): the tree-file section after its tag byte. Raises
    // TreeReadError after telling the operator of a camera of another kind.
    void readSection(TTreeReader& s);
    // The vendor's camera for remote channel index.
    virtual std::unique_ptr<TNetBoardClientCam> makeCam(std::int32_t index) = 0;
    // The camera list changed (Dahua keeps its channel table).
    virtual void camsChanged() {}
    // Whether the library could be started (set by construct).
    bool libraryLoaded_ = false;
    // Stops the check thread and destroys the cameras while the vendor's
    // overrides still work; vendor destructors call it first. Runs once.
    void shutdown();

private:
    friend class TNetBoardCheckThread;
    TNetBoardClientCam* appendCam(std::int32_t index);
    void connectAll();

    netclient_api::TNetClientLoader& loader_;
    std::unique_ptr<TNetBoardCheckThread> CheckThread_;
    bool shutDown_ = false;
};

// AddNetClient of the camera tree: the boards of the station at IP, shown
// as a source labelled Label. boardType btNetHik (DS-40xx boards) or
// btNetVec (VEC boards); port: the serving station's base port (its info
// port is port + 10); UserName/PassWord: a user of the serving station (its
// share account when it runs without logins). The source is appended with
// ShowName and Expanded on and its signal watch running, also when the
// station cannot be reached now (state ssError; it keeps asking). Any other
// board type shows "Uncknown Net Server type" and adds nothing (nullptr).
// User-interface thread.
TNetBoardClient* AddNetClient(TCamTree& tree, const std::string& Label, const std::string& IP, std::int32_t port,
                              const std::string& UserName, const std::string& PassWord, TBoardType boardType);

// Registers the readers of btNetHik and btNetVec sections (start-up).
void registerNetBoardClients();

} // namespace k3
