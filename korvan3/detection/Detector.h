// TDetector: one detector of a camera. DetList[0] of every camera is the
// built-in hardware motion detector ("MDH"), which switches the capture
// board's own motion detection; the camera add-ons follow as TAddon. A
// detector is switched on and off by its weekly plan (bit 0), and the plan's
// bits 1..3 choose the reactions of its alarms (beep, record, mark).
//
// Settings file of the built-in detector: program folder + "DetLib\K3Sett\" +
// DetLabel + "_MDH.ds"; exactly the 336 bytes of the plan.
//
// Threads: SetEnabled runs on the detector plan checker's thread or on the
// user-interface thread (settings screen, WM_USER+3/+4); FEnabled and
// LastMarkTick are atomic for the alarm threads that read them. Plan is
// edited on the user-interface thread; the other threads read it one slot
// byte at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "korvan3/core/Cam.h"
#include "korvan3/core/WeekPlan.h"

namespace k3 {

class TDynAddon;
class TDynAddonsList;
class ICamCell;

// Name of the built-in detector in the detector name list and in its file.
inline constexpr const char* kBuiltInDetectorName = "MDH";

class TDetector : public IDetector {
public:
    // Create: defaults only; the camera loads the settings afterwards.
    explicit TDetector(TCam* parent, const TDynAddonsList* addons = nullptr);
    // save when SaveOnFree, else clear.
    ~TDetector() override;
    TDetector(const TDetector&) = delete;
    TDetector& operator=(const TDetector&) = delete;

    // --- virtual operations, in their declared order ---
    void SetEnabled(bool Value) override;
    // Writes / reads the settings file; false when that failed (load: also
    // when there is no file, which leaves the plan as it was).
    virtual bool save();
    virtual bool load();

    // The detector's name in the camera tree's name list ("MDH" for the
    // built-in one, the add-on's Name for an add-on detector).
    virtual std::string DetectorName() const;

    // --- non-virtual ---
    // Deletes the add-on settings file of add-on ID for this camera; errors ignored.
    void clear();
    // When the file exists, read at most size bytes into buffer (a shorter
    // file leaves the rest as it was) and answer true; false otherwise.
    static bool LoadPlan(const std::filesystem::path& path, std::uint8_t* buffer, std::size_t size);
    // Creates the folder with its parents and replaces the file atomically.
    static bool SavePlan(const std::filesystem::path& path, const std::uint8_t* buffer, std::size_t size);

    // The settings file of this detector.
    virtual std::filesystem::path SettingsFile() const;

    bool Enabled() const override { return FEnabled.load(); }
    void SetSaveOnFree(bool value) override { SaveOnFree = value; }
    // Whether plan bit `bit` is set at moment t.
    bool PlanBitAt(TDateTime t, int bit) const;

    // --- fields, in their declared order ---
protected:
    std::atomic<bool> FEnabled{false};
public:
    std::int32_t ID = 0;
    std::int32_t ListPosition = 0;
    std::int32_t imgIndex = 0;
    TCam* Parent = nullptr;
    TWeekPlan Plan;
    bool SaveOnFree = true;
    const TDynAddon* Data = nullptr;
    std::atomic<std::uint32_t> LastMarkTick{0};
    bool AutoActivate = false;
    std::int64_t CamType = -1;

protected:
    // save or clear, once (subclasses call it first in their destructor,
    // while their own save still runs).
    void finish();
    // Detector list of the camera and the cell and row icons.
    void addToCamera(int cellIconIndex, bool fullRowRedraw);
    void removeFromCamera(int cellIconIndex, bool fullRowRedraw);

    const TDynAddonsList* Addons = nullptr;   // the add-on list (clear, names)

private:
    bool finished_ = false;
};

// Settings file names. Characters that would leave the folder (path
// separators) become '_'.
std::filesystem::path builtInSettingsFile(const std::string& DetLabel);
std::filesystem::path addonPlanFile(const std::string& addonName, const std::string& DetLabel);

// Posts a detector icon to a cell (index = the detector's icon index).
void postCellDetectorIcon(ICamCell* cell, int index, bool add);

} // namespace k3
