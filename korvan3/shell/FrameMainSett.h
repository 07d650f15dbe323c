// TFrameMainSett: the main options of the settings window, page by page:
// "Main Sett" (language, skin, processor load, clock, export and import,
// clock synchronisation of the IP devices), "MS" (logo of the main screen),
// "write" (record disks, free-space limit, action when the disks are full),
// "security" (users and rights) and "EVENT LOG" (logging switch, service
// address, event types, viewer). Everything but the event log acts at once;
// the event log is stored when the frame is saved.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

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

class TFrameMainSett : public QWidget {
    Q_OBJECT
public:
    explicit TFrameMainSett(TSettingsHost& host, QWidget* parent = nullptr);

    // Fills every page from the owners.
    void Fill();
    // Stores the event-log page; the users are saved when their page is left.
    void Save();
    void ReloadLang();
    // The "write" page from the storage library.
    void FillDisks();

    QTabWidget* pages() const { return pages_; }
    // Settings were imported: the station has a camera tree of new objects.
    std::function<void()> onImported;

private:
    void diskTicked(char letter, bool on);
    void pageChanged(int index);
    // A form label whose text follows the language.
    QLabel* label(const char* key);
    struct Label {
        QLabel* label;
        const char* key;
    };
    std::vector<Label> labels_;

    TSettingsHost& host_;
    bool filling_ = false;
    bool filled_ = false;
    QTabWidget* pages_ = nullptr;
    // Main Sett
    QComboBox* cbLang = nullptr;
    QComboBox* cbSkin = nullptr;
    QCheckBox* chkCpu = nullptr;
    QCheckBox* chkTime = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnSync = nullptr;
    QCheckBox* chkAutoSync = nullptr;
    QSpinBox* seSyncInterval = nullptr;
    // MS
    QCheckBox* chkPaintLogo = nullptr;
    // write
    QListWidget* disks_ = nullptr;
    QPushButton* btnRefresh = nullptr;
    QSpinBox* seDiskLim = nullptr;
    QComboBox* cbDiskFull = nullptr;
    // security
    QWidget* security_ = nullptr;
    QWidget* usersPage_ = nullptr;
    int lastPage_ = 0;
    // EVENT LOG
    QCheckBox* chkLogEvents = nullptr;
    QLineEdit* edtLoggerIP = nullptr;
    std::string shownLoggerIP_;   // the address as filled, to store it only when changed
    QListWidget* eventTypes_ = nullptr;
    QPushButton* btnViewer = nullptr;
};

} // namespace k3
