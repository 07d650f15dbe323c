// The byte records of the add-on interface, byte by byte: the information
// record, the camera records of "GetTree" with no buffer and short buffers,
// and the answers of "GetCamInfo" (a size too small gives false, and nothing
// beyond the size an add-on gave is touched).
#include <array>
#include <cstddef>
#include <cstring>

#include "AddonTestEnv.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/addons/AddonRecords.h"
#include "korvan3/addons/HostServices.h"
#include "korvan3/addons/SimpleCamFace.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/QtTestApp.h"

namespace k3::addontest {
namespace {

using Bytes = std::vector<std::uint8_t>;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

// Builds a length-prefixed text field of capacity + 1 bytes: the length byte, the text, then
// zeros. For example, ("Motion", 20) gives 21 bytes: 6, the six letters and 14 zeros. Callers pass
// text no longer than capacity.
Bytes shortString(const std::string& text, std::size_t capacity) {
    Bytes b(capacity + 1, 0);
    b[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(b.data() + 1, text.data(), text.size());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AddonRecordsTest, InformationRecordIsByteExact) {
    // The layout is byte 0 device type, byte 1 panel flag, Name at 2 (a length byte plus 20
    // characters) and Description at 23 (a length byte plus 100 characters): 2 + 21 + 101 = 124.
    static_assert(sizeof(K3AddonInfo) == 124 && offsetof(K3AddonInfo, Name) == 2 &&
                  offsetof(K3AddonInfo, Description) == 23);
    std::array<std::uint8_t, 124> record;
    // Filling with 0xEE makes any byte the writer leaves alone differ from the zero padding that
    // is expected.
    record.fill(0xEE);
    addons::writeInfoRecord(record, {0, true, "Motion", "Zones"});
    const Bytes expected = concat({{0x00, 0x01}, shortString("Motion", 20), shortString("Zones", 100)});
    EXPECT_EQ(Bytes(record.begin(), record.end()), expected);

    // Reading the written record back must give the same four values.
    const addons::TAddonInfo back = addons::parseInfoRecord(record);
    EXPECT_EQ(back.DeviceType, 0);
    EXPECT_TRUE(back.ShowPanel);
    EXPECT_EQ(back.Name, "Motion");
    EXPECT_EQ(back.Description, "Zones");

    // An add-on's length byte past the field is read within the field only.
    record.fill('x');
    record[0] = 3;
    record[1] = 7;   // any nonzero byte shows the panel
    // A length of 250 is far past the 20-character Name field, so the parser must stop at the
    // field's end and take only its 20 'x's.
    record[2] = 250;
    record[23] = 250;
    const addons::TAddonInfo wild = addons::parseInfoRecord(record);
    EXPECT_EQ(wild.DeviceType, 3);
    EXPECT_TRUE(wild.ShowPanel);
    EXPECT_EQ(wild.Name, std::string(20, 'x'));
    EXPECT_EQ(wild.Description, std::string(100, 'x'));
}

// The tree holds four cameras: two on "Station" (the first a board camera), one on "Door" and one
// on "Yard". The host is made only after the servers are in the tree.
class ServiceRecordsTest : public AddonTestEnv {
protected:
    void SetUp() override {
        AddonTestEnv::SetUp();
        auto local = std::make_unique<k3::testing::TTestCamServer>("Station", 2, &tree);
        local->cam(0).CType = TCamType::ctHikBordCam;
        tree.AppendServer(std::move(local));
        // The second argument, 60 'S's, becomes the camera's source name, and port 8554 is 0x216A.
        // Both are checked below.
        tree.AppendServer(std::make_unique<TZPlayCamServer>("Door", std::string(60, 'S'), "127.0.0.1", "admin",
                                                            "secret", 8554, std::uint8_t{1},
                                                            std::vector<std::string>{"rtsp://127.0.0.1:9/a"},
                                                            std::uint16_t{80}, &tree));
        // Yard has an empty user and password, for the empty-password case.
        tree.AppendServer(std::make_unique<TZPlayCamServer>("Yard", "Yard", "127.0.0.1", "", "", 554,
                                                            std::uint8_t{1},
                                                            std::vector<std::string>{"rtsp://127.0.0.1:9/b"},
                                                            std::uint16_t{80}, &tree));
        host = std::make_unique<addons::TAddonHost>(&tree);
    }
    void TearDown() override {
        host.reset();
        AddonTestEnv::TearDown();
    }
    TCam& cam(std::size_t server, std::size_t i) { return *tree.ServerList()[server]->CamList[i]; }
    // The number the camera face gives a camera is the key that GetCamInfo takes.
    std::uint32_t number(TCam& c) { return addons::TSimpleCamFace::of(c)->number(); }

    TCamTree tree;
    std::unique_ptr<addons::TAddonHost> host;
};

TEST_F(ServiceRecordsTest, TreeRecordsWithNoBufferAndShortBuffers) {
    ASSERT_EQ(cam(1, 0).ServerName.size(), 60u);
    // No buffer: the number of cameras, nothing written.
    EXPECT_EQ(addons::GetTree(nullptr, 0), 4);
    EXPECT_EQ(addons::GetTree(nullptr, 1000), 4);

    // 200 bytes hold one record; bytes 62..199 stay as they were.
    Bytes buffer(400, 0xAA);
    // Each record takes 162 bytes, of which the source field (51) and the name field (11) fill the
    // first 62. A 200-byte buffer holds only one record.
    EXPECT_EQ(addons::GetTree(buffer.data(), 200), 4);
    const Bytes first = concat({shortString("Station", 50), shortString(cam(0, 0).Name, 10)});
    ASSERT_EQ(first.size(), 62u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 62), first);
    EXPECT_EQ(Bytes(buffer.begin() + 62, buffer.end()), Bytes(338, 0xAA));

    // 323 bytes: still one; 324: two.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    // 323 is one byte short of two records (2 × 162 = 324), so the second record's length byte at
    // 162 stays 0xAA.
    addons::GetTree(buffer.data(), 323);
    EXPECT_EQ(buffer[162], 0xAA);
    addons::GetTree(buffer.data(), 324);
    EXPECT_EQ(buffer[162], 7);   // "Station"

    // A long source name is cut to 50 characters.
    Bytes all(4 * 162, 0xAA);
    EXPECT_EQ(addons::GetTree(all.data(), static_cast<std::int32_t>(all.size())), 4);
    // Record 2 starts at byte 324 and belongs to Door's camera. Its 60-character source is stored
    // as 50 with length byte 50.
    EXPECT_EQ(Bytes(all.begin() + 2 * 162, all.begin() + 2 * 162 + 51), shortString(std::string(50, 'S'), 50));
}

// `type` picks the answer: 0 name, 1 source, 2 port, 3 user, 4 password. Other kinds give false.
struct CamInfoCase {
    const char* what;
    std::size_t server, cam;   // server 9: a number that is no camera
    std::int32_t type, size;
    bool answer;
    Bytes out;   // the first `size` bytes expected
};

TEST_F(ServiceRecordsTest, CamInfoWithShortBuffersTouchesNothingBeyondTheSize) {
    const std::string ipName = cam(1, 0).Name;
    const std::uint8_t n = static_cast<std::uint8_t>(ipName.size());
    // A field needs its length byte plus its text, so n bytes are one too few for the name. On
    // false, the first `size` bytes come back as zeros. Port 8554 = 0x216A is written low byte
    // first as 6A 21. A board camera has no port or user.
    const CamInfoCase cases[] = {
        {"name fits", 1, 0, 0, n + 1, true, shortString(ipName, n)},
        {"size = name length", 1, 0, 0, n, false, Bytes(n, 0)},
        {"source, larger buffer", 0, 0, 1, 12, true, concat({shortString("Station", 7), Bytes(4, 0)})},
        {"port of an IP camera", 1, 0, 2, 2, true, {0x6A, 0x21}},
        {"port, one byte", 1, 0, 2, 1, false, {0}},
        {"port of a board camera", 0, 0, 2, 4, false, Bytes(4, 0)},
        {"user of a board camera", 0, 0, 3, 10, false, Bytes(10, 0)},
        {"user", 1, 0, 3, 10, true, concat({shortString("admin", 5), Bytes(4, 0)})},
        {"password", 1, 0, 4, 7, true, shortString("secret", 6)},
        {"empty password", 2, 0, 4, 10, false, Bytes(10, 0)},
        {"unknown kind", 1, 0, 5, 6, false, Bytes(6, 0)},
        {"not a camera", 9, 0, 0, 8, false, Bytes(8, 0)},
    };
    for (const CamInfoCase& c : cases) {
        // The 0xCC bytes past `size` are checked afterwards, so any write beyond the given size
        // shows up.
        Bytes out(64, 0xCC);
        // 0x7FFFFFF0 is used as a number that no camera in this tree has.
        const std::uint32_t cam = c.server == 9 ? 0x7FFFFFF0u : number(this->cam(c.server, c.cam));
        EXPECT_EQ(addons::GetCamInfo(c.type, cam, out.data(), c.size) != 0, c.answer) << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.size), c.out) << c.what;
        EXPECT_EQ(Bytes(out.begin() + c.size, out.end()), Bytes(64 - c.size, 0xCC)) << c.what;
    }
    // No buffer, or none of its bytes: false, nothing written.
    EXPECT_EQ(addons::GetCamInfo(0, number(cam(1, 0)), nullptr, 10), 0);
    Bytes untouched(4, 0xCC);
    // A size of 0 leaves the buffer as it was.
    EXPECT_EQ(addons::GetCamInfo(0, number(cam(1, 0)), untouched.data(), 0), 0);
    EXPECT_EQ(untouched, Bytes(4, 0xCC));
}

} // namespace
} // namespace k3::addontest
