// TArchivePanel: the archive panel of a screen cell and the playback it drives.
#include "korvan3/archive/ArchivePanel.h"

#include <QEvent>
#include <QResizeEvent>

#include <cmath>
#include <exception>

#include "common/K3Logger.h"
#include "korvan3/archive/BackupCommand.h"
#include "korvan3/archive/MiniCalendar.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/archive/MiniTimeLineView.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/controls/Skin.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace k3 {

namespace {

// The cursor may run ahead of the player into the next record for this many
// ticks before the panel gives up waiting for the player's end of file.
constexpr int kMaxPendingTicks = 3;

// Shared by every panel and atomic, so any thread may set or read the language without a data
// race; it holds lUKR until SetLang is called.
std::atomic<TLang> g_lang{TLang::lUKR};

// Resolves one entry point into fn and writes error only while it is still empty, so the message
// names the first entry that failed to resolve; answers whether this one was found.
template <typename F>
bool resolve(const platform::DynamicLibrary& lib, F& fn, const char* name, std::string& error)
{
    fn = lib.get<F>(name);
    if (!fn && error.empty())
        error = std::string("KorvanPlay: no ") + name;
    return fn != nullptr;
}

// Opens the player library and resolves all seventeen entries; any failure leaves loaded false,
// and every caller that checks loaded then skips the player.
TKorvanPlayEntries loadKorvanPlay()
{
    // Kept open for the process: player threads may still run during exit.
    static platform::DynamicLibrary lib;
    TKorvanPlayEntries e;
    // When the open fails nothing is resolved, and error carries the library's own message.
    if (!lib.open("KorvanPlay.dll")) {
        e.error = lib.error();
        WriteLog("TArchivePanel: " + e.error);
        return e;
    }
    bool ok = true;
    // The &= does not short-circuit, so every resolve runs even after a failure, and each field
    // ends up holding its pointer or null.
    ok &= resolve(lib, e.OpenFile, "_OpenFile", e.error);
    ok &= resolve(lib, e.CloseFile, "_CloseFile", e.error);
    ok &= resolve(lib, e.Play, "_Play", e.error);
    ok &= resolve(lib, e.Pause, "_Pause", e.error);
    ok &= resolve(lib, e.Stop, "_Stop", e.error);
    ok &= resolve(lib, e.Fast, "_Fast", e.error);
    ok &= resolve(lib, e.Slow, "_Slow", e.error);
    ok &= resolve(lib, e.GetPlaySpeed, "_GetPlaySpeed", e.error);
    ok &= resolve(lib, e.OneByOne, "_OneByOne", e.error);
    ok &= resolve(lib, e.OneByOneBack, "_OneByOneBack", e.error);
    ok &= resolve(lib, e.SetPlayedTimeEx, "_SetPlayedTimeEx", e.error);
    ok &= resolve(lib, e.GetPlayedTimeMs, "_GetPlayedTimeMs", e.error);
    ok &= resolve(lib, e.GetPlayedFrameNum, "_GetPlayedFrameNum", e.error);
    ok &= resolve(lib, e.GetFrameWallClockMs, "_GetFrameWallClockMs", e.error);
    ok &= resolve(lib, e.RefreshPlay, "_RefreshPlay", e.error);
    ok &= resolve(lib, e.CapturePicture, "_CapturePicture", e.error);
    ok &= resolve(lib, e.SetEndCallBack, "_SetEndCallBack", e.error);
    e.loaded = ok;
    if (!ok)
        WriteLog("TArchivePanel: " + e.error);
    return e;
}

// Tooltip text of the calendar button: the shown day as day.month.year.
QString dateHint(TDateTime date)
{
    return QString::fromStdString(formatDateTime("dd.mm.yyyy", date));
}

} // namespace

const TKorvanPlayEntries& korvanPlay()
{
    // A function-local static: it is built on the first call, its initialization is thread-safe by
    // the language, and it is never retried, so a library missing at first use stays missing for
    // the process.
    static const TKorvanPlayEntries entries = loadKorvanPlay();
    return entries;
}

void TArchivePanel::SetLang(TLang lang) { g_lang = lang; }
TLang TArchivePanel::Lang() { return g_lang; }

