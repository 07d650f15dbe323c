// TZPlayCamServer: the three constructions of an IP device, its tree-file
// section and the registration of its reader.
#include "korvan3/sources/zplay/ZPlayCamServer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/K3Logger.h"
#include "common/ShortString.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/StoredCamSettings.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/zplay/DeviceCatalogue.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayLibrary.h"
#include "korvan3/sources/zplay/ZPlayRecords.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

// Longest text, as cut by cutToAnsiLength, of the message box readCamSection shows for a camera of
// the wrong kind.
constexpr std::size_t kIncorrectCamTextMax = 57;

// "01", "02" ... and "01a", "01b" ...
std::string camName(int number, char letter = '\0') {
    char buf[16];
    // "%.2d" pads to at least two digits: 1 gives "01", 12 gives "12", 256 gives "256", and (1,
    // 'a') gives "01a"; sixteen bytes hold any int with its letter.
    if (letter) std::snprintf(buf, sizeof buf, "%.2d%c", number, letter);
    else std::snprintf(buf, sizeof buf, "%.2d", number);
    return buf;
}

} // namespace

// Empty until the live view sets it; RestoreCamSettings passes it on to RestoreStoredCamSettings.
std::function<ICamCell*(int, int)> TZPlayCamServer::cellLocator;

TZPlayCamServer::TZPlayCamServer(const std::string& Caption, const std::string& Name, const std::string& URL,
                                 const std::string& userName_, const std::string& passWord_, std::uint32_t Port,
                                 std::uint8_t Protocol, const std::vector<std::string>& URIs,
                                 std::uint16_t OnvifPort, ICamTreeSink* tree)
    : TCamServer(Name, Caption, TBoardType::btZPLAY) {
    SetTree(tree);
    construct(Caption, Name, URL, userName_, passWord_, Port, Protocol, URIs, OnvifPort);
}

TZPlayCamServer::TZPlayCamServer(const std::string& Caption, const std::string& Name, const std::string& URL,
                                 const std::string& userName_, const std::string& passWord_,
                                 const std::string& DeviceName, std::uint8_t Protocol, std::uint32_t port_,
                                 int ChannelsCount, bool Channel, bool SubChannel, ICamTreeSink* tree)
    : TCamServer(Name, Caption, TBoardType::btZPLAY) {
    SetTree(tree);
    const TIPDevice device = FindIPDevice(DeviceName);
    // The channel number is a byte in the tree file.
    const int channels = device.MultiChannel && ChannelsCount > 0 ? std::min(ChannelsCount, 256) : 1;
    // The URI list is empty, so construct adds no cameras here; the loop below adds them from the
    // catalogue's stream templates.
    construct(Caption, Name, URL, userName_, passWord_, port_, Protocol, {}, 80);
    for (int i = 0; i < channels; ++i) {
        const auto ch = static_cast<std::uint8_t>(i);
        TZPlayCam* main = nullptr;
        // When no main camera is wanted or the device has no main stream, main stays null and that
        // channel's sub-stream camera is added unlinked.
        if (Channel && device.Stream != kNoStream)
            main = static_cast<TZPlayCam*>(AddCam(std::make_unique<TZPlayCam>(
                "", camName(i + 1), kRtspUriPrefix + device.Stream, ch, 0, Protocol, this)));
        if (SubChannel && device.SubStream != kNoStream) {
            auto* sub = static_cast<TZPlayCam*>(AddCam(std::make_unique<TZPlayCam>(
                "", camName(i + 1, 'a'), kRtspUriPrefix + device.SubStream, ch, 1, Protocol, this)));
            if (main) main->AddSubStream(sub);
        }
    }
}

