// TZPlayCamServer: the three constructions, sub-stream links and the tree-file
// section, byte for byte.
#include <gtest/gtest.h>

#include <cctype>

#include "common/LittleEndian.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "korvan3/sources/zplay/ZPlayRecords.h"
#include "ZPlayTestEnv.h"

namespace k3 {
namespace {

using zplaytest::ZPlayTestEnv;

// Nothing listens there: the connections keep trying, which is all these
// tests need of them.
constexpr std::uint32_t kDeadPort = 9;

class ZPlayCamServerTest : public ZPlayTestEnv {
protected:
    static std::vector<std::string> names(TCamServer& s) {
        std::vector<std::string> out;
        for (const auto& c : s.CamList) out.push_back(c->Name);
        return out;
    }
};

TEST_F(ZPlayCamServerTest, CatalogueDeviceWithChannelsAndBothStreams) {
    TZPlayCamServer s("Hall", "127.0.0.1", "127.0.0.1", "admin", "secret", "HikVision DVR", 1, kDeadPort, 4,
                      true, true, &tree);
    EXPECT_EQ(s.BoardType, TBoardType::btZPLAY);
    EXPECT_EQ(s.SLabel(), "Hall");
    EXPECT_EQ(s.port_Onvif, 80);
    EXPECT_EQ(names(s), (std::vector<std::string>{"01", "01a", "02", "02a", "03", "03a", "04", "04a"}));
    TZPlayCam& c02a = s.cam(3);
    EXPECT_EQ(c02a.uri, "rtsp://%L:%P@%h:%p/h264/ch%1C/sub/av_stream");
    EXPECT_EQ(c02a.MaskedURI(), "rtsp://admin:***@127.0.0.1:9/h264/ch2/sub/av_stream");
    EXPECT_EQ(c02a.Channel, 1);
    EXPECT_EQ(c02a.SubChannel, 1);
    EXPECT_TRUE(c02a.SubStream);
    EXPECT_EQ(c02a.MainChannel, &s.cam(2));
    EXPECT_EQ(s.cam(2).SubStreams, std::vector<TZPlayCam*>{&c02a});
    EXPECT_FALSE(s.cam(2).SubStream);
    EXPECT_EQ(s.cam(2).CType, TCamType::ctZPLAY);
    EXPECT_EQ(s.cam(2).DetLabel, "_IP_127.0.0.1\xC2\xA4" "02");
    EXPECT_EQ(s.cam(2).Protocol, 1);
    EXPECT_NE(s.cam(2).ConnectionHandle(), -1);
}

struct ChannelCase {
    const char* device;
    int channels;
    bool main, sub;
    std::vector<std::string> names;
};

class ZPlayCatalogueTable : public ZPlayCamServerTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ZPlayCatalogueTable, CreatesTheCameras) {
    writeDeviceList("[SubOnly]\nMultiChannel=1\nSubStream=live/%0S\n");
    const ChannelCase& c = GetParam();
    TZPlayCamServer s("", "127.0.0.1", "127.0.0.1", "", "", c.device, 0, kDeadPort, c.channels, c.main, c.sub);
    EXPECT_EQ(names(s), c.names);
    for (std::size_t i = 0; i < s.CamList.size(); ++i) {
        if (s.cam(i).SubStream) {
            EXPECT_EQ(s.cam(i).MainChannel == nullptr, !c.main || std::string(c.device) == "SubOnly");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZPlayCatalogueTable,
    ::testing::Values(ChannelCase{"Dahua", 4, true, true, {"01", "01a"}},         // not multi-channel
                      ChannelCase{"Dahua DVR", 0, true, false, {"01"}},           // no count: one channel
                      ChannelCase{"Dahua DVR", 2, false, true, {"01a", "02a"}},
                      ChannelCase{"SubOnly", 2, true, true, {"01a", "02a"}},      // "NO_STREAM" main
                      ChannelCase{"Unknown", 3, true, true, {}}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char* p = info.param.device; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(ZPlayCamServerTest, GeneralFormAndDestructionUnlinks) {
    TZPlayCamServer s("", "cam", "127.0.0.1", "", "", kDeadPort, 2, {"a", "b", "c"}, 8080);
    EXPECT_EQ(names(s), (std::vector<std::string>{"01", "01a", "01b"}));
    EXPECT_EQ(s.port_Onvif, 8080);
    EXPECT_EQ(s.cam(2).SubChannel, 2);
    EXPECT_EQ(s.cam(0).SubStreams.size(), 2u);
    s.RemoveCam(1);   // a sub-stream leaves its main camera's list
    EXPECT_EQ(s.cam(0).SubStreams, std::vector<TZPlayCam*>{&s.cam(1)});
    s.RemoveCam(0);   // the main camera: its sub-streams lose their link
    EXPECT_EQ(s.cam(0).MainChannel, nullptr);

    TZPlayCamServer none("", "x", "127.0.0.1", "", "", kDeadPort, 1, {}, 80);
    EXPECT_TRUE(none.CamList.empty());
}

TEST_F(ZPlayCamServerTest, The256thSubStreamIsRefusedSoTheTreeFileStaysReadable) {
    // The tree file counts a camera's sub-streams in one byte.
    std::vector<std::string> uris(257, "x");
    TZPlayCamServer s("", "many", "127.0.0.1", "", "", kDeadPort, 1, uris, 80);
    ASSERT_EQ(s.CamList.size(), 256u);
    EXPECT_EQ(s.cam(0).SubStreams.size(), 255u);
    auto extra = std::make_unique<TZPlayCam>("", "01x", "x", 0, 1, 1, &s);
    EXPECT_FALSE(s.cam(0).AddSubStream(extra.get()));
    EXPECT_EQ(extra->MainChannel, nullptr);
    extra.reset();

    TTreeWriter w;
    s.Save(w);
    TTreeReader r(w.bytes());
    TZPlayCamServer back(r);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(back.CamList.size(), 256u);
    EXPECT_EQ(back.cam(0).SubStreams.size(), 255u);
}

// The State byte follows what the player reports meanwhile; everything else
// must come back exactly.
std::vector<std::uint8_t> withoutStates(std::vector<std::uint8_t> bytes, const std::vector<std::size_t>& sections) {
    for (std::size_t at : sections) bytes[at + camstruct::State] = 0;
    return bytes;
}

TEST_F(ZPlayCamServerTest, TreeSectionRoundTripWithNestedSubStreams) {
    TZPlayCamServer s("Gate", "10.1.2.3", "127.0.0.1", "op", "pw", kDeadPort, 1, {"a/%0S", "b/%0S"}, 80, &tree);
    // 01b nested under 01a, itself under 01.
    auto* nested = static_cast<TZPlayCam*>(s.AddCam(std::make_unique<TZPlayCam>("Back", "01b", "c/%1C", 3, 2, 2, &s)));
    s.cam(1).AddSubStream(nested);
    s.cam(1).RecPlan.bytes[7] = 0x5A;
    s.cam(0).SetFileLim(6 << 20);
    s.cam(0).bufferingTime = 3;

    TTreeWriter w;
    s.Save(w);
    const std::vector<std::uint8_t> bytes = w.bytes();
    constexpr std::size_t kSection = TCamStruct::kSize + TZPlayCamRecord::kSize + 336;
    ASSERT_EQ(bytes.size(), TServerHeader::kSize + TZPlayDeviceRecord::kSize + 3 * kSection);

    // Header: one top-level section.
    EXPECT_EQ(bytes[serverheader::BoardType], 9);
    EXPECT_EQ(loadLE<std::int32_t>(&bytes[serverheader::CamCount]), 1);
    // Device record.
    const std::uint8_t* dev = &bytes[TServerHeader::kSize];
    EXPECT_EQ(dev[0], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dev + 1), 9), "127.0.0.1");
    EXPECT_EQ(loadLE<std::uint32_t>(dev + 31), kDeadPort);
    EXPECT_EQ(dev[35], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dev + 36), 2), "op");
    EXPECT_EQ(dev[66], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dev + 67), 2), "pw");
    // Sections in depth-first order: 01, 01a, 01b.
    const std::size_t first = TServerHeader::kSize + TZPlayDeviceRecord::kSize;
    const std::vector<std::size_t> sections{first, first + kSection, first + 2 * kSection};
    const char* expectNames[] = {"01", "01a", "01b"};
    const std::uint8_t expectCounts[] = {1, 1, 0};
    const std::uint8_t expectProtocols[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* cs = &bytes[sections[i]];
        EXPECT_EQ(cs[camstruct::CType], static_cast<std::uint8_t>(TCamType::ctZPLAY));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cs + camstruct::Name + 1), cs[camstruct::Name]),
                  expectNames[i]);
        const std::uint8_t* ip = cs + TCamStruct::kSize;
        EXPECT_EQ(ip[zplaycam::SubStreamCount], expectCounts[i]) << i;
        EXPECT_EQ(ip[zplaycam::Protocol], expectProtocols[i]) << i;
    }
    const std::uint8_t* ip3 = &bytes[sections[2] + TCamStruct::kSize];
    EXPECT_EQ(ip3[zplaycam::Channel], 3);
    EXPECT_EQ(ip3[zplaycam::SubChannel], 2);
    EXPECT_EQ(ip3[zplaycam::uri], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ip3 + 3), 5), "c/%1C");
    EXPECT_EQ(bytes[sections[1] + TCamStruct::kSize + TZPlayCamRecord::kSize + 7], 0x5A);

    TTreeReader r(bytes);
    TZPlayCamServer back(r);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(back.Name, "10.1.2.3");
    EXPECT_EQ(back.SLabel(), "Gate");
    EXPECT_EQ(back.URL(), "127.0.0.1");
    EXPECT_EQ(back.userName, "op");
    EXPECT_EQ(back.passWord, "pw");
    EXPECT_EQ(back.port, kDeadPort);
    ASSERT_EQ(names(back), (std::vector<std::string>{"01", "01a", "01b"}));
    EXPECT_EQ(back.cam(1).MainChannel, &back.cam(0));
    EXPECT_EQ(back.cam(2).MainChannel, &back.cam(1));
    EXPECT_EQ(back.cam(2).Caption, "Back");
    EXPECT_EQ(back.cam(2).uri, "c/%1C");
    EXPECT_EQ(back.cam(2).Protocol, 2);
    EXPECT_EQ(back.cam(0).FileLim(), 6 << 20);
    EXPECT_EQ(back.cam(0).bufferingTime, 3);

    TTreeWriter again;
    back.Save(again);
    EXPECT_EQ(withoutStates(again.bytes(), sections), withoutStates(bytes, sections));
}