int TArchivePanel::TimerInterval(int speed)
{
    // Each step below 0 doubles the interval and each step above halves it: -4 gives ldexp(1000,
    // 4) = 16000, 0 gives 1000, and 3 gives 1000 / 8 = 125.
    const double ms = speed < 0 ? std::ldexp(1000.0, -speed) : 1000.0 / std::ldexp(1.0, speed);
    return static_cast<int>(std::lround(ms));
}

TArchivePanel::TArchivePanel(QWidget* owner, TDateTime Date, const QString& Cam, const QString& Group,
                             std::int32_t /*nPort*/, const std::string& /*DiskList*/, std::uint32_t VideoScreenHandle)
    : QWidget(owner), owner_(owner)
{
    FVideoScreen = VideoScreenHandle;
    setAutoFillBackground(true);
    // The default starter of the backup program; startProgram is public, so it can be replaced
    // before a backup is started.
    startProgram = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
        return platform::startProcess(program, args);
    };

    // Every button reports its Tag to the single ButtonClick, so the tags here must match the
    // cases there.
    auto makeButton = [this](QWidget* parent, const QString& name, int tag) {
        auto* b = new TGraphicButton(parent);
        b->Name = name;
        b->Tag = tag;
        connect(b, &TGraphicButton::clicked, this, [this](TGraphicButton* sender) { ButtonClick(sender->Tag); });
        return b;
    };
    btn_calendar = makeButton(this, QStringLiteral("calendar"), 0);
    btn_calendar->setToolTip(dateHint(Date));
    btn_backup = makeButton(this, QStringLiteral("backup"), 7);

    tl = new TMiniTimeLineView(this);
    for (std::size_t g = 0; g < ButtonsGroup.size(); ++g)
        ButtonsGroup[g] = new QWidget(this);
    // Buttons 1 and 4, 2 and 5, and 3 and 6 share an x position (0, 20 and 40), and three 20-pixel
    // buttons fill kGroupWidth.
    for (int i = 0; i < 6; ++i) {
        // Tags 1 … 3 (step back, play, step forward) show while paused,
        // 4 … 6 (slower, pause, faster) while playing.
        QWidget* group = ButtonsGroup[i < 3 ? 1 : 0];
        auto* b = makeButton(group, QStringLiteral("mtl_%1").arg(i), i + 1);
        b->setGeometry((i % 3) * kHeight, 0, kHeight, kHeight);
        PlayControlButtons[static_cast<std::size_t>(i)] = b;
    }

    // The time line's three callbacks route cursor movement into the panel's file handling
    // (onVideo, onEndLine, onSetInPos).
    TMiniTimeLine& line = tl->line();
    line.SetCamera(Group, Cam);
    line.SetOnVideo([this](TMiniTimeLine*, const std::string& name) { onVideo(name); });
    line.SetOnEndLine([this](TMiniTimeLine*) { onEndLine(); });
    line.SetOnSetInPos([this](TMiniTimeLine*, const std::string& name, std::int64_t pos) { onSetInPos(name, pos); });
    line.SetDate(Date);

    // The panel starts paused at speed 0, so group 1 (step back, play, step forward) is the
    // visible one.
    PlayState = 0;
    PlaySpeed = 0;
    ButtonsGroup[0]->hide();
    ButtonsGroup[1]->show();
    // Width comes from the owner, or 400 without one; placeInOwner then docks the panel to the
    // owner's bottom edge.
    resize(owner ? owner->width() : 400, kHeight);
    placeInOwner();
    layoutChildren();
}

TArchivePanel::~TArchivePanel()
{
    // The timer goes first so no tick runs against a closed player.
    killTimer();
    closeFile();
    if (owner_)
        owner_->removeEventFilter(this);
    // The calendar is a child of the owner cell rather than of the panel, so without this it would
    // outlive the panel.
    delete cal;
}

TMiniTimeLine& TArchivePanel::line() { return tl->line(); }

TGraphicButton* TArchivePanel::button(int tag) const
{
    // Tag 0 is the calendar, 7 is backup, and 1 … 6 are the play controls; any other tag answers
    // nullptr.
    if (tag == 0) return btn_calendar;
    if (tag == 7) return btn_backup;
    if (tag >= 1 && tag <= 6) return PlayControlButtons[static_cast<std::size_t>(tag - 1)];
    return nullptr;
}

// --- placing -----------------------------------------------------------------

