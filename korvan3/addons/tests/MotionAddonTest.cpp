// The motion add-on on real cameras: two IP cameras of the RTSP test server
// in the real main window, one with a moving picture and one with a still
// picture (whose clocks are left out by the zone mask set in the add-on's
// panel); the operator switches the add-on's detector on from the camera
// tree's menu. The moving camera raises alarms, and the detection code runs
// their reactions (alarm recording, mark); the still one raises none. A
// second test feeds synthetic pictures so that both of the library's
// detectors see both kinds of picture.
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <atomic>

#include "AddonTestEnv.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/addons/SimpleCamFace.h"
#include "korvan3/archive/Mark.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/PictureCam.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/detection/Detector.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/qt/QtPlatform.h"
#include "rtspserver/RtspTestServer.h"
#include "testsupport/QtTestApp.h"

namespace k3::addontest {
namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using CountsFn = K3BOOL (*)(K3SimpleCam*, int64_t*, int64_t*);

// The system clock, moved forward on demand (the mark reaction waits 10 s
// after a detector is switched on).
class ForwardClock final : public ICamClock {
public:
    std::uint32_t tickMs() override { return systemCamClock().tickMs() + static_cast<std::uint32_t>(aheadMs.load()); }
    TDateTime now() override { return systemCamClock().now() + aheadMs.load() / kMsPerDay; }
    void sleepMs(std::uint32_t ms) override { systemCamClock().sleepMs(ms); }
    std::atomic<int> aheadMs{0};
};

class MotionAddonTest : public AddonTestEnv {
protected:
    // The mask editor: a press and a drag along one row switch its cells.
    static void switchRow(QWidget* editor, int row, int cols, const std::function<QRect(int, int)>& cell) {
        QTest::mousePress(editor, Qt::LeftButton, {}, cell(0, row).center());
        for (int col = 1; col < cols; ++col) {
            QMouseEvent move(QEvent::MouseMove, cell(col, row).center(), editor->mapToGlobal(cell(col, row).center()),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(editor, &move);
        }
        QTest::mouseRelease(editor, Qt::LeftButton, {}, cell(cols - 1, row).center());
    }
    // The item at the end of a path of submenus; null when there is none.
    static QAction* menuItem(QMenu* menu, std::initializer_list<const char*> path) {
        QAction* found = nullptr;
        for (const char* text : path) {
            if (!menu) return nullptr;
            found = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == text) found = a;
            if (!found) return nullptr;
            menu = found->menu();
        }
        return found;
    }
    static std::int64_t counts(CountsFn fn, TCam& cam, std::int64_t* alarms = nullptr) {
        std::int64_t analysed = -1, a = -1;
        if (!fn(addons::TSimpleCamFace::of(cam)->c(), &analysed, &a)) return -1;
        if (alarms) *alarms = a;
        return analysed;
    }
};

TEST_F(MotionAddonTest, MovingPictureRaisesAlarmsWithReactionsStillPictureNone) {
    testing::RtspTestServerOptions serverOptions;
    serverOptions.mounts = {{"/moving", 352, 288, 10, false}, {"/still", 352, 288, 10, true}};
    testing::RtspTestServer server(serverOptions);
    ASSERT_TRUE(server.start()) << server.error();
    {
        TK3MainSettingsStruct k3s;
        k3s.applyDefaults();
        k3s.MinFreeSize = 16;
        k3s.DiskLetters = "C";
        ASSERT_TRUE(MainSettingsFile::Save(k3s));
        TCamTree tree;
        ASSERT_NE(AddCustomRtspDevice(tree, "Moving", server.url("/moving")), nullptr);
        ASSERT_NE(AddCustomRtspDevice(tree, "Still", server.url("/still")), nullptr);
        ASSERT_TRUE(tree.Save());
    }
    TForm1::Options options;
    options.showSplash = false;
    options.addonFolders = std::vector<fs::path>{home / "Addons", fs::path(K3_SHIPPED_ADDONS)};
    TForm1 form(options);
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(form.addonHost()->size(), 1u);
    ASSERT_EQ(form.addonHost()->at(0)->Name, "Motion");
    ASSERT_EQ(form.camTree()->ServerList().size(), 2u);
    TCam& moving = *form.camTree()->ServerList()[0]->CamList[0];
    TCam& still = *form.camTree()->ServerList()[1]->CamList[0];

    // The operator opens the add-on's panel, picks the still camera and
    // switches off the top and bottom rows of its zone mask, where the
    // picture's clocks run.
    ASSERT_EQ(form.AddonPanels.size(), 1u);
    TCategoryPanel* panel = form.AddonPanels[0];
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(30, 10));
    QWidget* motionPanel = panel->content()->findChild<QWidget*>("k3motion panel");
    ASSERT_NE(motionPanel, nullptr);
    motionPanel->resize(300, 400);
    auto* cameras = motionPanel->findChild<QComboBox*>();
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->count(), 2);
    const int stillIndex = cameras->findText(QString::fromStdString("Still / " + still.Name));
    ASSERT_GE(stillIndex, 0) << cameras->itemText(0).toStdString();
    cameras->setCurrentIndex(stillIndex);
    QWidget* editor = nullptr;
    for (QWidget* w : motionPanel->findChildren<QWidget*>())
        if (std::string(w->metaObject()->className()) == "k3::motion::TMaskEditor") editor = w;
    ASSERT_NE(editor, nullptr);
    editor->resize(264, 216);   // the picture fills it: cells of 16.5 x 18 pixels
    auto cellRect = [](int col, int row) { return QRect(col * 264 / 16, row * 216 / 12, 16, 18); };
    for (int row : {0, 1, 10, 11}) switchRow(editor, row, 16, cellRect);
    const fs::path settings = home / "Addons" / "Motion" / ("Still_" + still.Name + ".ini");
    ASSERT_TRUE(processUntil([&] { return fs::exists(settings); }));
    std::ifstream f(settings);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find("Mask=00000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000"), std::string::npos) << text;

    // The operator switches the add-on's detector on for both cameras, with
    // the record and mark reactions, from the camera tree's menu (rows:
    // source Moving, its camera, source Still, its camera).
    ForwardClock clock;
    QTest::mouseClick(form.CamTreePanel, Qt::LeftButton, {}, QPoint(30, 10));   // back to the tree
    ASSERT_TRUE(form.CamTreePanel->expanded());
    form.camTree()->Draw();
    for (auto [cam, row] : {std::pair{&moving, 1}, std::pair{&still, 3}}) {
        cam->SetClock(&clock);
        ASSERT_EQ(cam->DetList.size(), 2u);
        for (const char* item : {"On all week", "Record on alarm", "Mark on alarm"}) {
            QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, row * TCamTreeView::kRowHeight + 10));
            ASSERT_EQ(form.camTree()->selectedCam(), cam);
            QMenu* menu = nullptr;
            ASSERT_TRUE(processUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
            QAction* action = menuItem(menu, {"Detectors", "Motion", item});
            ASSERT_NE(action, nullptr) << item;
            EXPECT_FALSE(action->isChecked()) << item;
            action->trigger();
            menu->close();
        }
        const auto& det = dynamic_cast<TDetector&>(*cam->DetList[1]);
        EXPECT_TRUE(std::all_of(det.Plan.bytes.begin(), det.Plan.bytes.end(), [](auto b) { return b == 0x0D; }));
        EXPECT_TRUE(fs::exists(addonPlanFile("Motion", cam->DetLabel)));
    }

    // An alarm of the moving camera: its detector icon, an alarm recording.
    ASSERT_TRUE(processUntil([&] { return moving.Rec.load(); }, 30000)) << "no alarm recording";
    EXPECT_EQ(moving.RecType.load(), TRecType::rtAlarm);
    EXPECT_EQ(moving.DetState.load(), 1);   // the add-on's icon in the tree row
    // Ten seconds after switching on, an alarm also marks the archive.
    clock.aheadMs = 11000;
    const std::string letters = form.detection()->DiskLetters();
    auto marks = [&] { return TMarkList::MarksOfDay(letters, "Moving", dateOf(clock.now()), moving.Name); };
    ASSERT_TRUE(processUntil([&] { return !marks().empty(); }, 20000)) << "no mark";
    EXPECT_EQ(marks().front().Text, "Motion");

    // The still camera: pictures analysed, no alarm, no recording, no mark.
    const auto countsFn = addonExport<CountsFn>(fs::path(K3_SHIPPED_ADDONS) / "k3motion.k3a", "k3motion_counts");
    ASSERT_NE(countsFn, nullptr);
    ASSERT_TRUE(processUntil([&] { return counts(countsFn, still) >= 60; }, 30000));
    std::int64_t stillAlarms = -1;
    counts(countsFn, still, &stillAlarms);
    EXPECT_EQ(stillAlarms, 0);
    EXPECT_FALSE(still.Rec);
    EXPECT_TRUE(TMarkList::MarksOfDay(letters, "Still", dateOf(clock.now()), still.Name).empty());
    ASSERT_TRUE(form.FormClose());
}