TZPlayCamServer::TZPlayCamServer(TTreeReader& s) : TCamServer() {
    // Reads in the order Save writes: source header, device record, then h.CamCount top-level
    // camera sections.
    const TServerHeader h = readServerHeader(s, *this);
    const TZPlayDeviceRecord d = TZPlayDeviceRecord::fromBytes(s.readRecord<TZPlayDeviceRecord::kSize>());
    // Protocol 1 and the empty URI list add no cameras; each camera's protocol comes from its own
    // record in readCamSection, and the lines below replace what construct set with the saved
    // header fields.
    construct(h.SLabel, h.Name, d.host, d.userName, d.passWord, d.port, 1, {}, 80);
    ShowName = h.ShowName;
    Name = h.Name;
    FSLabel = h.SLabel;
    Expanded = h.Expanded;
    BoardType = static_cast<TBoardType>(h.BoardType);
    Selected = false;
    // Each section reads its own nested sub-stream sections, so CamCount counts only top-level
    // cameras.
    for (std::int32_t i = 0; i < h.CamCount; ++i) readCamSection(s);
    SetCheckState(h.CheckState);
}

TZPlayCamServer::~TZPlayCamServer() = default;

void TZPlayCamServer::construct(const std::string& Caption, const std::string& Name_, const std::string& URL,
                                const std::string& userName_, const std::string& passWord_, std::uint32_t Port,
                                std::uint8_t Protocol, const std::vector<std::string>& URIs,
                                std::uint16_t OnvifPort) {
    // Called at every construction; after the first successful load it returns at once. Its result
    // is not checked here.
    zplay_api::LoadZPlayLibrary();
    userName = userName_;
    passWord = passWord_;
    Name = Name_;
    FSLabel = Caption;
    FURL = URL;
    port = Port;
    port_Onvif = OnvifPort;
    TZPlayCam* main = nullptr;
    for (std::size_t j = 0; j < URIs.size(); ++j) {
        // With 300 URIs, j = 0..255 add 256 cameras (one main and 255 sub-streams), and at j = 256
        // the log counts 44 refused.
        if (j > TZPlayCam::kMaxSubStreams) {
            WriteLog("TZPlayCamServer " + Name + " : " + std::to_string(URIs.size() - j) +
                     " stream(s) beyond the " + std::to_string(TZPlayCam::kMaxSubStreams) +
                     " sub-streams of a camera refused");
            break;
        }
        // j = 0 gives "01", j = 1 "01a", j = 2 "01b"; the SubChannel given below is j itself, at
        // most 255 here.
        const std::string name = j == 0 ? camName(1) : camName(1, static_cast<char>('a' + (j - 1) % 26));
        auto* cam = static_cast<TZPlayCam*>(AddCam(std::make_unique<TZPlayCam>(
            "", name, URIs[j], 0, static_cast<std::uint8_t>(j & 0xFF), Protocol, this)));
        if (j == 0) main = cam;
        else main->AddSubStream(cam);
    }
    BoardType = TBoardType::btZPLAY;
}

TZPlayCam* TZPlayCamServer::readCamSection(TTreeReader& s) {
    // Section layout, as TZPlayCam::Save writes it: TCamStruct, IP camera record, record plan,
    // then SubStreamCount nested sections read by recursion.
    const TCamStruct cs = TCamStruct::fromBytes(s.readRecord<TCamStruct::kSize>());
    if (cs.CType != TCamType::ctZPLAY) {
        const std::string text =
            cutToAnsiLength("Incorrect cam at \"IP Device\" Server! " + cs.Name, kIncorrectCamTextMax);
        platform::MessageBox(text, "", platform::MB_ICONERROR);
        // After the message box, the throw ends the reading of this source.
        throw TreeReadError("a camera of another kind in an IP device section: " + cs.Name);
    }
    const TZPlayCamRecord r = TZPlayCamRecord::fromBytes(s.readRecord<TZPlayCamRecord::kSize>());
    auto* cam = static_cast<TZPlayCam*>(
        AddCam(std::make_unique<TZPlayCam>(cs.SLabel, cs.Name, r.uri, r.Channel, r.SubChannel, r.Protocol, this)));
    s.read(cam->RecPlan.bytes);
    cam->CType = cs.CType;
    RestoreCamSettings(*cam, cs);
    for (int i = 0; i < r.SubStreamCount; ++i) cam->AddSubStream(readCamSection(s));
    return cam;
}