void TArchivePanel::placeInOwner()
{
    if (!owner_) return;
    // The panel watches the owner's resize events to stay at its bottom; SetNewParent removes the
    // filter from the old owner first.
    owner_->installEventFilter(this);
    setGeometry(0, owner_->height() - kHeight, owner_->width(), kHeight);
    // Lifts the strip above its siblings in the cell, so the video surface does not cover it.
    raise();
}

void TArchivePanel::layoutChildren()
{
    // Left to right: the calendar square, then the 16-pixel backup button, then the time line from
    // x 40 up to the right-hand 60-pixel group area. At width 400, the time line spans 40 … 340
    // and the groups sit at 340; the max() calls keep sizes positive in very narrow cells.
    const int w = width();
    btn_calendar->setGeometry(0, 0, kHeight, kHeight);
    btn_backup->setGeometry(kHeight + 2, 2, 16, 16);
    const int left = kHeight + 2 + 16 + 2;
    tl->setGeometry(left, 0, std::max(1, w - left - kGroupWidth), kHeight);
    // Both groups take the same rectangle; only the shown one is visible.
    for (QWidget* g : ButtonsGroup) g->setGeometry(std::max(0, w - kGroupWidth), 0, kGroupWidth, kHeight);
}

bool TArchivePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Only the owner's resize moves the panel; the event is always passed on and never consumed.
    if (watched == owner_ && event->type() == QEvent::Resize)
        setGeometry(0, owner_->height() - kHeight, owner_->width(), kHeight);
    return QWidget::eventFilter(watched, event);
}

void TArchivePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void TArchivePanel::SetNewParent(QWidget* nParent, std::uint32_t nHandle)
{
    // Once the filter is off the old cell, that cell's resizes no longer move the panel.
    if (owner_) owner_->removeEventFilter(this);
    owner_ = nParent;
    setParent(nParent);
    FVideoScreen = nHandle;
    placeInOwner();
    // Qt hides a widget when its parent changes, so it must be shown again.
    show();
    // The calendar moves with the panel to the new cell and starts hidden there.
    if (cal) {
        cal->hide();
        cal->setParent(nParent);
    }
    // The player draws into the surface it was given at _Play: open again
    // into the new one at the cursor's second, in the same play state.
    const std::int32_t second = line().currentTime();
    const bool playing = PlayState == 1;
    closeFile();
    if (playing) {
        SetTime(second);
    } else {
        // As in SetTime, the flag is raised only around the cursor move, so the time line can
        // report the file position.
        line().LineSP.SetInPos = true;
        line().SetTime(second);
        line().LineSP.SetInPos = false;
        const TRecordUnderCursor f = line().fileUnderCursor();
        // closeFile emptied PlayedFile, so this opens the record under the cursor unless the time
        // line's own report already did, for example at a record's first second, where none comes.
        if (f.index >= 0 && f.path != PlayedFile) onSetInPos(f.path, f.posMs);
    }
}

void TArchivePanel::ResizeVideo()
{
    // Redraws through the player only when a file is open and the library is loaded.
    if (const std::uint32_t h = vHandle; h && korvanPlay().loaded) korvanPlay().RefreshPlay(h);
}

void TArchivePanel::SetSkin()
{
    // Every button gets the time-line back colour and images from the skin's Buttons folder; the
    // calendar is reskinned only when it already exists.
    const auto folder = skinFolder() / "Buttons";
    const QColor back = skinColor(scTimeLineBack);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    setPalette(pal);
    btn_calendar->setBackColor(back);
    btn_calendar->LoadSkin(folder);
    btn_backup->setBackColor(back);
    btn_backup->LoadSkin(folder);
    for (TGraphicButton* b : PlayControlButtons) {
        b->setBackColor(back);
        b->LoadSkin(folder);
    }
    line().SetSkin();
    if (cal) cal->SetSkin();
}

// --- play state --------------------------------------------------------------

void TArchivePanel::setTimer(int intervalMs)
{
    // The flag records whether the platform accepted the timer. Ticks come back through
    // handleMessage under the id kPlayTimer.
    timerActive_ = platform::SetTimer(targetId(), kPlayTimer, intervalMs);
}

void TArchivePanel::killTimer()
{
    // Repeated calls do nothing further once the flag is false.
    if (timerActive_) platform::KillTimer(targetId(), kPlayTimer);
    timerActive_ = false;
}

