// The built-in detector: settings file, switching the board's motion
// detection, the camera's list of enabled detectors and the icons.
#include "korvan3/detection/Detector.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <span>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/detection/Addon.h"
#include "korvan3/liveview/OneScreen.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

namespace k3 {

namespace {

// One file-name component: separators would lead out of the settings folder.
std::string fileComponent(std::string s) {
    // Slashes, backslashes and NUL become '_', so a label "a/b" names the file "a_b..." inside the
    // folder.
    for (char& c : s)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return s;
}

} // namespace

std::filesystem::path builtInSettingsFile(const std::string& DetLabel) {
    // Example: DetLabel "Cam1" gives DetLib/K3Sett/"Cam1_" + built-in name + ".ds" under the
    // program folder.
    return platform::programFolder() / "DetLib" / "K3Sett" /
           fileComponent(DetLabel + "_" + kBuiltInDetectorName + ".ds");
}

std::filesystem::path addonPlanFile(const std::string& addonName, const std::string& DetLabel) {
    // Name and label are joined without a separator: add-on "Motion" on "Cam1" gives
    // Addons/Plan/MotionCam1.ds.
    return platform::programFolder() / "Addons" / "Plan" / fileComponent(addonName + DetLabel + ".ds");
}

void postCellDetectorIcon(ICamCell* cell, int index, bool add) {
    if (!cell) return;
    // Only a TOneScreen takes the detector's icon index; other cells show just the icon kind.
    if (auto* screen = dynamic_cast<TOneScreen*>(cell)) {
        if (add) screen->AddIcoAsync(TInfoIco::iDetector, index);
        else screen->DelIcoAsync(TInfoIco::iDetector, index);
        return;
    }
    // Another kind of cell knows only the icon kind.
    if (add) cell->AddIcoAsync(static_cast<int>(TInfoIco::iDetector));
    else cell->DelIcoAsync(static_cast<int>(TInfoIco::iDetector));
}

TDetector::TDetector(TCam* parent, const TDynAddonsList* addons) : Parent(parent), Addons(addons) {
    // The first mark comes only after the 9999 ms gap, counted from construction.
    LastMarkTick = parent ? parent->Clock().tickMs() : systemCamClock().tickMs();
}

TDetector::~TDetector() { finish(); }

void TDetector::finish() {
    // finished_ keeps the save or clear to one run; TAddon's destructor calls it first, while its
    // own save override is still the one dispatched.
    if (finished_) return;
    finished_ = true;
    try {
        if (SaveOnFree) save();
        else clear();
    } catch (...) {
        // A detector's end never fails its camera's destruction.
    }
}

std::string TDetector::DetectorName() const { return kBuiltInDetectorName; }

std::filesystem::path TDetector::SettingsFile() const {
    return builtInSettingsFile(Parent ? Parent->DetLabel : std::string());
}

bool TDetector::save() { return SavePlan(SettingsFile(), Plan.bytes.data(), Plan.bytes.size()); }

bool TDetector::load() { return LoadPlan(SettingsFile(), Plan.bytes.data(), Plan.bytes.size()); }

void TDetector::clear() {
    // Does nothing without a camera, an add-on list or a non-negative ID that names an add-on.
    if (!Parent || !Addons || ID < 0) return;
    const TDynAddon* addon = Addons->at(static_cast<std::size_t>(ID));
    if (!addon) return;
    std::error_code ec;
    std::filesystem::remove(addonPlanFile(addon->Name, Parent->DetLabel), ec);
}

bool TDetector::LoadPlan(const std::filesystem::path& path, std::uint8_t* buffer, std::size_t size) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return false;
        std::ifstream f(path, std::ios::binary);
        if (!f) return false;
        // Read into a scratch copy first: a failing read leaves the plan whole.
        std::vector<char> tmp(size);
        // A file shorter than the plan sets only eof, not bad, so the read counts as success and
        // only the bytes read are copied; the rest of the plan keeps its previous content.
        f.read(tmp.data(), static_cast<std::streamsize>(size));
        if (f.bad()) return false;
        const auto got = static_cast<std::size_t>(f.gcount());
        std::memcpy(buffer, tmp.data(), got);
        return true;
    } catch (...) {
        return false;
    }
}

bool TDetector::SavePlan(const std::filesystem::path& path, const std::uint8_t* buffer, std::size_t size) {
    try {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // An error from create_directories is accepted when the folder exists anyway.
        if (ec && !std::filesystem::is_directory(path.parent_path())) return false;
        // The settings are written through writeFileAtomically rather than written in place.
        return writeFileAtomically(path, std::span<const std::uint8_t>(buffer, size));
    } catch (...) {
        return false;
    }
}

bool TDetector::PlanBitAt(TDateTime t, int bit) const {
    const int index = TWeekPlan::indexAt(t);
    // A time outside the week plan reads as all bits clear.
    if (index < 0 || index >= static_cast<int>(TWeekPlan::kSize)) return false;
    // One byte per slot: a reader on another thread sees the old or the new slot.
    const std::uint8_t slot = std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(Plan.bytes[index]))
                                  .load(std::memory_order_relaxed);
    // Example: slot 0b0101 with bit 0 gives 1 (scheduled), with bit 1 gives 0.
    return (slot >> bit) & 1u;
}

void TDetector::addToCamera(int cellIconIndex, bool fullRowRedraw) {
    {
        std::lock_guard lk(Parent->DetectorLock);
        // The check keeps a detector from appearing twice in the enabled list.
        if (std::find(Parent->Detector.begin(), Parent->Detector.end(), this) == Parent->Detector.end())
            Parent->Detector.push_back(this);
    }
    Parent->withScreen([cellIconIndex](ICamCell& cell) { postCellDetectorIcon(&cell, cellIconIndex, true); });
    if (ICamTreeSink* tree = Parent->Tree()) {
        if (fullRowRedraw) tree->DrawCamAsync(Parent);
        else tree->DrawCamDetIcoAsync(Parent);
    }
    // Enabling restarts the mark gap, so no mark is added within 9999 ms after switching on.
    LastMarkTick = Parent->Clock().tickMs();
}

