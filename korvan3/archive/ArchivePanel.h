// TArchivePanel: the 20-pixel strip at the bottom of a screen cell that plays
// a camera's recordings - calendar button, backup button, the time line and
// two groups of play controls - and drives the record-file player library
// (KorvanPlay, loaded by name) file by file as the time-line cursor moves.
//
// Playing: the window timer 1 advances the cursor one second per tick
// (1000 / 2^PlaySpeed ms); the player plays the file under the cursor in
// real time. When the cursor crosses into the next record while the player
// has not yet shown the end of its file, the switch waits for the player's
// end of file, and when the player reaches the end first, the cursor is moved
// to the next record at once: the pictures run on from file to file without
// losing or repeating one.
//
// Threads: everything runs on the user-interface thread. The player's end of
// file callback runs on the player's thread and only posts WM_PLAYEND to the
// panel (a message target: a post for a destroyed panel is dropped).
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/core/Vocabulary.h"
#include "platform/Messages.h"

namespace k3 {

class TGraphicButton;
class TMiniCalendar;
class TMiniTimeLine;
class TMiniTimeLineView;
class TSimpleCalendar;

// The entry points of the record-file player library ("KorvanPlay.dll"),
// resolved once per process. `loaded` is false when the library or one of
// them is missing; the panel then plays nothing.
struct TKorvanPlayEntries {
    bool loaded = false;
    std::string error;
    std::uint32_t (*OpenFile)(const char*) = nullptr;
    std::int32_t (*CloseFile)(std::uint32_t) = nullptr;
    std::int32_t (*Play)(std::uint32_t, std::uint32_t) = nullptr;
    std::int32_t (*Pause)(std::uint32_t, std::int32_t) = nullptr;
    std::int32_t (*Stop)(std::uint32_t) = nullptr;
    std::int32_t (*Fast)(std::uint32_t) = nullptr;
    std::int32_t (*Slow)(std::uint32_t) = nullptr;
    std::int32_t (*GetPlaySpeed)(std::uint32_t) = nullptr;
    std::int32_t (*OneByOne)(std::uint32_t) = nullptr;
    std::int32_t (*OneByOneBack)(std::uint32_t) = nullptr;
    std::int32_t (*SetPlayedTimeEx)(std::uint32_t, std::int32_t) = nullptr;
    std::int64_t (*GetPlayedTimeMs)(std::uint32_t) = nullptr;
    std::int64_t (*GetPlayedFrameNum)(std::uint32_t) = nullptr;
    std::int64_t (*GetFrameWallClockMs)(std::uint32_t) = nullptr;
    std::int32_t (*RefreshPlay)(std::uint32_t) = nullptr;
    std::int32_t (*CapturePicture)(std::uint32_t, const char*) = nullptr;
    std::int32_t (*SetEndCallBack)(std::uint32_t, void (*)(std::uint32_t, void*), void*) = nullptr;
};
const TKorvanPlayEntries& korvanPlay();

class TArchivePanel : public QWidget, public platform::MessageTarget {
    Q_OBJECT
public:
    static constexpr int kHeight = 20;
    static constexpr int kGroupWidth = 60;
    static constexpr int kCalendarSize = 150;
    static constexpr std::uintptr_t kPlayTimer = 1;
    // The player reached the end of a file (wParam = its handle).
    static constexpr std::uint32_t WM_PLAYEND = platform::WM_USER + 20;
    static constexpr int kMinSpeed = -4, kMaxSpeed = 3;

    // Builds the panel for camera Cam of server Group on day Date, drawing
    // into the video surface with handle VideoScreenHandle. nPort and
    // DiskList carry nothing. Paused, speed 0.
    TArchivePanel(QWidget* owner, TDateTime Date, const QString& Cam, const QString& Group, std::int32_t nPort,
                  const std::string& DiskList, std::uint32_t VideoScreenHandle);
    ~TArchivePanel() override;

    // Cursor to second Sec of the day, the player to the picture of that
    // second, and play.
    void SetTime(std::int32_t Sec);
    void Pause(bool bPause);
    // Stops and closes the open file.
    void Stop();
    // The current picture as a JPEG file; false when nothing is shown.
    bool ScreenShot(const std::filesystem::path& FileName);
    // Moves the panel into another cell drawing into surface nHandle; while
    // playing, playback restarts at the time line's current second.
    void SetNewParent(QWidget* nParent, std::uint32_t nHandle);
    // The surface changed size: redraw the current picture.
    void ResizeVideo();
    void SetSkin();
    // One tick of the play timer: the cursor one second on.
    void WMTimer();
    // The shared click handler of all buttons, by tag.
    void ButtonClick(int tag);

    // The language whose code goes to the backup program (the main window
    // sets it from the main settings).
    static void SetLang(TLang lang);
    static TLang Lang();

    // Timer interval of a speed step, ms: 16000 at -4, 1000 at 0, 125 at 3.
    static int TimerInterval(int speed);

    TMiniTimeLine& line();
    TMiniTimeLineView* timeLine() const { return tl; }
    TMiniCalendar* calendar() const { return cal; }
    TGraphicButton* button(int tag) const;
    QWidget* group(int i) const { return ButtonsGroup[static_cast<std::size_t>(i)]; }
    // Whether the play timer runs.
    bool timerActive() const { return timerActive_; }
    // The file the panel waits to switch to at the player's end of file.
    const std::string& pendingFile() const { return pendingFile_; }

    // How the backup program is started (default: platform::startProcess);
    // answers the pid, or nothing when it could not be started.
    std::function<std::optional<pid_t>(const std::filesystem::path&, const std::vector<std::string>&)> startProgram;

    // --- fields, in their declared order ---
    std::atomic<std::uint32_t> vHandle{0};   // read by tests from the painting thread
    TMiniCalendar* cal = nullptr;            // created on first use, owned by the owner window
    TMiniTimeLineView* tl = nullptr;
    TGraphicButton* btn_calendar = nullptr;
    TGraphicButton* btn_backup = nullptr;
    std::array<TGraphicButton*, 6> PlayControlButtons{};
    std::array<QWidget*, 2> ButtonsGroup{};
    std::string PlayedFile;
    std::uint32_t FVideoScreen = 0;
    std::int32_t PlayState = 0;
    std::int32_t PlaySpeed = 0;

protected:
    void handleMessage(platform::Message& m) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onVideo(const std::string& FileName);
    void onEndLine();
    void onSetInPos(const std::string& FileName, std::int64_t Pos);
    void openFile(const std::string& FileName);
    void closeFile();
    void playerEnd(std::uint32_t handle);
    void clickDate(TSimpleCalendar* sender, TDateTime date);
    void showCalendar();
    void startBackup();
    void placeInOwner();
    void layoutChildren();
    void setTimer(int intervalMs);
    void killTimer();
    static void endCallBack(std::uint32_t handle, void* user);

    bool timerActive_ = false;
    // The player has shown the last picture of the open file (as far as it
    // was written).
    bool endReached_ = false;
    // The record the cursor moved into while the player was still showing
    // the previous one, and the ticks it has waited.
    std::string pendingFile_;
    int pendingTicks_ = 0;
    QWidget* owner_ = nullptr;
};

} // namespace k3