void TArchivePanel::Pause(bool bPause)
{
    const TKorvanPlayEntries& kp = korvanPlay();
    const std::uint32_t h = vHandle;
    // Pausing happens only when bPause is set and the panel is playing.
    if (bPause && PlayState != 0) {
        PlayState = 0;
        killTimer();
        ButtonsGroup[0]->hide();
        ButtonsGroup[1]->show();
        if (h && kp.loaded) kp.Pause(h, 1);
        return;
    }
    // Resume - also when asked to pause while paused: the pause buttons toggle.
    PlayState = 1;
    ButtonsGroup[1]->hide();
    ButtonsGroup[0]->show();
    // Resuming always recreates the timer at the current speed's interval; ButtonClick relies on
    // this to apply a new speed.
    const int interval = TimerInterval(PlaySpeed);
    if (h && kp.loaded) kp.Pause(h, 0);
    setTimer(interval);
}

void TArchivePanel::Stop()
{
    // This leaves PlayState and the visible button group unchanged.
    killTimer();
    closeFile();
}

void TArchivePanel::SetTime(std::int32_t Sec)
{
    // A jump drops any switch that was waiting for the player's end of file.
    pendingFile_.clear();
    TMiniTimeLine& l = line();
    // The cursor's second inside its file: the player goes to that picture.
    l.LineSP.SetInPos = true;
    l.SetTime(Sec);
    l.LineSP.SetInPos = false;
    // The first second of a record (or a gap before one) is announced by no
    // event: open the record at its start.
    const TRecordUnderCursor f = l.fileUnderCursor();
    if (f.index >= 0 && f.posMs == 0) onSetInPos(f.path, 0);
    // This always resumes, and restarts the timer even when the panel was already playing.
    Pause(false);
}

void TArchivePanel::WMTimer()
{
    try {
        // pendingTicks_ starts at 0 when the wait begins, so with kMaxPendingTicks = 3 the switch
        // is forced on the third tick.
        if (!pendingFile_.empty() && ++pendingTicks_ >= kMaxPendingTicks) {
            // The player lags too far behind the cursor: switch anyway.
            const std::string next = pendingFile_;
            openFile(next);
        }
        line().IncTime(1);
    } catch (const std::exception& e) {
        killTimer();
        PlayState = 0;
        ButtonsGroup[0]->hide();
        ButtonsGroup[1]->show();
        if (const std::uint32_t h = vHandle; h && korvanPlay().loaded) korvanPlay().Pause(h, 1);
        WriteLog(std::string("TArchivePanel.WMTimer Error : ") + e.what());
        platform::MessageBox("Archive panel error", "", platform::MB_ICONERROR);
    }
}

void TArchivePanel::ButtonClick(int tag)
{
    const TKorvanPlayEntries& kp = korvanPlay();
    const std::uint32_t h = vHandle;
    // Without an open file or the library, the speed and play state still change, but the player
    // is not told.
    const bool can = h && kp.loaded;
    switch (tag) {
    case 0:
        showCalendar();
        break;
    case 1:
    case 4:
        // Tag 4 (playing) slows down, and tag 1 (paused) steps back one picture. At speed 0,
        // slowing gives -1: the timer restarts at 2000 ms and the player gets one Slow. At
        // kMinSpeed nothing happens.
        if (PlayState == 1) {
            if (PlaySpeed > kMinSpeed) {
                --PlaySpeed;
                Pause(true);
                Pause(false);
                if (can) kp.Slow(h);
            }
        } else if (can) {
            kp.OneByOneBack(h);
        }
        break;
    // While paused, Pause(true) resumes (see Pause), so tag 2 acts as play.
    case 2:
    case 5:
        Pause(true);
        break;
    case 3:
    case 6:
        if (PlayState == 1) {
            if (PlaySpeed < kMaxSpeed) {
                ++PlaySpeed;
                Pause(true);
                Pause(false);
                if (can) kp.Fast(h);
            }
        } else if (can) {
            kp.OneByOne(h);
        }
        break;
    case 7:
        // A backup needs a played file.
        if (!PlayedFile.empty()) startBackup();
        break;
    default:
        break;
    }
}

// --- files -------------------------------------------------------------------

void TArchivePanel::closeFile()
{
    // exchange reads and zeroes the handle in one step; after this, playerEnd ignores any
    // WM_PLAYEND already posted for the old handle, since it no longer matches vHandle.
    const std::uint32_t h = vHandle.exchange(0);
    if (h && korvanPlay().loaded) {
        korvanPlay().SetEndCallBack(h, nullptr, nullptr);
        korvanPlay().Stop(h);
        korvanPlay().CloseFile(h);
    }
    PlayedFile.clear();
    endReached_ = false;
}

