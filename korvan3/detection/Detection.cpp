// The alarm path, the reactions, the posted switching and the detector lists.
#include "korvan3/detection/Detection.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "common/K3Logger.h"
#include "korvan3/archive/Mark.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/SystemInfo.h"
#include "platform/Volumes.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {

namespace {

constexpr int kIconSize = 16;

TDetector* detectorOf(TCam* cam, std::int32_t Det) {
    // Null for no camera, an index outside DetList or an entry that is not a TDetector, so callers
    // treat a bad Det as nothing to do.
    if (!cam || Det < 0 || static_cast<std::size_t>(Det) >= cam->DetList.size()) return nullptr;
    return dynamic_cast<TDetector*>(cam->DetList[static_cast<std::size_t>(Det)].get());
}

QImage blankIcon() {
    QImage img(kIconSize, kIconSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

std::vector<QImage> loadDetIcoList(const TDynAddonsList* addons) {
    std::vector<QImage> icons;
    QImage strip = loadSharedPicture(QStringLiteral("skins\\detIcoList.bmp"));
    // A missing or too small strip still yields entry 0, so add-on icons stay at imgIndex = add-on
    // position + 1.
    if (strip.isNull() || strip.width() < kIconSize || strip.height() < kIconSize) icons.push_back(blankIcon());
    else icons.push_back(makeKeyedTransparent(strip.copy(0, 0, kIconSize, kIconSize)));
    if (addons)
        for (const auto& a : addons->Items)
            icons.push_back(a && !a->ico.isNull() ? a->ico : blankIcon());
    return icons;
}

TDetection::TDetection(TCamTree& tree, const TDynAddonsList* addons, ICamClock* clock)
    : tree_(tree), addons_(addons), DetCheck_(std::make_unique<TDetPlanChecker>(tree.ServerList(), clock)),
      link_(std::make_shared<Link>()) {
    // The hooks set by attachDetection reach this object only through link_.
    link_->detection = this;
    // The order matches the plan bits: beep is bit 1, record bit 2, mark bit 3.
    ReactionList = {
        [this](TCam* c, std::int32_t d) { ReactionBeep(c, d); },
        [this](TCam* c, std::int32_t d) { ReactionRec(c, d); },
        [this](TCam* c, std::int32_t d) { ReactionAddMark(c, d); },
    };
    rebuildLists();
}

TDetection::~TDetection() {
    // The switch-off round runs first while the detectors are still reachable; then the factory is
    // dropped, and the exclusive lock waits for any hook still inside before the link is cut.
    DeactivateAllAndTerminate();
    TCam::setDetectorFactory(nullptr);
    std::unique_lock lk(link_->lock);
    link_->detection = nullptr;
}

void TDetection::rebuildLists() {
    // Names align with imgIndex: the built-in detector at 0, add-on i at i + 1, an empty name for
    // a null add-on.
    DetNameList.assign(1, kBuiltInDetectorName);
    if (addons_)
        for (const auto& a : addons_->Items) DetNameList.push_back(a ? a->Name : std::string());
    DetIcoList = loadDetIcoList(addons_);
}

void TDetection::SetAddons(const TDynAddonsList* addons) {
    addons_ = addons;
    rebuildLists();
    TCam::setDetectorFactory([addons](TCam& cam) { TDetection::createDetectors(cam, addons); });
}

void TDetection::StartThreads() { DetCheck_->Start(); }

void TDetection::DeactivateAllAndTerminate() { DetCheck_->DeactivateAllAndTerminate(); }

void TDetection::Alarm(TCam* cam, std::int32_t Det) {
    if (!cam) throw std::runtime_error("Error ALARM !! WTF ?? WHERE CAM !?");
    TDetector* det = detectorOf(cam, Det);
    if (!det) return;   // no such detector: nothing to show or run
    tree_.SetAlarmDetector(cam, det->imgIndex);
    // The reactions the plan enables at the moment of the alarm.
    const TDateTime now = cam->Clock().now();
    // Example: a slot holding 0b0101 runs only reaction 1 (record), since bit 2 is set and bits 1
    // and 3 are not.
    for (std::size_t r = 0; r < ReactionList.size(); ++r)
        if (det->PlanBitAt(now, static_cast<int>(r) + 1)) ReactionList[r](cam, Det);
}

void TDetection::ReactionBeep(TCam*, std::int32_t) { platform::Beep(kBeepHz, kBeepMs); }

void TDetection::ReactionRec(TCam* cam, std::int32_t) {
    if (!cam) return;
    platform::Dispatcher* d = platform::dispatcher();
    // On the dispatch thread the record reaction runs directly; otherwise it is posted with the
    // camera as a parameter, and handleMessage checks that the tree still holds the camera before
    // using it.
    if (d && d->inDispatchThread()) {
        tree_.ReactionRec(cam);
        return;
    }
    // The timer belongs to the user-interface thread; the camera is looked
    // up among the tree's cameras there.
    platform::PostMessage(targetId(), WM_REACTIONREC, TCamTree::camParam(cam), 0);
}

void TDetection::ReactionAddMark(TCam* cam, std::int32_t Det) {
    TDetector* det = detectorOf(cam, Det);
    if (!det) return;
    const std::uint32_t tick = cam->Clock().tickMs();
    std::uint32_t last = det->LastMarkTick.load();
    // Unsigned subtraction keeps the gap right across a wrap of the 32-bit tick: last 4294967000
    // and tick 10000 give a gap of 10296, so a mark is added.
    if (tick - last <= kMarkGapMs) return;
    // Two alarm threads of one detector: only one of them marks.
    if (!det->LastMarkTick.compare_exchange_strong(last, tick)) return;
    // Data is set only for add-on detectors; the built-in one is named by the constant.
    const std::string text = det->Data ? det->DetectorName() : std::string(kBuiltInDetectorName);
    const TDateTime now = cam->Clock().now();
    TMarkList::AddMark(DiskLetters(), text, cam->ServerName, cam->Name, TMarkType::mtK3Manual, now, now);
}

std::string TDetection::DiskLetters() const {
    // The tree's hook wins, then the storage library when it has an instance, then the volume
    // table; a null answer from the library gives an empty string.
    if (tree_.diskLetters) return tree_.diskLetters();
    if (const std::uint32_t instance = vaultdevInstance()) {
        const char* letters = GetDiskLetters(instance);
        return letters ? letters : "";
    }
    return platform::volumes().letters();
}

void TDetection::SetDetectorEnabled(TCam* cam, std::int32_t Det, bool on) {
    if (TDetector* det = detectorOf(cam, Det)) det->SetEnabled(on);
}

void TDetection::handleMessage(platform::Message& m) {
    if (m.msg != WM_REACTIONREC) return;
    TCam* cam = TCamTree::camOfParam(m.wParam);
    try {
        if (tree_.ContainsCam(cam)) tree_.ReactionRec(cam);
    } catch (const std::exception& e) {
        WriteLog(std::string("TDetection.ReactionRec ") + e.what());
    } catch (...) {
        WriteLog("TDetection.ReactionRec unknown error");
    }
}

void TDetection::createDetectors(TCam& cam, const TDynAddonsList* addons) {
    auto builtIn = std::make_unique<TDetector>(&cam, addons);
    builtIn->load();
    cam.DetList.push_back(std::move(builtIn));
    if (!addons) return;
    // ID is the add-on's position in Items (imgIndex ID + 1) and ListPosition its index in
    // DetList. Example: Items [cam A, non-camera B, cam C] gives A ID 0 at 1, skips B, and C ID 2
    // at 2 with imgIndex 3.
    for (std::size_t i = 0; i < addons->Items.size(); ++i) {
        const TDynAddon* a = addons->Items[i].get();
        if (!a || a->DeviceType != TDeviceType::dtCam) continue;
        auto det = std::make_unique<TAddon>(&cam, a, static_cast<std::int32_t>(i),
                                            static_cast<std::int32_t>(cam.DetList.size()), addons);
        det->load();
        cam.DetList.push_back(std::move(det));
    }
}

std::vector<int> TDetection::enabledIcons(const TCam* cam) {
    std::vector<int> out;
    if (!cam) return out;
    // DetectorLock is needed because SetEnabled edits Detector from the plan checker's thread.
    std::lock_guard lk(cam->DetectorLock);
    for (IDetector* d : cam->Detector)
        if (auto* det = dynamic_cast<TDetector*>(d)) out.push_back(det->imgIndex);
    return out;
}

std::unique_ptr<TDetection> attachDetection(TCamTree& tree, const TDynAddonsList* addons) {
    auto detection = std::make_unique<TDetection>(tree, addons);
    std::shared_ptr<TDetection::Link> link = detection->link_;
    tree.onAlarm = [link, &tree](TCam* cam, std::int32_t det) {
        // The shared lock keeps the TDetection alive for the whole alarm; once the link is cut,
        // only the tree's own alarm display runs.
        std::shared_lock lk(link->lock);
        if (link->detection) link->detection->Alarm(cam, det);
        else if (cam) tree.SetAlarmDetector_Async(cam, det);
    };
    tree.onSetDetectorEnabled = [link](TCam* cam, std::int32_t det, bool on) {
        std::shared_lock lk(link->lock);
        if (link->detection) link->detection->SetDetectorEnabled(cam, det, on);
    };
    tree.hasEnabledDetectors = [](const TCam* cam) { return cam && cam->HasEnabledDetectors(); };
    TCam::setDetectorFactory([addons](TCam& cam) { TDetection::createDetectors(cam, addons); });
    return detection;
}

} // namespace k3