void TZPlayCamServer::RestoreCamSettings(TZPlayCam& cam, const TCamStruct& cs) {
    RestoreStoredCamSettings(cam, cs, cellLocator);
}

void TZPlayCamServer::Save(TTreeWriter& stream) {
    // Archive pseudo-cameras are never written; sub-streams go inside their
    // main camera's section.
    auto topLevel = [](const TCam& c) {
        // A camera is written at top level only when it is a TZPlayCam with no MainChannel;
        // cameras of any other type are left out too.
        if (c.CType == TCamType::ctArchive) return false;
        const auto* z = dynamic_cast<const TZPlayCam*>(&c);
        return z && !z->MainChannel;
    };
    std::int32_t count = 0;
    for (const auto& c : CamList) count += topLevel(*c) ? 1 : 0;
    // The header carries the top-level count, which the tree constructor uses as CamCount.
    stream.write(serverHeaderOf(*this, count).toBytes());
    // The same fields the tree constructor reads back: host from FURL, port, user name and
    // password.
    TZPlayDeviceRecord d;
    d.host = FURL;
    d.port = port;
    d.userName = userName;
    d.passWord = passWord;
    stream.write(d.toBytes());
    for (const auto& c : CamList)
        if (topLevel(*c)) c->Save(stream);
}

// at() throws std::out_of_range when i is past the end of CamList.
TZPlayCam& TZPlayCamServer::cam(std::size_t i) { return static_cast<TZPlayCam&>(*CamList.at(i)); }

void registerZPlaySourceReader() {
    // The factory is handed the reader positioned after the section's tag byte.
    registerSourceReader(TBoardType::btZPLAY, [](TTreeReader& r) -> std::unique_ptr<TCamServer> {
        return std::make_unique<TZPlayCamServer>(r);
    });
}

TZPlayCamServer* AddIPDevice(TCamTree& tree, const std::string& Caption, const std::string& IPAddr,
                             bool subStreams, bool mainStreams, int ChannelsCount, std::uint32_t port,
                             std::uint8_t Protocol, const std::string& DeviceModel, const std::string& userName,
                             const std::string& passWord) {
    // A negative count is not refused here; the catalogue constructor then makes one channel.
    if (ChannelsCount == 0) return nullptr;
    // mainStreams goes to the Channel flag and subStreams to the SubChannel flag.
    auto server = std::make_unique<TZPlayCamServer>(Caption, tree.UniqueServerName(IPAddr), IPAddr, userName,
                                                    passWord, DeviceModel, Protocol, port, ChannelsCount,
                                                    mainStreams, subStreams, &tree);
    return static_cast<TZPlayCamServer*>(tree.AppendServer(std::move(server)));
}

std::string rtspHost(const std::string& uri) {
    constexpr std::string_view scheme = "rtsp://";
    if (uri.size() <= scheme.size()) return {};
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return {};
    std::string rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 host "[::1]:554" gives "::1"; with no closing ']' the result is empty.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return close == std::string::npos ? std::string() : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find(':'));
}

TZPlayCamServer* AddCustomRtspDevice(TCamTree& tree, const std::string& name, const std::string& rtspUri,
                                     std::uint8_t Protocol) {
    const auto first = name.find_first_not_of(" \t");
    const std::string host = rtspHost(rtspUri);
    // first is npos when the name is empty or only spaces and tabs.
    if (first == std::string::npos || host.empty()) return nullptr;
    // Trims both ends: "  Gate \t" becomes "Gate".
    const std::string trimmed = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    // The host becomes the source URL, with port 554, no credentials and the typed address as the
    // only URI template, so the source gets one camera, "01".
    auto server = std::make_unique<TZPlayCamServer>("", tree.UniqueServerName(trimmed), host, "", "", 554,
                                                    Protocol, std::vector<std::string>{rtspUri},
                                                    std::uint16_t{80}, &tree);
    return static_cast<TZPlayCamServer*>(tree.AppendServer(std::move(server)));
}

} // namespace k3
