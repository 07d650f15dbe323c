// TForm3: the backup program's window, "KORVAN 3. BACKUPER" - a small wizard.
// Normal mode: step 1 (date and time interval) -> Next -> the search over
// every candidate drive, then steps 2 and 3 (rows per source, target drive)
// -> Backup. Player mode (started with parameters, as the archive panel
// does for the file it plays): the given files, language and colours; the
// wizard starts at steps 2 and 3.
//
// Threads: the window's thread owns every control; the search and the copy
// run on threads of their own, which the window polls every 300 ms (the
// search timer and the information timer).
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arcsaver/MyBackup.h"
#include "arcsaver/MyControls.h"
#include "arcsaver/MyLang.h"
#include "arcsaver/MySearch.h"
#include "arcsaver/Partners.h"
#include "common/DateTime.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace k3::platform {
class VolumeTable;
}

namespace k3::arcsaver {

// The parameters of player mode, taken left to right.
struct PlayerParameters {
    std::optional<std::string> lang;        // the code after "LANG"
    std::optional<std::uint32_t> backColor; // 0x00BBGGRR
    std::optional<std::uint32_t> fontColor;
    std::vector<std::string> files;
    static PlayerParameters Parse(const std::vector<std::string>& args);
};

class TForm3 : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "KORVAN 3. BACKUPER";
    static constexpr int kClientSize = 498;
    static constexpr const char* kNormal = "Normal";
    static constexpr const char* kPlayer = "Player";

    // args: the program's parameters (without the program name); player
    // mode when the first is not empty.
    TForm3(const platform::VolumeTable& volumes, const std::vector<std::string>& args, QWidget* parent = nullptr);
    ~TForm3() override;

    // The main button (Next / Backup), Back, Stop, Convert.
    void MainButtonClick();
    void BackClick();
    void StopClick();
    void ConvertClick();
    void SelectAll();
    void DeselectAll();
    // What the two timers do on each tick.
    void SearchTimerTick();
    void InfoTimerTick();
    void ApplyTexts();

    bool playerMode() const { return MODE_WORK != kNormal; }
    Partners& partners() { return partners_; }
    // The copy running or last run (null before the first).
    My_Backup* backup() const { return bk.get(); }
    bool searching() const { return search_ && !search_->Finished(); }

    // Controls, for tests and for the operator's keyboard.
    QPushButton* mainButton() const { return btnMain_; }
    QPushButton* backButton() const { return btnBack_; }
    QPushButton* stopButton() const { return btnStop_; }
    QPushButton* convertButton() const { return btnConvert_; }
    QTreeWidget* list() const { return list_; }
    QComboBox* diskBox() const { return cbDisk_; }
    QComboBox* langBox() const { return cbLang_; }
    QDateEdit* startDate() const { return dateStart_; }
    QDateEdit* finishDate() const { return dateFinish_; }
    QLineEdit* startTime() const { return timeStart_; }
    QLineEdit* finishTime() const { return timeFinish_; }
    QLabel* statusLine() const { return status_; }
    QLabel* spaceLeft() const { return valSpaceLeft_; }
    QLabel* driveType() const { return valDriveType_; }
    QLabel* diskSpace() const { return valDiskSpace_; }
    QLabel* archiveSizeLabel() const { return valArchiveSize_; }
    QLabel* reservedLabel() const { return valReserved_; }
    QProgressBar* progress() const { return progress_; }
    QWidget* step1() const { return step1_; }
    QWidget* step2() const { return step2_; }
    QMenu* listMenu() const { return menu_; }

    // --- state, as the window keeps it ---
    std::string MODE_WORK = kNormal;
    std::string message_bk;
    std::vector<std::string> Cameras_Path;
    std::vector<std::string> Cameras_Names;
    std::string Disk_List;
    std::vector<std::string> FilesFromPlayer;
    std::vector<ARCHIVE> ARCHIVE_INFO;
    TDateTime BACKUP_TIME_1 = 0, BACKUP_TIME_2 = 0;
    std::int64_t Archive_Size = 0;
    std::int64_t Disk_Size = 0;
    std::int64_t Reserved_Space = 0;
    std::int32_t AllFiles = 0;
    std::vector<CAMERAS_STRUCT> CAMERA_INFO;
    std::int32_t backuped = 0;
    std::string ConverterLang = "UKR";
    My_Lang lang;

private:
    void buildControls();
    void applyColors(const QColor& back, const QColor& font);
    void showStep1(bool show);
    void setListColumns();
    void itemChanged(QTreeWidgetItem* item, int column);
    std::int64_t rowSize(int row) const;
    std::vector<std::string> checkedNames() const;   // normal mode: source names of checked rows
    std::vector<std::string> checkedFiles() const;   // player mode: paths of checked rows
    std::vector<std::string> partnerList() const;
    char targetLetter() const;
    void startCopy();
    void finishCopy();
    void setCopyControls(bool copying);
    std::optional<TDateTime> readTime(QDateEdit* date, QLineEdit* time) const;
    void timeEdited(QLineEdit* edit);
    void languageChosen(int index);

    const platform::VolumeTable& volumes_;
    My_Controls controls_;
    Partners partners_;
    std::unique_ptr<My_Search> search_;
    std::unique_ptr<My_Backup> bk;
    bool copyRunning_ = false;
    bool updatingList_ = false;
    QColor back_ = Qt::white, font_ = Qt::black;

    QTimer Search_Timer;
    QTimer Info_Timer;

    QWidget* step1_ = nullptr;
    QWidget* step2_ = nullptr;
    QWidget* step3_ = nullptr;
    QWidget* info_ = nullptr;
    QLabel* capStep1_ = nullptr;
    QLabel* capStep2_ = nullptr;
    QLabel* capStep3_ = nullptr;
    QLabel* capInfo_ = nullptr;
    QLabel* lblStart_ = nullptr;
    QLabel* lblFinish_ = nullptr;
    QLabel* lblLanguage_ = nullptr;
    QLabel* lblDisk_ = nullptr;
    QLabel* lblSuffix_ = nullptr;
    QLabel* lblDiskSpace_ = nullptr;
    QLabel* lblSpaceLeft_ = nullptr;
    QLabel* lblArchiveSize_ = nullptr;
    QLabel* lblReserved_ = nullptr;
    QLabel* lblDriveType_ = nullptr;
    QLabel* valDiskSpace_ = nullptr;
    QLabel* valSpaceLeft_ = nullptr;
    QLabel* valArchiveSize_ = nullptr;
    QLabel* valReserved_ = nullptr;
    QLabel* valDriveType_ = nullptr;
    QLabel* status_ = nullptr;
    QDateEdit* dateStart_ = nullptr;
    QDateEdit* dateFinish_ = nullptr;
    QLineEdit* timeStart_ = nullptr;
    QLineEdit* timeFinish_ = nullptr;
    QComboBox* cbLang_ = nullptr;
    QComboBox* cbDisk_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QMenu* menu_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* btnMain_ = nullptr;
    QPushButton* btnBack_ = nullptr;
    QPushButton* btnStop_ = nullptr;
    QPushButton* btnConvert_ = nullptr;
};

} // namespace k3::arcsaver
