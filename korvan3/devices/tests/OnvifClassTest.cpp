// The ONVIF search's side in the station: stream addresses as sources keep
// them, the naming of the sources made from the helper's records, and a
// copy-data message handled whatever its size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>

#include "korvan3/core/CamTree.h"
#include "korvan3/devices/OnvifClass.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

// onvifStreamAddress lower-cases the scheme and host and keeps the path's case. It inserts %L:%P@
// into rtsp addresses that carry no user information. Existing user information is kept, the http
// address only gets lower-cased, and an empty input gives an empty output.
TEST(OnvifClassTest, StreamAddressKeepsThePathsCase) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"RTSP://CAM.Local:554/Streaming/Channels/101", "rtsp://%L:%P@cam.local:554/Streaming/Channels/101"},
        {"rtsp://10.0.0.5/live", "rtsp://%L:%P@10.0.0.5/live"},
        {"rtsp://Admin:PW@10.0.0.5/Live", "rtsp://Admin:PW@10.0.0.5/Live"},   // user information kept as is
        {"HTTP://Cam/Snap.JPG", "http://cam/Snap.JPG"},                       // only lower-cased
        {"rtsp://[FE80::1]:554/A", "rtsp://%L:%P@[fe80::1]:554/A"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(onvifStreamAddress(c.in), c.out) << c.in;
}

// validDeviceAddress accepts IPv4 addresses, host names with dots and hyphens, and IPv6 with
// colons. It refuses empty text, slashes, backslashes, spaces, line breaks, a leading dot and
// doubled dots.
TEST(OnvifClassTest, DeviceAddressesThatMayNameASource) {
    for (const char* ok : {"10.0.0.5", "cam-1.local", "fe80::1"}) EXPECT_TRUE(validDeviceAddress(ok)) << ok;
    for (const char* bad : {"", "../etc", "a/b", "a b", "x\ny", ".hidden", "a..b", "c:\\x"})
        EXPECT_FALSE(validDeviceAddress(bad)) << bad;
}

// Each test gets a fresh temporary home. camNames lists a source's camera names in order.
class OnvifSourcesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setProgramFolder(k3::testing::makeTempDir("k3home")); }
    std::vector<std::string> camNames(const TCamServer& s) {
        std::vector<std::string> names;
        for (const auto& c : s.CamList) names.push_back(c->Name);
        return names;
    }
};

TEST_F(OnvifSourcesTest, RecordsOfOneAddressBecomeOneSource) {
    TCamTree tree;
    const std::vector<TOnvifRecord> records = {
        {"127.0.0.1", 8080, "u1", "p1", "rtsp://127.0.0.1/Main"},
        {"127.0.0.1", 8080, "u1", "p1", "rtsp://127.0.0.1/Sub"},
        {"127.0.0.1", 8081, "admin", "pw", "rtsp://127.0.0.1/Third"},
        {"127.0.0.2", 80, "", "", "RTSP://127.0.0.2/live"},
        {"../x", 80, "", "", "rtsp://h/x"},
        {"127.0.0.1", 80, "", "", "rtsp://127.0.0.1/again"},
    };
    // The return value counts sources made, so the dropped record adds nothing.
    EXPECT_EQ(AddOnvifDevices(tree, records), 3);
    const auto& list = tree.ServerList();
    ASSERT_EQ(list.size(), 3u);
    auto& a = dynamic_cast<TZPlayCamServer&>(*list[0]);
    EXPECT_EQ(a.Name, "127.0.0.1");
    EXPECT_EQ(a.URL(), "127.0.0.1");
    EXPECT_EQ(a.userName, "admin") << "the credentials of the device's last record";
    EXPECT_EQ(a.port, 8081u);
    EXPECT_EQ(a.port_Onvif, 8081);
    // The first camera is 01, and the ones after it get letter suffixes.
    EXPECT_EQ(camNames(a), (std::vector<std::string>{"01", "01a", "01b"}));
    EXPECT_EQ(a.cam(0).uri, "rtsp://%L:%P@127.0.0.1/Main");
    EXPECT_EQ(a.cam(2).uri, "rtsp://%L:%P@127.0.0.1/Third");
    EXPECT_EQ(list[1]->Name, "127.0.0.2");
    EXPECT_EQ(camNames(*list[1]), std::vector<std::string>{"01"});
    EXPECT_EQ(list[2]->Name, "127.0.0.1(1)") << "an address met again gets a free name";
}

// Onvif_msg(count, bytes) yields at most count records and never more than fit whole in the bytes.
// Count 5 over a two-record block gives 2, count 1 gives 1, and the block cut by one byte gives
// only its one whole record. Count 0 with no bytes still reaches the callback with an empty list.
TEST_F(OnvifSourcesTest, ShortAndOversizedMessagesAreReadWithinTheirBytes) {
    std::vector<std::vector<TOnvifRecord>> got;
    TOnvifClass search([&](const std::vector<TOnvifRecord>& r) { got.push_back(r); });
    const TOnvifRecord r{"127.0.0.1", 80, "", "", "rtsp://127.0.0.1/a"};
    std::vector<std::uint8_t> two = onvifRecordBlock({r, r});
    search.Onvif_msg(5, two);                                    // count above the block
    search.Onvif_msg(1, two);                                    // count below it
    search.Onvif_msg(2, std::vector<std::uint8_t>(two.begin(), two.end() - 1));   // cut short
    search.Onvif_msg(0, {});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].size(), 2u);
    EXPECT_EQ(got[1].size(), 1u);
    EXPECT_EQ(got[2].size(), 1u);
    EXPECT_EQ(got[3].size(), 0u);
    // helperArguments builds the helper's command line as name/value pairs: colours as decimal
    // text, the parent's name, the callback window's title, then Accounts stdin.
    const auto args = search.helperArguments("English", 1, 2, "form");
    EXPECT_EQ(args, (std::vector<std::string>{"Lang", "English", "Back_Color", "1", "Font_Color", "2", "Parent",
                                              "form", "call_back_wnd", search.callbackTitle(), "Accounts", "stdin"}));
}

// The same limits apply through real copy-data messages to the window titled callbackTitle. The
// data value 1000 over two records gives 2, value 2 over the cut block gives 1, and value 3 with
// no data gives 0.
TEST_F(OnvifSourcesTest, MessagesThroughTheWindowAreReadWithinTheirBytes) {
    // The helper's way: copy-data to the window, the count in the data value.
    std::vector<std::size_t> got;
    TOnvifClass search([&](const std::vector<TOnvifRecord>& r) { got.push_back(r.size()); });
    const TOnvifRecord r{"127.0.0.1", 80, "", "", "rtsp://127.0.0.1/a"};
    const std::vector<std::uint8_t> two = onvifRecordBlock({r, r});
    const std::vector<std::uint8_t> cut(two.begin(), two.end() - 1);
    ASSERT_TRUE(platform::CopyDataToWindow(search.callbackTitle(), 1000, two.data(), two.size()));
    ASSERT_TRUE(platform::CopyDataToWindow(search.callbackTitle(), 2, cut.data(), cut.size()));
    ASSERT_TRUE(platform::CopyDataToWindow(search.callbackTitle(), 3, nullptr, 0));
    QElapsedTimer t;
    t.start();
    while (got.size() < 3 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Each message on its own connection: they may arrive in any order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::size_t>{0, 1, 2}));
}

} // namespace
} // namespace k3
