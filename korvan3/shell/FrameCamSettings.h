// TFrameCamSettings: the settings of one camera. "main": caption (on save),
// name display, resolution, frame rate of a board camera (on save),
// transmission, stream choice (at once); "connection": the address template
// of an IP camera, applied with "Apply" (only that camera restarts);
// "Write": file size limit and after-record time (on save), the pre-record
// ring; "Detection": the camera's detectors with their plans; "record
// plan": the weekly record plan. Both plan pages copy to every camera ticked
// in the settings tree. "-=ADDONS=-": the camera's add-ons, attached
// ("activate") and detached ("deactivate") at once.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "korvan3/core/WeekPlan.h"
#include "korvan3/shell/SettingsHost.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace k3 {

namespace addons { class TAddonHost; }
class TAddon;
class TCam;
class TPlanningDiagramView;
class TSettingTree;

class TFrameCamSettings : public QWidget {
    Q_OBJECT
public:
    TFrameCamSettings(TSettingsHost& host, TSettingTree& tree, QWidget* parent = nullptr);

    void Fill(TCam* cam);
    // Applies the on-save values to the camera shown (if it still exists).
    void Save();
    void ReloadLang();
    TCam* cam() const { return cam_; }
    QTabWidget* pages() const { return pages_; }
    // A source gained or lost a camera (a board channel's sub-stream).
    std::function<void()> onCamerasChanged;

    // Limits of the number fields.
    static constexpr int kMinFileMB = 5;      // the camera's smallest limit, 5 MiB
    static constexpr int kMaxFileMB = 4095;   // MB x 1048576 stays within 32 bits
    static constexpr int kMaxAfterRecS = 3600;
    static constexpr int kMaxBufferS = 60;

private:
    bool alive() const;
    void commitPlans();
    void commitDetPlan();
    void copyRecPlan();
    void copyDetPlan();
    void bufferTicked(bool on);
    void detectorChosen(int row);
    void fillAddons();
    addons::TAddonHost* addonHost() const;
    // The camera's detector of add-on `addon` (its index in the station's list).
    TAddon* addonDetector(std::int32_t addon) const;
    void addonChosen(int row);
    void attachAddon(bool on);
    // The add-on shown in the panel is hidden once its page or the camera is left.
    void hideAddon();

    TSettingsHost& host_;
    TSettingTree& tree_;
    TCam* cam_ = nullptr;
    bool filling_ = false;
    QTabWidget* pages_ = nullptr;
    QWidget* connection_ = nullptr;
    // main
    QLineEdit* edtCaption = nullptr;
    QCheckBox* chkShowName = nullptr;
    QComboBox* cbResolution = nullptr;
    QSpinBox* seFrameRate = nullptr;
    QCheckBox* chkTransmit = nullptr;
    QComboBox* cbStreamType = nullptr;
    QCheckBox* chkSubChannel = nullptr;
    // connection
    QLineEdit* edtUri = nullptr;
    QPushButton* btnApplyUri = nullptr;
    // Write
    QSpinBox* seFileSize = nullptr;
    QSpinBox* seAfterRec = nullptr;
    QCheckBox* chkBuffered = nullptr;
    QSpinBox* seBuffer = nullptr;
    std::int32_t filledBuffer_ = 0;
    // Detection
    QListWidget* detectors_ = nullptr;
    QCheckBox* chkDetEnabled = nullptr;
    TPlanningDiagramView* detPlan_ = nullptr;
    QPushButton* btnCopyDet = nullptr;
    TWeekPlan detPlanCopy_;
    int detRow_ = -1;
    // record plan
    TPlanningDiagramView* recPlan_ = nullptr;
    QPushButton* btnCopyRec = nullptr;
    TWeekPlan recPlanCopy_;
    // -=ADDONS=-
    QListWidget* addons_ = nullptr;
    QLabel* lblAddon = nullptr;
    QWidget* addonPanel_ = nullptr;
    bool addonShown_ = false;
    QPushButton* btnActivate = nullptr;
    QPushButton* btnDeactivate = nullptr;
};

} // namespace k3
