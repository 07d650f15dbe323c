// The Dahua binding of the network board client: TDahuaNetBoardClientServer
// (board type btNetVec) and its cameras, over "dhvecclient.dll". The library
// names the remote channel, not the connection, in its data callback, so
// each server takes one of five slots, each with a data entry point of its
// own; a sixth server has no slot (BoardNum -1): its cameras never connect
// and the operator is told once.
//
// The slot table and every server's channels table are guarded by one
// process-wide lock: shared while a data callback routes a packet, exclusive
// while a slot is taken or freed or a channels table changes.
#pragma once

#include <vector>

#include "korvan3/sources/netboard/NetBoardClient.h"
#include "korvan3/sources/netboard/NetBoardClientCam.h"

namespace k3 {

class TDahuaNetBoardClientServer;

class TDahuaNetBoardClientCam final : public TNetBoardClientCam {
public:
    TDahuaNetBoardClientCam(TDahuaNetBoardClientServer* server, std::string Name, std::string Caption,
                            std::int32_t Index);
    // No message box here: the destruction never waits for the operator.
    ~TDahuaNetBoardClientCam() override;

    static void DahuaImgCallback(std::int32_t handle, const char* picture, std::uint32_t size, std::int32_t width,
                                 std::int32_t height, std::uint32_t timeStamp, std::int32_t type,
                                 std::int32_t received);

protected:
    std::int32_t startConnection() override;
    void stopConnection(std::int32_t handle) override;
    TConnectionTable& connections() const override;
    CLIENT_CAPPIC_CALLBACK pictureCallback() const override { return &DahuaImgCallback; }

private:
    TDahuaNetBoardClientServer* dserver_;
};

class TDahuaNetBoardClientServer final : public TNetBoardClient {
public:
    static constexpr int kSlots = 5;

    TDahuaNetBoardClientServer(const std::string& IP, std::int32_t port, const std::string& UserName,
                               const std::string& passWord, ICamTreeSink* tree = nullptr);
    explicit TDahuaNetBoardClientServer(TTreeReader& s);
    ~TDahuaNetBoardClientServer() override;

    // Dahua first asks whether the station serves anything now.
    bool LoadCamsAsync() override;

    // The data entry point of this server's slot (none without a slot).
    CLIENT_DATA_CALLBACK SlotEntry() const;
    // Routes one packet of remote channel `channel` of the server in slot k.
    static void routeData(int slot, std::int32_t channel, const char* data, std::uint32_t size);

    std::int32_t BoardNum = -1;   // slot 0..4, -1 without one
    // Cameras by remote channel; the process-wide slot lock.
    std::vector<TDahuaNetBoardClientCam*> channels;

protected:
    std::unique_ptr<TNetBoardClientCam> makeCam(std::int32_t index) override;
    void camsChanged() override;

private:
    friend class TDahuaNetBoardClientCam;
    void takeSlot();
    void freeSlot();
};

} // namespace k3
