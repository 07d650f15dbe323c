// The add-ons as the detectors see them: TDynAddon (one loaded add-on
// library: its name, kind, icon, camera-kind mask and the Activate /
// Deactivate calls), the process's add-on list TDynAddonsList, and TAddon, the
// detector of one camera add-on on one camera.
//
// The add-on host fills the list and binds Activate / Deactivate to the
// library's exports; until it does, the list is empty and cameras carry only
// the built-in detector. Positions in the list are the add-on indices that
// detectors use as their ID (and ID + 1 as imgIndex).
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"
#include "korvan3/detection/Detector.h"

namespace k3 {

class TCam;

class TDynAddon {
public:
    // The add-on host keeps its loaded libraries in the list as subclasses.
    virtual ~TDynAddon() = default;

    QImage ico;                                  // the add-on's icon (16 x 16)
    std::string Name;
    TDeviceType DeviceType = TDeviceType::dtCam;
    bool AutoActivate = false;
    std::int64_t CamType = -1;                   // bit CType: the add-on accepts that camera kind

    // Bound by the add-on host to the library's exports. Called on the thread
    // that switches the detector (usually the detector plan checker's).
    std::function<bool(TCam* cam, std::int32_t userObj)> onActivate;
    std::function<bool(TCam* cam)> onDeactivate;

    // Only camera add-ons act on cameras; otherwise the answer is false.
    bool Activate(TCam* sender, std::int32_t userObj) const;
    bool Deactivate(TCam* sender) const;
};

// The add-on list of the process (owning, in loading order).
class TDynAddonsList {
public:
    std::vector<std::unique_ptr<TDynAddon>> Items;
    std::int32_t FItemIndex = -1;

    std::size_t size() const { return Items.size(); }
    const TDynAddon* at(std::size_t i) const { return i < Items.size() ? Items[i].get() : nullptr; }
};

// The detector of one camera add-on. Its settings file is
// "Addons\Plan\" + add-on Name + DetLabel + ".ds".
class TAddon : public TDetector {
public:
    TAddon(TCam* parent, const TDynAddon* addon, std::int32_t id, std::int32_t listPosition,
           const TDynAddonsList* addons);
    ~TAddon() override;

    void SetEnabled(bool Value) override;
    bool save() override;
    bool load() override;
    std::string DetectorName() const override;
};

} // namespace k3
