// Loading add-on libraries: the loader's table of cases with the sample
// add-on built by the project (good, missing export, Init false, player kind,
// no GetInfoEx, GetInfoEx values, bad icon, a text file named ".k3a"), the
// camera-kind mask through the detector plan, and the add-ons in the real
// main window: the error box, panels in reverse order, Show into the panel's
// native window, icons and names in the detector lists, Activate and
// Deactivate through the detector plan, and the end in order.
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "AddonTestEnv.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/detection/Detector.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/QtTestApp.h"

namespace k3::addontest {
namespace {

using addons::TAddonHost;
using addons::TAddonLibrary;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

class AddonLoaderTest : public AddonTestEnv {};

TEST_F(AddonLoaderTest, TableOfLibrariesGoodAndBad) {
    place(sample(), "a_good");
    place(sampleWithout("setlang"), "b_noexport");
    place(sample(), "c_initfalse", "init=0");
    place(sample(), "d_player", "kind=3");
    place(sampleWithout("infoex"), "e_noinfoex");
    place(sample(), "f_infoex", "settings=0,needimg=0,auto=1,camtype=8192");
    std::ofstream(home / "Addons" / "g_text.k3a") << "not a library\n";
    place(sample(), "h_badicon", "icon=bad");
    fs::create_directories(home / "Addons" / "i_folder.k3a");   // a folder is no add-on

    TAddonHost host(nullptr);
    const std::vector<std::string> errors = host.Load({home / "Addons"});

    // The faulty ones are skipped with their reasons; the others load in name order.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "b_noexport.k3a: INCORRECT ADDON! Can`t find procedure SetLang");
    EXPECT_EQ(errors[1].rfind("g_text.k3a: ", 0), 0u) << errors[1];
    std::vector<std::string> names;
    for (std::size_t i = 0; i < host.size(); ++i) names.push_back(host.at(i)->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a_good", "d_player", "e_noinfoex", "f_infoex", "h_badicon"}));

    // Every required export is looked up before Init: a library that lacks
    // one is never initialised. One that declines is freed after its Destroy.
    EXPECT_TRUE(called("b_noexport GetInfo"));
    EXPECT_FALSE(called("b_noexport Init"));
    EXPECT_TRUE(called("c_initfalse Init"));
    EXPECT_TRUE(called("c_initfalse Destroy"));
    EXPECT_FALSE(called("a_good Destroy"));

    // What Init saw: every service by its name, none for another name; Who is 0.
    EXPECT_TRUE(called("a_good Init GetTree=1 Who=1 ExternalCamAction=1 ExecuteInMainThread=1 "
                       "ExecuteInMainThread_function=1 GetCamInfo=1 NoSuchService=0 Who=0 cameras=0 answer=1"));

    // The information record and the GetInfoEx sizes 1, 1, 1, 8.
    const TAddonLibrary* good = host.at(0);
    EXPECT_EQ(good->DeviceType, TDeviceType::dtCam);
    EXPECT_TRUE(good->ShowPanel);
    EXPECT_EQ(good->Description, "Sample add-on a_good");
    EXPECT_TRUE(called("a_good GetInfo 124"));
    for (const char* q : {"a_good GetInfoEx 0 0 1", "a_good GetInfoEx 1 0 1", "a_good GetInfoEx 2 0 1",
                          "a_good GetInfoEx 3 0 8"})
        EXPECT_TRUE(called(q)) << q;
    // No GetInfoEx: the defaults (offered in the settings, wants pictures).
    const TAddonLibrary* noInfoEx = host.at(2);
    EXPECT_TRUE(noInfoEx->ShowInSettings);
    EXPECT_TRUE(noInfoEx->NeedImgStream);
    EXPECT_FALSE(noInfoEx->AutoActivate);
    EXPECT_EQ(noInfoEx->CamType, -1);
    const TAddonLibrary* infoEx = host.at(3);
    EXPECT_FALSE(infoEx->ShowInSettings);
    EXPECT_FALSE(infoEx->NeedImgStream);
    EXPECT_TRUE(infoEx->AutoActivate);
    EXPECT_EQ(infoEx->CamType, 8192);

    // The icon is copied (B, G, R, A = 20 C0 40 FF); a bad record gives a blank one.
    ASSERT_EQ(good->ico.size(), QSize(16, 16));
    EXPECT_EQ(good->ico.pixel(3, 3), qRgba(0x40, 0xC0, 0x20, 0xFF));
    EXPECT_EQ(qAlpha(host.at(4)->ico.pixel(3, 3)), 0);

    // The archive player's kinds are dropped at start-up (and freed).
    host.DropPlayerAddons();
    ASSERT_EQ(host.size(), 4u);
    EXPECT_TRUE(called("d_player Destroy"));
    for (std::size_t i = 0; i < host.size(); ++i) EXPECT_NE(host.at(i)->Name, "d_player");
}

TEST_F(AddonLoaderTest, AMaskWithoutTheBoardBitNeverActivatesOnBoardCameras) {
    // Every kind but 2 (Hikvision board channels).
    place(sample(), "mask", "camtype=-5");
    TCamTree tree;
    auto detection = attachDetection(tree);
    TAddonHost host(&tree);
    ASSERT_TRUE(host.Load({home / "Addons"}).empty());
    detection->SetAddons(&host.list());
    auto server = std::make_unique<k3::testing::TTestCamServer>("Srv", 2, &tree);
    server->cam(0).CType = TCamType::ctHikBordCam;
    server->cam(1).CType = TCamType::ctZPLAY;
    tree.AppendServer(std::move(server));
    TCam& board = *tree.ServerList()[0]->CamList[0];
    TCam& ip = *tree.ServerList()[0]->CamList[1];
    ASSERT_EQ(board.DetList.size(), 2u);
    for (TCam* cam : {&board, &ip}) dynamic_cast<TDetector&>(*cam->DetList[1]).Plan.bytes.fill(1);
    // Another add-on takes the board's pictures through a receiver of its own:
    // the refused detector's rounds must not switch them off.
    board.EnsureSimpleCam().AddReceiver([](auto...) {});
    ASSERT_TRUE(board.ImgStream());

    for (int round = 0; round < 3; ++round) detection->DetCheck().Round();
    EXPECT_TRUE(called("mask Activate 1 Cam2"));
    EXPECT_FALSE(called("mask Activate 1 Cam1"));
    EXPECT_TRUE(called("mask Deactivate Cam1"));   // asked every round instead
    EXPECT_FALSE(dynamic_cast<TDetector&>(*board.DetList[1]).Enabled());
    EXPECT_TRUE(board.ImgStream());
    EXPECT_TRUE(dynamic_cast<TDetector&>(*ip.DetList[1]).Enabled());
    // The detector is on: its receiver switched the camera's pictures on.
    EXPECT_TRUE(ip.ImgStream());
    detection.reset();   // every detector off
    EXPECT_TRUE(called("mask Deactivate Cam2"));
    EXPECT_FALSE(ip.ImgStream());
}

// --- in the main window ------------------------------------------------------

class AddonMainWindowTest : public AddonLoaderTest {};

TEST_F(AddonMainWindowTest, PanelsIconsPlanAndTheEndInOrder) {
    place(sample(), "p1");
    place(sample(), "p2");
    place(sample(), "p3", "panel=0");
    place(sample(), "p4", "kind=4");
    std::ofstream(home / "Addons" / "zz_text.k3a") << "text\n";
    {
        TCamTree tree;
        AddCustomRtspDevice(tree, "Gate", "rtsp://127.0.0.1:9/gate");
        ASSERT_TRUE(tree.Save());
    }
    TForm1::Options options;
    options.showSplash = false;
    options.addonFolders = std::vector<fs::path>{home / "Addons"};
    TForm1 form(options);
    form.resize(1280, 800);
    form.show();

    // The faulty library: its box and log line; the others loaded.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error : LoadAddons | zz_text.k3a: ", 0), 0u) << boxes[0];
    EXPECT_NE(logText().find("LoadAddons | zz_text.k3a: "), std::string::npos);
    ASSERT_EQ(form.addonHost()->size(), 3u);   // the player kind is gone

    // Panels in reverse add-on order, after the trees; p3 asked for none.
    ASSERT_EQ(form.AddonPanels.size(), 2u);
    EXPECT_EQ(form.AddonPanels[0]->caption(), "p2");
    EXPECT_EQ(form.AddonPanels[1]->caption(), "p1");
    const auto& group = form.panelGroup()->panels();
    ASSERT_EQ(group.size(), 4u);
    EXPECT_EQ(group[2], form.AddonPanels[0]);

    // Names and icons in the detector lists; the language at start-up.
    EXPECT_EQ(form.detection()->DetNameList, (std::vector<std::string>{"MDH", "p1", "p2", "p3"}));
    ASSERT_EQ(form.ms->DetIcoList.size(), 4u);
    EXPECT_EQ(form.ms->DetIcoList[1].toImage().pixel(5, 5), qRgba(0x40, 0xC0, 0x20, 0xFF));
    EXPECT_TRUE(called("p1 SetLang " + std::to_string(static_cast<int>(form.K3S.Lang))));
    EXPECT_FALSE(called("p4 SetLang"));
    // A language switch tells each of them the new one.
    const TLang started = form.K3S.Lang;
    form.ReloadLang(TLang::lRUS);
    for (const char* addon : {"p1", "p2", "p3"})
        EXPECT_TRUE(called(std::string(addon) + " SetLang " + std::to_string(static_cast<int>(TLang::lRUS)))) << addon;
    form.ReloadLang(started);

    // Expanding p1's panel (a click on its caption) shows p1 in the panel's
    // native window, where the add-on builds its own widgets.
    TCategoryPanel* p1 = form.AddonPanels[1];
    QTest::mouseClick(p1, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(p1->expanded());
    EXPECT_FALSE(form.AddonPanels[0]->expanded());
    ASSERT_TRUE(called("p1 Show"));
    EXPECT_TRUE(called("p1 SetColor"));
    EXPECT_FALSE(called("p2 Show"));
    QWidget* window = p1->content();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->testAttribute(Qt::WA_NativeWindow));
    const auto shown = addonExport<K3WND (*)()>(home / "Addons" / "p1.k3a", "k3sample_shown");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown(), static_cast<K3WND>(window->winId()));
    EXPECT_NE(window->findChild<QLabel*>("k3sample panel"), nullptr);

    // Each camera carries one detector per camera add-on; the plan switches
    // p1's detector on and off (the checker's thread runs).
    ASSERT_EQ(form.camTree()->ServerList().size(), 1u);
    TCam* cam = form.camTree()->ServerList()[0]->CamList[0].get();
    ASSERT_EQ(cam->DetList.size(), 4u);
    auto& p1det = dynamic_cast<TDetector&>(*cam->DetList[1]);
    p1det.Plan.bytes.fill(1);
    EXPECT_TRUE(processUntil([&] { return called("p1 Activate 1 " + cam->Name); }));
    EXPECT_TRUE(processUntil([&] { return p1det.Enabled(); }));
    p1det.Plan.bytes.fill(0);
    EXPECT_TRUE(processUntil([&] { return called("p1 Deactivate " + cam->Name); }));
    EXPECT_TRUE(processUntil([&] { return !p1det.Enabled(); }));
    p1det.Plan.bytes.fill(1);
    EXPECT_TRUE(processUntil([&] { return p1det.Enabled(); }));

    // The end: detectors off before Destroy, Destroy of every add-on, and
    // nothing of an add-on runs after the libraries are unloaded.
    ASSERT_TRUE(form.FormClose());
    const std::vector<std::string> log = calls();
    auto at = [&](const std::string& line) {
        for (std::size_t i = log.size(); i-- > 0;)
            if (log[i].rfind(line, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    EXPECT_GE(at("p1 Deactivate"), 0);
    EXPECT_LT(at("p1 Deactivate"), at("p1 Destroy"));
    EXPECT_GE(at("p2 Destroy"), 0);
    EXPECT_GE(at("p3 Destroy"), 0);
    EXPECT_EQ(log.back().find("Destroy"), log.back().size() - 7) << log.back();
    EXPECT_EQ(form.addonHost(), nullptr);
    EXPECT_TRUE(form.AddonPanels.empty());
    EXPECT_EQ(::dlopen((home / "Addons" / "p1.k3a").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
} // namespace k3::addontest
