// TZPlayCamServer: an IP camera or IP device reached over RTSP, with one
// TZPlayCam per stream. Built from a list of URI templates, from the device
// catalogue, or from the camera tree file; loads the player library at the
// first construction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/core/CamServer.h"

namespace k3 {

class ICamCell;
class ICamTreeSink;
class TTreeReader;
class TZPlayCam;
struct TCamStruct;

class TZPlayCamServer : public TCamServer {
public:
    // General form: one camera per URI template (01, 01a, 01b ...), the
    // later ones sub-streams of the first.
    TZPlayCamServer(const std::string& Caption, const std::string& Name, const std::string& URL,
                    const std::string& userName, const std::string& passWord, std::uint32_t Port,
                    std::uint8_t Protocol, const std::vector<std::string>& URIs, std::uint16_t OnvifPort,
                    ICamTreeSink* tree = nullptr);
    // From the device catalogue: Channel / SubChannel say whether main-stream
    // and sub-stream cameras are wanted.
    TZPlayCamServer(const std::string& Caption, const std::string& Name, const std::string& URL,
                    const std::string& userName, const std::string& passWord, const std::string& DeviceName,
                    std::uint8_t Protocol, std::uint32_t port, int ChannelsCount, bool Channel, bool SubChannel,
                    ICamTreeSink* tree = nullptr);
    // From the tree file (after the section's tag byte). Raises an error
    // when a camera of another kind is found or the data end early.
    explicit TZPlayCamServer(TTreeReader& s);
    ~TZPlayCamServer() override;

    // Everything after the tag byte: source header, device record, camera sections.
    void Save(TTreeWriter& stream) override;

    TZPlayCam& cam(std::size_t i);

    // Where a camera that was displayed when the tree was saved is shown
    // again: the cell numbered windowIndex of monitor screenIndex, or null.
    // Set by the live view; without it restored cameras stay hidden.
    static std::function<ICamCell*(int screenIndex, int windowIndex)> cellLocator;
    // What a stored camera record restores of a camera: ShowName, file
    // limit, after-record and buffering times, its cell (cellLocator),
    // proportional display, resolution, buffering.
    static void RestoreCamSettings(TZPlayCam& cam, const TCamStruct& cs);

    // --- fields, in their declared order ---
    std::uint32_t port = 554;
    std::uint16_t port_Onvif = 80;
    std::string userName;
    std::string passWord;

private:
    void construct(const std::string& Caption, const std::string& Name, const std::string& URL,
                   const std::string& userName, const std::string& passWord, std::uint32_t Port,
                   std::uint8_t Protocol, const std::vector<std::string>& URIs, std::uint16_t OnvifPort);
    TZPlayCam* readCamSection(TTreeReader& s);
};

// Registers the reader of btZPLAY sections with the tree file (start-up).
void registerZPlaySourceReader();

// AddIPDevice of the camera tree: an IP device from the catalogue, named
// UniqueServerName(IPAddr) and appended; nothing when ChannelsCount is 0.
class TCamTree;
TZPlayCamServer* AddIPDevice(TCamTree& tree, const std::string& Caption, const std::string& IPAddr,
                             bool subStreams, bool mainStreams, int ChannelsCount, std::uint32_t port,
                             std::uint8_t Protocol, const std::string& DeviceModel, const std::string& userName,
                             const std::string& passWord);

// A custom RTSP device: one camera for the address the operator typed, the
// source named UniqueServerName(name) and its address (what the pinger
// checks) the host of the RTSP address. Nothing when the name is blank or the
// address is not an rtsp:// address with a host. Protocol: the RTSP transport
// (0 AUTO, 1 TCP, 2 UDP, 3 HTTP).
TZPlayCamServer* AddCustomRtspDevice(TCamTree& tree, const std::string& name, const std::string& rtspUri,
                                     std::uint8_t Protocol = 0);
// The host of an rtsp:// address ("cam.local", "10.0.0.5", "::1"), empty when it has none.
std::string rtspHost(const std::string& uri);

} // namespace k3