void TArchivePanel::openFile(const std::string& FileName)
{
    // Any open settles a pending switch.
    pendingFile_.clear();
    pendingTicks_ = 0;
    // Reopening the same file is skipped, so the player keeps its position.
    if (FileName == PlayedFile) return;
    closeFile();
    // PlayedFile is set before the checks, so an empty name or a missing library leaves nothing
    // open but the name recorded.
    PlayedFile = FileName;
    const TKorvanPlayEntries& kp = korvanPlay();
    if (FileName.empty() || !kp.loaded) return;
    // A handle of 0 means the open failed.
    const std::uint32_t h = kp.OpenFile(FileName.c_str());
    vHandle = h;
    if (!h) {
        WriteLog("TArchivePanel: cannot open " + FileName);
        return;
    }
    kp.SetEndCallBack(h, &TArchivePanel::endCallBack,
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(targetId())));
    kp.Play(h, FVideoScreen);
    // A fresh handle is brought to the panel's speed by repeating the one-step calls: speed -2
    // gives two Slow calls, and 3 gives three Fast calls.
    for (int i = 0; i < -PlaySpeed; ++i) kp.Slow(h);
    for (int i = 0; i < PlaySpeed; ++i) kp.Fast(h);
    // Play binds the surface; a paused panel pauses right away.
    if (PlayState == 0) kp.Pause(h, 1);
}

void TArchivePanel::onVideo(const std::string& FileName)
{
    // The cursor is back in, or still in, the played record, so a waiting switch is dropped.
    if (FileName == PlayedFile) {
        pendingFile_.clear();
        return;
    }
    // The record right after the one being shown, without a gap between
    // them (files of one recording, rotated).
    bool follows = false;
    const OneDay& day = line().day();
    for (std::size_t i = 0; i + 1 < day.names.size() && !follows; ++i)
        follows = day.names[i] == PlayedFile && day.names[i + 1] == FileName && day.st[i + 1] <= day.dur[i] + 1;
    // The cursor crossed into the record that follows the one being shown
    // while the player still has pictures of it: switch at its end of file.
    if (follows && PlayState == 1 && vHandle != 0 && !endReached_) {
        if (pendingFile_ != FileName) {
            pendingFile_ = FileName;
            pendingTicks_ = 0;
        }
        return;
    }
    openFile(FileName);
    // Played on from the record before, the file starts at its first
    // picture. Reached otherwise (a jump, over a gap), it shows the cursor's
    // second: a file that begins with pictures from before its start second
    // (pre-record) would otherwise lag the time line by them.
    if (!follows) {
        const TRecordUnderCursor f = line().fileUnderCursor();
        const TKorvanPlayEntries& kp = korvanPlay();
        // The seek applies only when the cursor's record is this very file.
        if (const std::uint32_t h = vHandle; h && kp.loaded && f.path == FileName) {
            kp.SetPlayedTimeEx(h, static_cast<std::int32_t>(f.posMs));
            if (PlayState == 0) kp.Pause(h, 1);
        }
    }
}

void TArchivePanel::onEndLine()
{
    // Past the last record there is nothing to switch to; playing stops, but the file stays open.
    pendingFile_.clear();
    if (PlayState == 1) Pause(true);
}

void TArchivePanel::onSetInPos(const std::string& FileName, std::int64_t Pos)
{
    openFile(FileName);
    const TKorvanPlayEntries& kp = korvanPlay();
    if (const std::uint32_t h = vHandle; h && kp.loaded) {
        // A day's milliseconds (86,400,000) fit the int32 argument. The seek moves the player away
        // from the end, so the end flag is cleared.
        kp.SetPlayedTimeEx(h, static_cast<std::int32_t>(Pos));
        endReached_ = false;
        if (PlayState == 0) kp.Pause(h, 1);
    }
}

void TArchivePanel::endCallBack(std::uint32_t handle, void* user)
{
    // The player's thread: only post.
    const auto id = static_cast<platform::TargetId>(reinterpret_cast<std::uintptr_t>(user));
    // The handle rides in wParam so playerEnd can tell a stale end from the current file's.
    platform::PostMessage(id, WM_PLAYEND, handle, 0);
}

