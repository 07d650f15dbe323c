// Detectors of a camera: building DetList, the settings files (names,
// contents, damaged files, deletion with a deleted camera) and switching the
// built-in and add-on detectors on and off.
#include <gtest/gtest.h>

#include <fstream>

#include "DetTestEnv.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/detection/Addon.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/detection/Detector.h"

namespace k3::dettest {
namespace {

// A camera kind that remembers what the detectors asked of it.
class MotionCam : public TCam {
public:
    // The tree sink defaults to null, and the second base argument is passed empty.
    MotionCam(std::string name, std::string detLabel, ICamTreeSink* tree = nullptr)
        : TCam(std::move(name), {}, tree, std::move(detLabel)) {}
    // Calls destroyCamera from its own destructor, while the MotionCam overrides are still in
    // effect; the settings tests depend on detectors being saved at this point.
    ~MotionCam() override { destroyCamera(); }
    // Lets the base switch MDH first, then records the call.
    void SetMDH(bool v) override {
        TCam::SetMDH(v);
        log.push_back(v ? "mdh1" : "mdh0");
    }
    // Does not call the base: it sets FImgStream itself and records the call.
    void SetImgStream(bool v) override {
        FImgStream = v;
        log.push_back(v ? "img1" : "img0");
    }
    std::vector<std::string> log;
};

// A screen cell that records icon additions and removals; every other member is an inert stub.
class Cell final : public ICamCell {
public:
    void AddIcoAsync(int icon) override { log.push_back("add" + std::to_string(icon)); }
    void DelIcoAsync(int icon) override { log.push_back("del" + std::to_string(icon)); }
    void SetUsed(bool) override {}
    bool Used() const override { return true; }
    TCam* PlayedCam() const override { return nullptr; }
    void SetPlayedCam(TCam*) override {}
    void SetProportional(bool) override {}
    std::uintptr_t SurfaceHandle() const override { return 0; }
    void Repaint() override {}
    bool PlacedInMultiScreen(std::int32_t&, std::int32_t&) const override { return false; }
    std::vector<std::string> log;
};

// Add-on entry with a name and device kind, camera kind by default.
std::unique_ptr<TDynAddon> makeAddon(const std::string& name, TDeviceType kind = TDeviceType::dtCam) {
    auto a = std::make_unique<TDynAddon>();
    a->Name = name;
    a->DeviceType = kind;
    return a;
}

class DetectorTest : public DetTestEnv {
protected:
    // The factory is installed before any test builds a camera, so DetList is built from the
    // fixture's addons.
    void SetUp() override {
        DetTestEnv::SetUp();
        TCam::setDetectorFactory([this](TCam& c) { TDetection::createDetectors(c, &addons); });
    }
    void TearDown() override {
        TCam::setDetectorFactory(nullptr);
        DetTestEnv::TearDown();
    }
    static TDetector& det(TCam& c, std::size_t i) { return dynamic_cast<TDetector&>(*c.DetList.at(i)); }
    // Reads the whole file; a missing file gives an empty vector.
    static std::vector<std::uint8_t> bytesOf(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    TDynAddonsList addons;
};

TEST_F(DetectorTest, CameraWithoutAddonsHasTheBuiltInDetectorOnly) {
    MotionCam cam("Cam1", "_Hik\xC2\xA4" "1");
    ASSERT_EQ(cam.DetList.size(), 1u);
    EXPECT_EQ(det(cam, 0).ID, 0);
    EXPECT_EQ(det(cam, 0).imgIndex, 0);
    EXPECT_EQ(det(cam, 0).Parent, &cam);
    EXPECT_FALSE(det(cam, 0).Enabled());
    EXPECT_TRUE(det(cam, 0).SaveOnFree);
    EXPECT_EQ(det(cam, 0).CamType, -1);
    EXPECT_EQ(det(cam, 0).DetectorName(), "MDH");
}

// Of the three add-ons, "Server" has the server device kind and gets no detector, so the camera
// holds the built-in one plus "Zone" and "Count".
TEST_F(DetectorTest, AddonDetectorsFollowTheAddonList) {
    addons.Items.push_back(makeAddon("Zone"));
    addons.Items.push_back(makeAddon("Server", TDeviceType::dtServer));
    addons.Items.push_back(makeAddon("Count"));
    addons.Items[2]->AutoActivate = true;
    addons.Items[2]->CamType = 4;
    MotionCam cam("Cam1", "L");
    ASSERT_EQ(cam.DetList.size(), 3u);
    auto* a1 = dynamic_cast<TAddon*>(cam.DetList[1].get());
    auto* a2 = dynamic_cast<TAddon*>(cam.DetList[2].get());
    ASSERT_TRUE(a1 && a2);
    // ID is the add-on's index in the addons list (0 and 2), imgIndex is one more than that (1 and
    // 3), and ListPosition is the place in DetList.
    EXPECT_EQ(a1->ID, 0);
    EXPECT_EQ(a1->imgIndex, 1);
    EXPECT_EQ(a1->ListPosition, 1);
    EXPECT_EQ(a2->ID, 2);
    EXPECT_EQ(a2->imgIndex, 3);
    EXPECT_EQ(a2->ListPosition, 2);
    EXPECT_TRUE(a2->AutoActivate);
    EXPECT_EQ(a2->CamType, 4);
    // Data points at the add-on entry itself, which is why it stays equal to the list's item.
    EXPECT_EQ(a2->Data, addons.Items[2].get());
}

// A plan file holds exactly the 336 plan bytes, 7 days x 48 half-hours; the built-in file is
// <label>_MDH.ds under DetLib/K3Sett, and the add-on file is <name><label>.ds under Addons/Plan.
TEST_F(DetectorTest, SettingsFilesHaveTheirNamesAndExactlyThePlan) {
    addons.Items.push_back(makeAddon("Zone"));
    const std::string label = "_IP_Srv\xC2\xA4" "Cam1";
    {
        MotionCam cam("Cam1", label);
        det(cam, 0).Plan.setLayer(16, planbit::kSchedule, true);
        det(cam, 0).Plan.bytes[335] = 0x0E;
        det(cam, 1).Plan.bytes[0] = 0x0F;
    }   // saved on destruction
    const auto builtIn = home / "DetLib" / "K3Sett" / (label + "_MDH.ds");
    const auto addon = home / "Addons" / "Plan" / ("Zone" + label + ".ds");
    ASSERT_TRUE(std::filesystem::exists(builtIn));
    ASSERT_TRUE(std::filesystem::exists(addon));
    const auto b = bytesOf(builtIn);
    ASSERT_EQ(b.size(), 336u);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(b[335], 0x0E);
    EXPECT_EQ(bytesOf(addon).size(), 336u);
    EXPECT_EQ(bytesOf(addon)[0], 0x0F);

    // A new camera with the same label loads the bytes that the destroyed one saved.
    MotionCam again("Cam1", label);
    EXPECT_EQ(det(again, 0).Plan.bytes[16], 1);
    EXPECT_EQ(det(again, 0).Plan.bytes[335], 0x0E);
    EXPECT_EQ(det(again, 1).Plan.bytes[0], 0x0F);
}

// The separators in the label come back as '_' in the file name, as in _IP_.._.._evil_x, and
// nothing is written outside DetLib/K3Sett.
TEST_F(DetectorTest, NamesWithSeparatorsStayInTheirFolder) {
    {
        MotionCam cam("Cam1", "_IP_../../evil/x");
        det(cam, 0).Plan.bytes[1] = 2;
    }
    EXPECT_TRUE(std::filesystem::exists(home / "DetLib" / "K3Sett" / "_IP_.._.._evil_x_MDH.ds"));
    EXPECT_FALSE(std::filesystem::exists(home / "evil"));
}

struct DamagedCase {
    const char* name;
    // dir set means a directory is created at the file's path.
    std::vector<std::uint8_t> contents;   // empty with dir = a directory in its place
    bool dir;
    std::uint8_t byte0, byte200;          // expected plan bytes (the plan starts all zero)
};

class DamagedSettings : public DetectorTest, public ::testing::WithParamInterface<DamagedCase> {};

// Expected: an empty file or a directory leaves the plan zero, 3 bytes fill only bytes 0 to 2, and
// a file of 500 bytes yields its first 336.
TEST_P(DamagedSettings, LoadKeepsWhatCannotBeRead) {
    const auto& c = GetParam();
    const auto file = home / "DetLib" / "K3Sett" / "L_MDH.ds";
    std::filesystem::create_directories(file.parent_path());
    if (c.dir) {
        std::filesystem::create_directories(file);
    } else {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(c.contents.data()), static_cast<std::streamsize>(c.contents.size()));
    }
    MotionCam cam("Cam1", "L");
    EXPECT_EQ(det(cam, 0).Plan.bytes[0], c.byte0) << c.name;
    EXPECT_EQ(det(cam, 0).Plan.bytes[200], c.byte200) << c.name;
    // Without this, destruction would overwrite the file written for the case.
    det(cam, 0).SaveOnFree = false;   // leave the damaged file for the next case's eyes
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettings,
                         ::testing::Values(DamagedCase{"empty", {}, false, 0, 0},
                                           DamagedCase{"short", {7, 7, 7}, false, 7, 0},
                                           DamagedCase{"long", std::vector<std::uint8_t>(500, 9), false, 9, 9},
                                           DamagedCase{"directory", {}, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectorTest, UnwritableSettingsFileAnswersFalse) {
    // A directory at the file's path makes save() answer false instead of writing.
    std::filesystem::create_directories(home / "DetLib" / "K3Sett" / "L_MDH.ds");   // a folder in its place
    MotionCam cam("Cam1", "L");
    EXPECT_FALSE(det(cam, 0).save());
    // Keeps destruction from trying the failing save again.
    det(cam, 0).SaveOnFree = false;
}

TEST_F(DetectorTest, DeletingACameraDeletesTheAddonFilesButKeepsTheBuiltInOne) {
    addons.Items.push_back(makeAddon("Zone"));
    TCamTree tree;
    auto server = std::make_unique<TCamServer>("Srv", "", TBoardType::btIPCam);
    server->AddCam(std::make_unique<MotionCam>("Cam1", "A"));
    server->AddCam(std::make_unique<MotionCam>("Cam2", "B"));
    TCamServer* s = tree.AppendServer(std::move(server));
    for (auto& c : s->CamList)
        for (auto& d : c->DetList) dynamic_cast<TDetector&>(*d).save();
    const auto addonA = home / "Addons" / "Plan" / "ZoneA.ds";
    const auto builtInA = home / "DetLib" / "K3Sett" / "A_MDH.ds";
    ASSERT_TRUE(std::filesystem::exists(addonA));
    TCam* cam1 = s->CamList[0].get();
    // What the tree's removal does before it destroys the camera.
    cam1->MarkDetectorsNotSaved();
    s->RemoveCam(0);
    EXPECT_FALSE(std::filesystem::exists(addonA));
    EXPECT_TRUE(std::filesystem::exists(builtInA));
    EXPECT_TRUE(std::filesystem::exists(home / "Addons" / "Plan" / "ZoneB.ds"));
}

TEST_F(DetectorTest, SwitchingTheBuiltInDetector) {
    MotionCam cam("Cam1", "L");
    Cell cell;
    cam.Screen = &cell;
    TDetector& d = det(cam, 0);
    clock.advance(777);
    // The clock is moved 777 ms past its start before being handed over, so LastMarkTick is
    // checked against a tick that is not the starting value.
    cam.SetClock(&clock);
    d.SetEnabled(true);
    EXPECT_TRUE(d.Enabled());
    EXPECT_TRUE(cam.MDH());
    EXPECT_TRUE(cam.HasEnabledDetectors());
    EXPECT_EQ(d.LastMarkTick.load(), clock.tickMs());
    d.SetEnabled(false);
    EXPECT_FALSE(d.Enabled());
    EXPECT_FALSE(cam.MDH());
    EXPECT_FALSE(cam.HasEnabledDetectors());
    // Switching on only sets MDH; switching off clears MDH and then the picture stream.
    EXPECT_EQ(cam.log, (std::vector<std::string>{"mdh1", "mdh0", "img0"}));
    // Icon 1 is added to the camera's cell on enable and removed on disable.
    EXPECT_EQ(cell.log, (std::vector<std::string>{"add1", "del1"}));
    // Unhooked because cell, declared after cam, is destroyed before it.
    cam.Screen = nullptr;
}

TEST_F(DetectorTest, LockedCameraDetectorStaysOff) {
    MotionCam cam("Cam1", "L");
    cam.SetLocked(true);
    // A locked camera refuses the switch; after unlocking, the same call succeeds.
    det(cam, 0).SetEnabled(true);
    EXPECT_FALSE(det(cam, 0).Enabled());
    EXPECT_FALSE(cam.MDH());
    EXPECT_FALSE(cam.HasEnabledDetectors());
    cam.SetLocked(false);
    det(cam, 0).SetEnabled(true);
    EXPECT_TRUE(det(cam, 0).Enabled());
}

TEST_F(DetectorTest, AddonDetectorAsksTheAddon) {
    addons.Items.push_back(makeAddon("Zone"));
    int activations = 0, deactivations = 0;
    std::int32_t userObj = -1;
    addons.Items[0]->onActivate = [&](TCam*, std::int32_t u) {
        ++activations;
        userObj = u;
        return true;
    };
    addons.Items[0]->onDeactivate = [&](TCam*) {
        ++deactivations;
        return true;
    };
    MotionCam cam("Cam1", "L");
    // The add-on accepts IP cameras here.
    cam.CType = TCamType::ctIPcam;
    cam.SetImgStream(true);
    det(cam, 0).SetEnabled(true);
    det(cam, 1).SetEnabled(true);
    EXPECT_EQ(activations, 1);
    // onActivate receives 1 as its second argument for this camera.
    EXPECT_EQ(userObj, 1);
    EXPECT_TRUE(det(cam, 1).Enabled());
    // The built-in detector goes; the add-on still needs the pictures.
    det(cam, 0).SetEnabled(false);
    // Switching off the built-in detector keeps the stream on while the add-on detector is on.
    EXPECT_TRUE(cam.ImgStream());
    det(cam, 1).SetEnabled(false);
    EXPECT_EQ(deactivations, 1);
    EXPECT_FALSE(det(cam, 1).Enabled());
    // Switching off the last enabled detector calls onDeactivate once and clears the stream.
    EXPECT_FALSE(cam.ImgStream());
}

TEST_F(DetectorTest, AddonRefusingTheCameraKindIsOnlyDeactivated) {
    addons.Items.push_back(makeAddon("Zone"));
    // Mask 1 << 2 does not accept the IP camera kind set below.
    addons.Items[0]->CamType = 1 << 2;   // board cameras only
    int activations = 0, deactivations = 0;
    addons.Items[0]->onActivate = [&](TCam*, std::int32_t) { return ++activations, true; };
    addons.Items[0]->onDeactivate = [&](TCam*) { return ++deactivations, false; };
    MotionCam cam("Cam1", "L");
    cam.CType = TCamType::ctIPcam;
    // Enabling calls only onDeactivate, never onActivate, and the detector stays off even though
    // onDeactivate answers false.
    det(cam, 1).SetEnabled(true);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(deactivations, 1);
    EXPECT_FALSE(det(cam, 1).Enabled());
}

} // namespace
} // namespace k3::dettest
