// The Hikvision binding of the DVR source: THikVisionDVRServer (board type
// btHikVisionDVR) and THikVisionDVRCam (ctHikVisionDVR) over "HCNetSDK.dll".
// Its cameras show, record (through the library's data entry point) and take
// snapshots; the library delivers no decoded pictures.
#pragma once

#include "kits/dvr/HCNetSDK.h"
#include "korvan3/sources/dvr/DVRServer.h"

namespace k3 {

class THikVisionDVRServer;

class THikVisionDVRCam final : public TDVRCam {
public:
    THikVisionDVRCam(std::string Name, std::string Caption, std::int32_t Channel, THikVisionDVRServer* Server);
    ~THikVisionDVRCam() override;

    static void HikDVRDataCallback(std::int32_t handle, std::uint32_t type, const std::uint8_t* buffer,
                                   std::uint32_t size, std::uint32_t user);

    NET_DVR_CLIENTINFO ClientInfo{};   // ControlCS

protected:
    std::int32_t startStream(std::uintptr_t window, bool sub) override;
    void stopStream(std::int32_t handle) override;
    void setDelivery(std::int32_t handle, bool raw, bool pictures) override;
    bool capture(std::int32_t handle, const std::string& path) override;
    TCallbackTable<TDVRCam>& callbacks() const override;
    std::int32_t slotOf(std::int32_t handle) const override { return handle; }
    bool deliversPictures() const override { return false; }

private:
    THikVisionDVRServer* hik_;
};

class THikVisionDVRServer final : public TDVRServer {
public:
    THikVisionDVRServer(const std::string& Caption, const std::string& ServerIP, const std::string& UserName,
                        const std::string& PassWord, std::uint32_t Port, ICamTreeSink* tree = nullptr);
    explicit THikVisionDVRServer(TTreeReader& s);
    ~THikVisionDVRServer() override;

    static void HikDVRExceptionCallback(std::uint32_t type, std::int32_t login, std::int32_t handle, void* user);

    std::atomic<std::int32_t> Handle{-1};   // log-in handle, -1 when not logged in
    NET_DVR_DEVICEINFO_V30 DevInfo{};       // loginLock_ of TDVRServer

protected:
    bool login(std::string& serial, std::int32_t& channels) override;
    void logout() override;
    std::unique_ptr<TDVRCam> makeCam(std::string Name, std::int32_t Channel) override;

private:
    // Leaves the servers' list, stops the cameras and logs out (destruction).
    void leave();
    void attach();
};

} // namespace k3