TEST_F(ZPlayCamServerTest, ForeignCameraInSectionFailsTheReading) {
    TTreeWriter w;
    TServerHeader h;
    h.Name = "dev";
    h.BoardType = 9;
    h.CamCount = 1;
    w.write(h.toBytes());
    w.write(TZPlayDeviceRecord{"127.0.0.1", kDeadPort, "", ""}.toBytes());
    TCamStruct cs;
    cs.Name = "ABCDEFGHIJKLMNOPQRST";
    cs.CType = TCamType::ctRunTime;
    w.write(cs.toBytes());
    TTreeReader r(w.bytes());
    EXPECT_THROW(TZPlayCamServer{r}, TreeReadError);
    const auto b = boxList();
    ASSERT_FALSE(b.empty());
    const std::string text = "Incorrect cam at \"IP Device\" Server! ABCDEFGHIJKLMNOPQRST";
    EXPECT_EQ(b.back(), "|" + text.substr(0, 57));
}

TEST_F(ZPlayCamServerTest, CameraTreeSavesAndLoadsIPDevices) {
    registerZPlaySourceReader();
    const auto file = home / "tree.o";
    {
        TCamTree t;
        EXPECT_EQ(AddIPDevice(t, "Yard", "127.0.0.1", true, true, 0, kDeadPort, 1, "Dahua", "", ""), nullptr);
        ASSERT_NE(AddIPDevice(t, "Yard", "127.0.0.1", true, true, 1, kDeadPort, 1, "Dahua", "u", "p"), nullptr);
        ASSERT_NE(AddIPDevice(t, "Yard2", "127.0.0.1", false, true, 1, kDeadPort, 1, "HikVision", "", ""), nullptr);
        EXPECT_EQ(t.ServerList()[1]->Name, "127.0.0.1(1)");
        ASSERT_TRUE(t.Save(file));
    }
    TCamTree t;
    ASSERT_TRUE(t.Load(file));
    ASSERT_EQ(t.ServerList().size(), 2u);
    auto& s = static_cast<TZPlayCamServer&>(*t.ServerList()[0]);
    EXPECT_EQ(names(s), (std::vector<std::string>{"01", "01a"}));
    EXPECT_EQ(s.cam(1).MainChannel, &s.cam(0));
    EXPECT_EQ(s.userName, "u");
    EXPECT_EQ(t.ServerList()[1]->Name, "127.0.0.1(1)");
    unregisterSourceReader(TBoardType::btZPLAY);
}

} // namespace
} // namespace k3
