// The Dahua binding of the DVR source: TDahuaDVRServer (board type
// btDahuaDVR) and TDahuaDVRCam (ctDVR) over "dhnetsdk.dll". The library is
// attached by the first Dahua server and cleaned up by the last; the
// disconnect callback finds its server in the list of Dahua servers alive.
#pragma once

#include "kits/dvr/dhnetsdk.h"
#include "korvan3/sources/dvr/DVRServer.h"

namespace k3 {

class TDahuaDVRServer;

class TDahuaDVRCam final : public TDVRCam {
public:
    TDahuaDVRCam(std::string Name, std::string Caption, std::int32_t Channel, TDahuaDVRServer* Server);
    // No message box here: the destruction never waits for the operator.
    ~TDahuaDVRCam() override;

    static void DahuaDVRDataCallback(std::int32_t handle, std::uint32_t type, const std::uint8_t* buffer,
                                     std::uint32_t size, std::intptr_t param, std::uintptr_t user);

protected:
    std::int32_t startStream(std::uintptr_t window, bool sub) override;
    void stopStream(std::int32_t handle) override;
    void setDelivery(std::int32_t handle, bool raw, bool pictures) override;
    bool capture(std::int32_t handle, const std::string& path) override;
    TCallbackTable<TDVRCam>& callbacks() const override;
    std::int32_t slotOf(std::int32_t handle) const override { return handle - 1; }

private:
    TDahuaDVRServer* dahua_;
};

class TDahuaDVRServer final : public TDVRServer {
public:
    TDahuaDVRServer(const std::string& Caption, const std::string& ServerIP, const std::string& UserName,
                    const std::string& PassWord, std::uint32_t Port, ICamTreeSink* tree = nullptr);
    explicit TDahuaDVRServer(TTreeReader& s);
    ~TDahuaDVRServer() override;

    static void DahuaDVRDisconnectCallback(std::int32_t login, const char* address, std::int32_t port,
                                           std::uintptr_t user);

    std::atomic<std::int32_t> Handle{0};   // log-in handle, 0 when not logged in
    NET_DEVICEINFO DevInfo{};              // loginLock_ of TDVRServer

protected:
    bool login(std::string& serial, std::int32_t& channels) override;
    void logout() override;
    std::unique_ptr<TDVRCam> makeCam(std::string Name, std::int32_t Channel) override;

private:
    // Leaves the servers' list, stops the cameras and logs out (destruction).
    void leave();
    void AttachDahuaSDK();
    void DetachDahuaSDK();
    bool attached_ = false;
};

} // namespace k3