TEST_F(MotionAddonTest, BothDetectorsOfTheLibraryTellMovingFromStill) {
    TCamTree tree;
    auto detection = attachDetection(tree);
    addons::TAddonHost host(&tree);
    ASSERT_TRUE(host.Load({fs::path(K3_SHIPPED_ADDONS)}).empty());
    detection->SetAddons(&host.list());
    // The first camera switched on gets the library's precise detector, the
    // others a zone detector: a still picture first, then moving ones.
    auto server = std::make_unique<TCamServer>("Synth", "");
    server->AddCam(std::make_unique<k3::testing::TPictureCam>("Still", 352, 288, 5, false));
    server->AddCam(std::make_unique<k3::testing::TPictureCam>("Moving", 352, 288, 5, true));
    server->AddCam(std::make_unique<k3::testing::TPictureCam>("Moving2", 704, 576, 5, true));
    TCamServer* s = tree.AppendServer(std::move(server));
    std::vector<std::atomic<int>> alarms(3);
    tree.onAlarm = [&](TCam* cam, std::int32_t det) {
        EXPECT_EQ(det, 1);
        for (std::size_t i = 0; i < 3; ++i)
            if (cam == s->CamList[i].get()) ++alarms[i];
    };
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(s->CamList[i]->DetList.size(), 2u);
        s->CamList[i]->DetList[1]->SetEnabled(true);
    }
    const auto countsFn = addonExport<CountsFn>(fs::path(K3_SHIPPED_ADDONS) / "k3motion.k3a", "k3motion_counts");
    ASSERT_NE(countsFn, nullptr);
    ASSERT_TRUE(processUntil([&] {
        return counts(countsFn, *s->CamList[0]) >= 48 && counts(countsFn, *s->CamList[1]) >= 48 &&
               counts(countsFn, *s->CamList[2]) >= 48;
    }, 30000));
    EXPECT_EQ(alarms[0], 0);    // still, precise detector
    EXPECT_GT(alarms[1], 0);    // moving, zone detector
    EXPECT_GT(alarms[2], 0);    // moving, zone detector, larger pictures
    detection.reset();
    EXPECT_FALSE(s->CamList[1]->ImgStream());
}

} // namespace
} // namespace k3::addontest
