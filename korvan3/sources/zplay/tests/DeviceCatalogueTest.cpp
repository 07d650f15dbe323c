// The device catalogue: built-in rows, "DeviceList.dl", order and precedence.
#include <gtest/gtest.h>

#include "korvan3/sources/zplay/DeviceCatalogue.h"
#include "ZPlayTestEnv.h"

namespace k3 {
namespace {

using zplaytest::ZPlayTestEnv;

class DeviceCatalogueTest : public ZPlayTestEnv {};

const std::vector<std::string> kBuiltIn = {"Rezevora", "Dahua", "Dahua DVR", "HikVision", "HikVision DVR"};

TEST_F(DeviceCatalogueTest, ListsBuiltInRowsThenFileSectionsInOrder) {
    std::vector<std::string> list{"kept"};
    ListIPDevices(list);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), kBuiltIn.begin(), kBuiltIn.end());
    EXPECT_EQ(list, expected);

    writeDeviceList("[Zeta]\nStream=z\n[Alpha]\nMultiChannel=1\n[Dahua]\nStream=other\n");
    list.clear();
    ListIPDevices(list);
    expected.assign(kBuiltIn.begin(), kBuiltIn.end());
    expected.insert(expected.end(), {"Zeta", "Alpha", "Dahua"});
    EXPECT_EQ(list, expected);
}

TEST_F(DeviceCatalogueTest, BuiltInRowsWinAndFileIsReadOnEveryLookup) {
    writeDeviceList("[Dahua]\nMultiChannel=1\nStream=other\n[Cam8]\nMultiChannel=true\nStream=live\n");
    EXPECT_FALSE(IsMultiChannelDevice("Dahua"));
    EXPECT_EQ(FindIPDevice("Dahua").Stream, "cam/realmonitor?channel=1&subtype=0");
    EXPECT_TRUE(IsMultiChannelDevice("HikVision DVR"));
    EXPECT_TRUE(IsMultiChannelDevice("Cam8"));
    const TIPDevice cam8 = FindIPDevice("Cam8");
    EXPECT_EQ(cam8.Stream, "live");
    EXPECT_EQ(cam8.SubStream, kNoStream);   // key missing

    // Edited while running: the next lookup sees it.
    writeDeviceList("[Cam8]\nMultiChannel=0\nStream=live2\nSubStream=sub\n");
    EXPECT_FALSE(IsMultiChannelDevice("Cam8"));
    EXPECT_EQ(FindIPDevice("Cam8").SubStream, "sub");
}

TEST_F(DeviceCatalogueTest, UnknownKindHasNoStreams) {
    const TIPDevice d = FindIPDevice("Nothing");
    EXPECT_FALSE(d.MultiChannel);
    EXPECT_EQ(d.Stream, kNoStream);
    EXPECT_EQ(d.SubStream, kNoStream);
    EXPECT_FALSE(IsMultiChannelDevice("Nothing"));
}

TEST_F(DeviceCatalogueTest, DamagedFileGivesDefaults) {
    std::ofstream(home / "DeviceList.dl", std::ios::binary) << std::string("\0\xff[[\n=x\n[Ok]\nStream", 20);
    EXPECT_EQ(FindIPDevice("Nothing").Stream, kNoStream);
    std::vector<std::string> list;
    ListIPDevices(list);
    ASSERT_GE(list.size(), kBuiltIn.size());
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 5), kBuiltIn);
}

} // namespace
} // namespace k3
