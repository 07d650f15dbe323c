// The main window's station-wide commands: export and import of the station's
// settings, clock synchronisation of the IP devices, and the storage settings
// that follow the main settings.
#include "korvan3/shell/MainForm.h"

#include <QFileDialog>
#include <QLabel>

#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/MultiScreenFile.h"
#include "korvan3/shell/ClockSync.h"
#include "korvan3/shell/ShellTexts.h"
#include "platform/Process.h"
#include "Vaultdev.h"

namespace k3 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackupMainSettings = "backup_MS.o";
constexpr const char* kBackupTree = "backup_tree.o";
constexpr const char* kBackupMonitorTree = "backup_mTree.o";

// Whether the file is a camera tree file this program reads (signature and
// version); its sources are built only when it is applied.
bool treeFileReadable(const fs::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes || bytes->size() < treefile::kHeaderSize) return false;
    treefile::scramble(*bytes);
    return treefile::parseHeader(std::span<const std::uint8_t, treefile::kHeaderSize>(bytes->data(),
                                                                                      treefile::kHeaderSize))
        .has_value();
}

} // namespace

fs::path TForm1::program(const std::string& windowsName) const {
    return options_.programPath ? options_.programPath(windowsName) : platform::programPath(windowsName);
}

std::optional<fs::path> TForm1::askFolder(const QString& title) {
    if (options_.chooseFolder) return options_.chooseFolder(title);
    const QString dir = QFileDialog::getExistingDirectory(this, title);
    if (dir.isEmpty()) return std::nullopt;
    return fs::path(dir.toStdString());
}

bool TForm1::ExportSettings() {
    const auto folder = askFolder(QString::fromStdString(shellText("s_Export_settings")));
    SettingsSaveContext ctx;
    if (storage_) {
        ctx.diskLetters = [this] { const char* l = GetDiskLetters(storage_); return std::string(l ? l : ""); };
        ctx.diskFullAction = [this] { return GetDiskFullAction(storage_); };
    }
    const std::vector<SettingsTransferStep> steps = {
        {kBackupMainSettings,
         [this, ctx](const fs::path& f) { return MainSettingsFile::Save(K3S, f / kBackupMainSettings, ctx); }},
        // The monitor tree with its layouts, and beside it the monitors'
        // screen files, which an import reads back.
        {kBackupMonitorTree, [this](const fs::path& f) { return monitorTree_->Save(f / kBackupMonitorTree); }},
        {kBackupTree, [this](const fs::path& f) { return camTree_->Save(f / kBackupTree); }},
    };
    return exportSettings(folder, steps, shellText);
}

bool TForm1::ImportSettings() {
    const auto folder = askFolder(QString::fromStdString(shellText("s_Import_settings")));
    // Every file is checked before any is applied, so a folder that lacks one
    // never leaves a half-imported station.
    auto imported = std::make_shared<TK3MainSettingsStruct>();
    const std::vector<SettingsTransferStep> steps = {
        {kBackupMainSettings,
         [this, imported](const fs::path&) {
             K3S = *imported;
             applyStorageSettings();
             TArchivePanel::SetLang(K3S.Lang);
             SetAddonsLang(K3S.Lang);
             FShowTime = K3S.ShowTime;
             clock_->setVisible(FShowTime);
             ComponentPlace();
             return true;
         },
         [imported](const fs::path& f) { return MainSettingsFile::Load(*imported, f / kBackupMainSettings); }},
        {"ms_%d.o",
         [this](const fs::path& f) {
             for (TK3MultiScreen* screen : MonitorScreens())
                 if (!screen->Load(f)) return false;
             return true;
         },
         [this](const fs::path& f) {
             for (TK3MultiScreen* screen : MonitorScreens())
                 if (!readMultiScreenFile(multiScreenFilePath(f, screen->ScreenNum))) return false;
             return true;
         }},
        {kBackupTree, [this](const fs::path& f) { return camTree_->Load(f / kBackupTree); },
         [](const fs::path& f) { return treeFileReadable(f / kBackupTree); }},
    };
    const bool ok = importSettings(folder, steps, shellText);
    // The station's own files follow what was imported at once.
    if (ok) SaveAllSettings();
    return ok;
}

void TForm1::applyStorageSettings() {
    if (!storage_) return;
    if (const char* now = GetDiskLetters(storage_); now && *now) DelDiskLetter(storage_, now);
    if (!K3S.DiskLetters.empty()) AddDiskLetter(storage_, K3S.DiskLetters.c_str());
    SetMinFreeSize(storage_, static_cast<std::int64_t>(K3S.MinFreeSize) * 1048576);
    SetDiskFullAction(storage_, K3S.DiskFullAct);
}

void TForm1::SynchronizeClocks() {
    if (camTree_ && clockSync_) clockSync_->Run(clockSyncDevices(*camTree_));
}

} // namespace k3
