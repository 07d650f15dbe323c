// The client library loaders where the library cannot be had: the source
// exists in ssError without cameras, not expanded, and the operator is told
// which library is missing. A process of its own: a loader that has mapped
// its library keeps it.
#include <gtest/gtest.h>

#include "korvan3/core/CamTree.h"
#include "korvan3/sources/boardcommon/testing/BoardTestEnv.h"
#include "korvan3/sources/netboard/DahuaNetBoardClient.h"
#include "korvan3/sources/netboard/HikNetBoardClient.h"

namespace k3 {
namespace {

class NetClientLibraryTest : public boardtest::BoardTestEnv {};

TEST_F(NetClientLibraryTest, AMissingLibraryLeavesTheSourceInErrorWithoutCameras) {
    auto& loader = netclient_api::TNetClientLoader::of(netclient_api::TNetVendor::Hik);
    loader.setLibraryName("libk3-no-such-hikclient.so");
    {
        THikNetBoardClient s("127.0.0.1", 5050, "user", "pass", &tree);
        EXPECT_EQ(s.State, TServerState::ssError);
        EXPECT_FALSE(s.Expanded);
        EXPECT_TRUE(s.CamList.empty());
        EXPECT_EQ(loader.LoadCount(), 1);   // counted also when loading failed
        const auto boxes = boxList();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Net Hik Client SDK ERROR|Wrong DLL hikclient.dll\r\n", 0), 0u) << boxes[0];
    }
    EXPECT_EQ(loader.LoadCount(), 0);
}

TEST_F(NetClientLibraryTest, AnUnknownBoardTypeAddsNothing) {
    TCamTree camTree;
    EXPECT_EQ(AddNetClient(camTree, "x", "127.0.0.1", 5050, "u", "p", TBoardType::btDS40xx), nullptr);
    EXPECT_TRUE(camTree.ServerList().empty());
    const auto boxes = boxList();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "|Uncknown Net Server type");
}

TEST_F(NetClientLibraryTest, ASixthDahuaSourceHasNoSlot) {
    // Nobody serves at this address: the sources stay empty, but take slots.
    std::vector<std::unique_ptr<TDahuaNetBoardClientServer>> sources;
    for (int i = 0; i < 6; ++i)
        sources.push_back(std::make_unique<TDahuaNetBoardClientServer>("127.0.0.1", 1, "u", "p", &tree));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sources[static_cast<std::size_t>(i)]->BoardNum, i);
    EXPECT_EQ(sources[5]->BoardNum, -1);
    EXPECT_EQ(sources[5]->SlotEntry(), nullptr);
    waitFor([&] { return boxList().size() >= 1; }, 500);
    // A freed slot serves the next source.
    sources[2].reset();
    TDahuaNetBoardClientServer next("127.0.0.1", 1, "u", "p", &tree);
    EXPECT_EQ(next.BoardNum, 2);
}

} // namespace
} // namespace k3