void TArchivePanel::playerEnd(std::uint32_t handle)
{
    // An end from a file already closed or replaced is ignored.
    if (handle == 0 || handle != vHandle) return;
    // The flag is kept even while paused, so a later onVideo switches at once instead of waiting.
    endReached_ = true;
    if (PlayState != 1) return;
    // The cursor already waits in the next record: switch to it now.
    if (!pendingFile_.empty()) {
        const std::string next = pendingFile_;
        openFile(next);
        return;
    }
    // The player is ahead of the cursor: move the cursor on to the next
    // record, which opens it at its first picture.
    const OneDay& day = line().day();
    for (std::size_t i = 0; i + 1 < day.names.size(); ++i) {
        if (day.names[i] == PlayedFile) {
            // With endReached_ set, onVideo skips the wait and opens the next record at its first
            // picture; when PlayedFile is the last name, the loop finds no successor.
            line().SetTime(day.st[i + 1]);
            return;
        }
    }
    // The last record: a file still being written goes on when it grows.
}

void TArchivePanel::handleMessage(platform::Message& m)
{
    try {
        // Other timers are ignored; exceptions are logged and never leave the message handler.
        if (m.msg == platform::WM_TIMER && m.wParam == kPlayTimer)
            WMTimer();
        else if (m.msg == WM_PLAYEND)
            playerEnd(static_cast<std::uint32_t>(m.wParam));
    } catch (const std::exception& e) {
        WriteLog(std::string("TArchivePanel.handleMessage Error : ") + e.what());
    } catch (...) {
        WriteLog("TArchivePanel.handleMessage Error");
    }
}

bool TArchivePanel::ScreenShot(const std::filesystem::path& FileName)
{
    const std::uint32_t h = vHandle;
    // A non-zero CapturePicture result counts as success; the path goes over as a narrow string.
    return h && korvanPlay().loaded && korvanPlay().CapturePicture(h, FileName.string().c_str()) != 0;
}

// --- date picker and backup --------------------------------------------------

void TArchivePanel::showCalendar()
{
    QWidget* owner = owner_ ? owner_ : parentWidget();
    if (!cal) {
        // Built on first use as a child of the owner cell, set to today, and wired to clickDate.
        cal = new TMiniCalendar(owner);
        cal->resize(kCalendarSize, kCalendarSize);
        cal->SetCamera(line().Camera.Group, line().Camera.CamName);
        cal->hide();
        cal->SetDate(dateOf(now()));
        cal->SetSkin();
        cal->OnClickDate.Add(this, &TArchivePanel::clickDate);
    }
    // A second click hides the calendar again.
    if (cal->isVisible()) {
        cal->hide();
        return;
    }
    int side = kCalendarSize;
    const int w = owner ? owner->width() : kCalendarSize + 10;
    const int h = owner ? owner->height() : kCalendarSize + 10;
    // In a small cell the calendar shrinks to the shorter side. For a 400×300 owner it keeps 150
    // and sits at (245, 5); for a 100×80 owner it gets side 80 at (15, 5).
    if (w < kCalendarSize + 1 || h <= kCalendarSize) side = std::min(w, h);
    cal->resize(side, side);
    cal->move(w - side - 5, 5);
    cal->show();
    cal->raise();
}

void TArchivePanel::clickDate(TSimpleCalendar* /*sender*/, TDateTime date)
{
    // A new day resets the cursor to second 0, which reaches the file handling through the time
    // line's callbacks.
    line().SetDate(date);
    btn_calendar->setToolTip(dateHint(date));
    if (cal) cal->hide();
    line().SetTime(0);
}

void TArchivePanel::startBackup()
{
    // Language code, skin colours in BGR order and the played file go to the backup program.
    TBackupCommand cmd;
    cmd.lang = langCode(Lang());
    cmd.backColor = toBgr(skinColor(scGradientTop));
    cmd.fontColor = toBgr(skinColor(scText));
    cmd.file = PlayedFile;
    const std::filesystem::path program = platform::programPath("arcsaver.exe");
    // An empty startProgram counts as a failure to start.
    const std::optional<pid_t> pid = startProgram ? startProgram(program, cmd.arguments()) : std::nullopt;
    if (pid) return;
    // On failure the full command line is logged and an error box is shown.
    WriteLog("TArchivePanel: cannot start " + program.string() + " " + cmd.commandLine());
    platform::MessageBox("Can not run " + program.string(), "", platform::MB_ICONERROR);
}

} // namespace k3
