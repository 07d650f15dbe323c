// The station ends while 16 cameras deliver pictures to add-ons: receivers
// that queue procedures on the user-interface thread, receivers that wait for
// it, receivers that remove themselves - in the station's order (delivery
// stopped, detectors switched off, tree gone, Destroy, unload). Built with
// AddressSanitizer (label "asan"), so that any use of a freed face, list or
// camera stops it; a waiting receiver that dead-locked the end would time out.
#include "AddonTestEnv.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/PictureCam.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/detection/Detector.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/QtTestApp.h"

namespace k3::addontest {
namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

class AddonShutdownTest : public AddonTestEnv {};

TEST_F(AddonShutdownTest, SixteenCamerasDeliverWhileTheStationEnds) {
    const fs::path busy = place(sample(), "a_busy", "receivers=8,exec=1,execfn=1");
    const fs::path self = place(sample(), "b_self", "receivers=2,selfremove=1");
    auto tree = std::make_unique<TCamTree>();
    auto detection = attachDetection(*tree);
    auto host = std::make_unique<addons::TAddonHost>(tree.get());
    ASSERT_TRUE(host->Load({home / "Addons"}).empty());
    detection->SetAddons(&host->list());

    auto server = std::make_unique<TCamServer>("Synth", "");
    for (int i = 0; i < 16; ++i)
        server->AddCam(std::make_unique<k3::testing::TPictureCam>("Cam" + std::to_string(i + 1), 176, 144, 10));
    TCamServer* s = tree->AppendServer(std::move(server));
    for (const auto& cam : s->CamList) {
        ASSERT_EQ(cam->DetList.size(), 3u);
        dynamic_cast<TDetector&>(*cam->DetList[1]).Plan.bytes.fill(1);
        dynamic_cast<TDetector&>(*cam->DetList[2]).Plan.bytes.fill(1);
    }
    detection->DetCheck().Round();   // every detector on, as the plan says

    using Count = long long (*)();
    const auto pictures = addonExport<Count>(busy, "k3sample_pictures");
    const auto runs = addonExport<Count>(busy, "k3sample_main_thread_runs");
    const auto bad = addonExport<Count>(busy, "k3sample_bad_pictures");
    const auto selfBad = addonExport<Count>(self, "k3sample_bad_pictures");
    ASSERT_TRUE(pictures && runs && bad && selfBad);
    // Pictures flow and the user-interface thread runs what the receivers ask.
    ASSERT_TRUE(processUntil([&] { return pictures() >= 16 * 8 * 10 && runs() >= 200; }, 60000));
    EXPECT_TRUE(called("b_self selfremove 1"));

    // The end, while the delivery threads are busy and some wait for this thread.
    host->StopDelivery();
    detection.reset();
    host->DetachTree();
    EXPECT_EQ(bad(), 0);
    EXPECT_EQ(selfBad(), 0);
    tree.reset();
    host->DestroyAll();
    host->UnloadAll();
    host.reset();
    EXPECT_TRUE(called("a_busy Destroy"));
    EXPECT_TRUE(called("b_self Destroy"));
    const auto log = calls();
    EXPECT_NE(log.back().find("Destroy"), std::string::npos) << log.back();
    EXPECT_EQ(::dlopen(busy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
} // namespace k3::addontest