void TDetector::removeFromCamera(int cellIconIndex, bool fullRowRedraw) {
    {
        std::lock_guard lk(Parent->DetectorLock);
        Parent->Detector.erase(std::remove(Parent->Detector.begin(), Parent->Detector.end(), this),
                               Parent->Detector.end());
    }
    Parent->withScreen([cellIconIndex](ICamCell& cell) { postCellDetectorIcon(&cell, cellIconIndex, false); });
    if (ICamTreeSink* tree = Parent->Tree()) {
        if (fullRowRedraw) tree->DrawCamAsync(Parent);
        else tree->DrawCamDetIcoAsync(Parent);
    }
}

void TDetector::SetEnabled(bool Value) {
    if (!Parent) return;
    if (Value) {
        try {
            FEnabled = true;
            if (Parent->Locked()) {
                // A locked camera leaves the detector off, so the plan checker tries again next
                // round.
                FEnabled = false;
                return;
            }
            Parent->SetMDH(true);
            addToCamera(ID, true);
        } catch (const std::exception& e) {
            WriteLog(std::string("TDetector.SetEnabled(true) : ") + e.what());
            platform::MessageBoxAsync("", "", platform::MB_ICONERROR);
        } catch (...) {
            platform::MessageBoxAsync("", "", platform::MB_ICONERROR);
        }
        return;
    }
    try {
        FEnabled = false;
        {
            std::lock_guard lk(Parent->DetectorLock);
            Parent->Detector.erase(std::remove(Parent->Detector.begin(), Parent->Detector.end(), this),
                                   Parent->Detector.end());
        }
        Parent->SetMDH(false);
        bool onlyBuiltIn = false;
        {
            std::lock_guard lk(Parent->DetectorLock);
            // True when no detector is enabled or the only one left is DetList[0], the built-in
            // detector; the image stream then stops.
            onlyBuiltIn = Parent->Detector.empty() ||
                          (Parent->Detector.size() == 1 && !Parent->DetList.empty() &&
                           Parent->Detector[0] == Parent->DetList[0].get());
        }
        if (onlyBuiltIn) Parent->SetImgStream(false);
        Parent->withScreen([id = ID](ICamCell& cell) { postCellDetectorIcon(&cell, id, false); });
        if (ICamTreeSink* tree = Parent->Tree()) tree->DrawCamAsync(Parent);
    } catch (const std::exception& e) {
        WriteLog(std::string("TDetector.SetEnabled(false) : ") + e.what());
        platform::MessageBoxAsync("except DETach", "", platform::MB_ICONERROR);
    } catch (...) {
        platform::MessageBoxAsync("except DETach", "", platform::MB_ICONERROR);
    }
}

// --- add-ons -------------------------------------------------------------

bool TDynAddon::Activate(TCam* sender, std::int32_t userObj) const {
    if (DeviceType != TDeviceType::dtCam || !sender || !onActivate) return false;
    return onActivate(sender, userObj);
}

bool TDynAddon::Deactivate(TCam* sender) const {
    if (DeviceType != TDeviceType::dtCam || !sender || !onDeactivate) return false;
    return onDeactivate(sender);
}

TAddon::TAddon(TCam* parent, const TDynAddon* addon, std::int32_t id, std::int32_t listPosition,
               const TDynAddonsList* addons)
    : TDetector(parent, addons) {
    Data = addon;
    ID = id;
    ListPosition = listPosition;
    imgIndex = id + 1;
    if (addon) {
        AutoActivate = addon->AutoActivate;
        CamType = addon->CamType;
    }
}

TAddon::~TAddon() { finish(); }

std::string TAddon::DetectorName() const { return Data ? Data->Name : std::string(); }

bool TAddon::save() {
    if (!Data || !Parent) return false;
    return SavePlan(addonPlanFile(Data->Name, Parent->DetLabel), Plan.bytes.data(), Plan.bytes.size());
}

bool TAddon::load() {
    if (!Data || !Parent) return false;
    return LoadPlan(addonPlanFile(Data->Name, Parent->DetLabel), Plan.bytes.data(), Plan.bytes.size());
}

void TAddon::SetEnabled(bool Value) {
    if (!Parent) return;
    const auto kind = static_cast<unsigned>(Parent->CType);
    // CamType is a bit mask of camera kinds: -1 accepts every kind below 64; 8 (bit 3) accepts
    // only CType 3, since (8 >> 3) & 1 is 1.
    const bool accepted = kind < 64 && ((static_cast<std::uint64_t>(CamType) >> kind) & 1u);
    if (Value && accepted) {
        // ListPosition is passed as the add-on's user object; the detector counts as enabled only
        // when the add-on accepts.
        const bool on = Data && Data->Activate(Parent, ListPosition);
        FEnabled = on;
        if (on) addToCamera(imgIndex, false);
        return;
    }
    // Off, or a camera kind the add-on does not take: the add-on decides.
    if (Data && Data->Deactivate(Parent)) {
        removeFromCamera(imgIndex, false);
        FEnabled = false;
    }
    bool none = false;
    {
        std::lock_guard lk(Parent->DetectorLock);
        none = Parent->Detector.empty();
    }
    // Pictures an add-on still takes through its own receivers keep flowing.
    if (none && Parent->ImgStream() && !Parent->HasPictureReceivers()) Parent->SetImgStream(false);
}

} // namespace k3
