// TDetection: what the camera tree does with detectors - the alarm path and
// its reactions (beep, alarm recording with after-record time, mark), the
// posted switching of detectors (WM_USER+3/+4), the detector plan checker
// thread, the detector names and the detector icon strip, and the building
// of every camera's detectors. attachDetection plugs it into a camera tree.
//
// Threads: Alarm runs on the calling thread (board SDK threads, add-ons, the
// user-interface thread); ReactionBeep blocks it for 100 ms and
// ReactionAddMark writes the mark on it; ReactionRec's after-record timer
// belongs to the user-interface thread, so from another thread the request
// is posted there. Everything else runs on the user-interface thread.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "korvan3/detection/Addon.h"
#include "korvan3/detection/DetPlanChecker.h"
#include "platform/Messages.h"

namespace k3 {

class TCam;
class TCamTree;
class ICamClock;

// A reaction of an alarm: (Sender = the camera, Det = index in its DetList).
using MainReaction = std::function<void(TCam* Sender, std::int32_t Det)>;

// The gap under which a detector adds no further mark.
constexpr std::uint32_t kMarkGapMs = 9999;
constexpr int kBeepHz = 1000;
constexpr int kBeepMs = 100;

class TDetection;
std::unique_ptr<TDetection> attachDetection(TCamTree& tree, const TDynAddonsList* addons);

class TDetection final : public platform::MessageTarget {
public:
    // Our own message: the record reaction of an alarm raised on another thread.
    static constexpr std::uint32_t WM_REACTIONREC = platform::WM_USER + 41;   // cam

    // addons: the add-on list (not owned; may be null until the add-on host
    // exists). clock: the plan checker's clock (null: the system clock).
    TDetection(TCamTree& tree, const TDynAddonsList* addons = nullptr, ICamClock* clock = nullptr);
    // Switches every detector off (the checker's last round) and ends the thread.
    ~TDetection() override;

    // The add-ons arrive after the detectors (start-up loads them later): the
    // name list and the icon strip get one entry per add-on, and every camera
    // built from now on gets their detectors. addons is not owned and must
    // outlive every camera.
    void SetAddons(const TDynAddonsList* addons);

    // Started with the camera tree's threads at the end of start-up.
    void StartThreads();
    // The tree's end: every detector off, the thread ends.
    void DeactivateAllAndTerminate();
    TDetPlanChecker& DetCheck() { return *DetCheck_; }

    // The alarm of detector Det of cam. No camera: the error
    // "Error ALARM !! WTF ?? WHERE CAM !?" reaches the caller.
    void Alarm(TCam* cam, std::int32_t Det);
    void ReactionBeep(TCam* cam, std::int32_t Det);
    void ReactionRec(TCam* cam, std::int32_t Det);
    void ReactionAddMark(TCam* cam, std::int32_t Det);

    // WM_USER+3 / +4 on the user-interface thread.
    void SetDetectorEnabled(TCam* cam, std::int32_t Det, bool on);

    // The storage library's disk letters (the tree's hook, else the library,
    // else the volume table).
    std::string DiskLetters() const;

    // Builds a camera's DetList: the built-in detector, then one TAddon per
    // camera add-on, each with its settings loaded.
    static void createDetectors(TCam& cam, const TDynAddonsList* addons);
    // The icon indices (imgIndex) of a camera's enabled detectors.
    static std::vector<int> enabledIcons(const TCam* cam);

    // Reactions in order: 0 beep, 1 record, 2 mark; reaction r runs when plan
    // bit r + 1 is set at the moment of the alarm.
    std::vector<MainReaction> ReactionList;
    // "MDH", then the name of every add-on in add-on order.
    std::vector<std::string> DetNameList;
    // The icons by imgIndex: the built-in detector's picture of
    // "skins\detIcoList.bmp" (blank when missing), then every add-on's icon.
    std::vector<QImage> DetIcoList;

    void handleMessage(platform::Message& m) override;

private:
    friend std::unique_ptr<TDetection> attachDetection(TCamTree& tree, const TDynAddonsList* addons);
    void rebuildLists();
    TCamTree& tree_;
    const TDynAddonsList* addons_;
    std::unique_ptr<TDetPlanChecker> DetCheck_;
    // The tree's hooks reach this object through link_; the destructor cuts
    // it under the exclusive lock, so no alarm thread is inside afterwards.
    struct Link {
        std::shared_mutex lock;
        TDetection* detection = nullptr;
    };
    std::shared_ptr<Link> link_;
};

// Plugs detection into the camera tree: alarms, WM_USER+3/+4, the detector
// icon of the rows, and the detectors of every camera built from now on.
// Keep the result for the life of the tree and destroy it before the tree.
std::unique_ptr<TDetection> attachDetection(TCamTree& tree, const TDynAddonsList* addons);
inline std::unique_ptr<TDetection> attachDetection(TCamTree& tree) { return attachDetection(tree, nullptr); }

// The detector icon strip (see DetIcoList).
std::vector<QImage> loadDetIcoList(const TDynAddonsList* addons);

} // namespace k3
