// The Hikvision binding of the network board client: THikNetBoardClient
// (board type btNetHik) and its cameras, over "hikclient.dll". One data
// callback serves every connection and finds the camera by handle; stream
// headers arrive as packets beginning with "4HKH" or "IMKH".
#pragma once

#include "korvan3/sources/netboard/NetBoardClient.h"
#include "korvan3/sources/netboard/NetBoardClientCam.h"

namespace k3 {

class THikNetBoardClientCam final : public TNetBoardClientCam {
public:
    THikNetBoardClientCam(TNetBoardClient* server, std::string Name, std::string Caption, std::int32_t Index);
    ~THikNetBoardClientCam() override;

    // A header packet replaces Header (and the record files' header) and
    // does not count as data; any other packet does.
    void DataCallback(std::span<const std::uint8_t> data) override;

    // The library's callbacks.
    static void HikDataCallback(std::int32_t handle, const char* data, std::uint32_t size);
    static void HikImgCallback(std::int32_t handle, const char* picture, std::uint32_t size, std::int32_t width,
                               std::int32_t height, std::uint32_t timeStamp, std::int32_t type,
                               std::int32_t received);

protected:
    std::int32_t startConnection() override;
    void stopConnection(std::int32_t handle) override;
    TConnectionTable& connections() const override;
    CLIENT_CAPPIC_CALLBACK pictureCallback() const override { return &HikImgCallback; }
};

class THikNetBoardClient final : public TNetBoardClient {
public:
    // Create (IP, port, UserName, passWord).
    THikNetBoardClient(const std::string& IP, std::int32_t port, const std::string& UserName,
                       const std::string& passWord, ICamTreeSink* tree = nullptr);
    // Create (s): from the tree file, after the section's tag byte.
    explicit THikNetBoardClient(TTreeReader& s);
    ~THikNetBoardClient() override;

protected:
    std::unique_ptr<TNetBoardClientCam> makeCam(std::int32_t index) override;
};

} // namespace k3
