// TPlayerForm: the archive player's window, "Korvan Player" - the window the
// main program's archive button starts and finds again by its title.
//
// Left, the screens (as many as /SCREEN_COUNT asks, in the grid or mosaic
// of the main window) and below them the multi-camera time line: one row
// per shown camera, each the archive panel of the main program (calendar
// button, backup button, time line, play controls) playing into its
// screen. With "Sync" on, positioning one row moves every row to the same
// second, and Play / Pause act on all, so several cameras run side by side
// in time. Right, the calendar of the archive, the cameras of the day (only
// those the user may see), the day's marks (go to, add, delete), snapshot
// and export of a span through the video converter.
//
// The archive is read through a storage instance that never deletes
// anything (CreateVaultdevReader) on the drives of /DRIVES.
#pragma once

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/archive/Mark.h"
#include "platform/LocalWindows.h"
#include "player/PlayerOptions.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace k3 {
class TMiniCalendar;
class TMiniTimeLine;
class TSimpleCalendar;
} // namespace k3

namespace k3::player {

class TPlayerCell;

class TPlayerForm : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Korvan Player";

    explicit TPlayerForm(PlayerOptions options, QWidget* parent = nullptr);
    ~TPlayerForm() override;

    // False when another player of this station already has the title.
    bool listening() const { return server_ && server_->listening(); }

    // The day shown by every row and listed on the right.
    void SetDate(TDateTime day);
    TDateTime Date() const { return day_; }
    // Puts a camera into a screen (replacing what it showed); false when the
    // user may not see it.
    bool ShowCamera(int cell, const std::string& server, const std::string& cam);
    void SelectCell(int cell);
    int SelectedCell() const { return selected_; }
    // Every shown camera to `second` of the day, playing or paused.
    void SeekAll(std::int32_t second, bool play);
    void PlayAll(bool play);

    // The day's marks of the cameras the user may see, by time.
    const std::vector<TMark>& Marks() const { return marks_; }
    void LoadMarks();
    // Shows the mark's camera (in the selected screen unless it is shown
    // already) and moves every row to the marked second, paused.
    bool GoToMark(std::size_t index);
    // A player mark (mtKPManual) at the selected screen's cursor.
    bool AddMark(const std::string& text);
    bool DeleteMark(std::size_t index);
    // The selected screen's picture as a JPEG below /SCREENSHOT_PATH.
    std::optional<std::filesystem::path> Snapshot();
    // The selected camera's record files that overlap [from, to] (seconds of
    // the day), handed to the video converter.
    bool ExportSpan(std::int32_t from, std::int32_t to);

    std::vector<TPlayerCell*> cells() const { return cells_; }
    QTreeWidget* cameraList() const { return cameras_; }
    QTreeWidget* markList() const { return marksView_; }
    TMiniCalendar* calendar() const { return calendar_; }
    QCheckBox* syncBox() const { return sync_; }
    const PlayerOptions& options() const { return options_; }

    // How the converter is started (tests replace it).
    std::function<std::optional<pid_t>(const std::filesystem::path&, const std::vector<std::string>&)> startProgram;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void placeCells();
    void fillCameras();
    void fillMarks();
    void positioned(TMiniTimeLine* line, std::int32_t second);
    void clickDate(TSimpleCalendar* sender, TDateTime date);
    QString text(const char* key) const;
    int cellOf(const std::string& server, const std::string& cam) const;

    PlayerOptions options_;
    std::unique_ptr<platform::WindowServer> server_;
    TDateTime day_ = 0;
    int selected_ = 0;
    int screenType_ = 0;
    std::vector<TPlayerCell*> cells_;
    std::vector<TMark> marks_;

    QWidget* screens_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    TMiniCalendar* calendar_ = nullptr;
    QLabel* dayLabel_ = nullptr;
    QTreeWidget* cameras_ = nullptr;
    QTreeWidget* marksView_ = nullptr;
    QCheckBox* sync_ = nullptr;
    QTimeEdit* from_ = nullptr;
    QTimeEdit* to_ = nullptr;
};

} // namespace k3::player
