/*
 * Keeps the station in a kiosk state: Engage runs a configured stop-desktop shell command, filters
 * the application's key events so switching and system keys are swallowed, and gives a keyboard
 * grab to the most recently shown registered window. Release undoes these steps and runs the
 * restore-desktop command. A guardian process, fed through a pipe, is started before the desktop
 * is stopped so that it can bring the desktop back if the station ends without Release;
 * stopGuardian sends it "release" and waits. Registered windows are held as QPointer, and their
 * show and hide events move the grab between them.
 */
#include "korvan3/shell/DesktopLock.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "common/K3Logger.h"
#include "platform/Process.h"

extern char** environ;

namespace k3 {

namespace {
// Together with the retry delay, a grab is tried for up to 20 x 100 ms = 2 seconds.
constexpr int kGrabAttempts = 20;        // a window is grabbable once mapped
constexpr int kGrabRetryMs = 100;
constexpr int kCommandWaitMs = 5000;
} // namespace

// Any key with Alt or Meta held is swallowed, such as Alt+F4; Ctrl+C still reaches the window,
// though a press of the Control key alone is swallowed.
bool lockDownSwallows(int key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape: case Qt::Key_Delete:
    case Qt::Key_Super_L: case Qt::Key_Super_R: case Qt::Key_Meta: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R:
    case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_AltGr: case Qt::Key_Menu:
        return true;
    default:
        return (modifiers & (Qt::AltModifier | Qt::MetaModifier)) != 0;
    }
}

TDesktopLock::TDesktopLock(TDesktopLockSettings settings) : settings_(std::move(settings)) {}

// Release does nothing when the lock-down is not engaged.
TDesktopLock::~TDesktopLock() { Release(); }

void TDesktopLock::runCommand(const std::string& command, const char* what) {
    if (command.empty()) return;
    // The station's own setting: the operator chose this command to run.
    const auto pid = platform::startProcess("/bin/sh", {"-c", command});
    if (!pid) {
        WriteLog(std::string("Lock-down: the ") + what + " command could not be started");
        return;
    }
    // Waits at most 5 seconds; a command still running then is left to run rather than killed.
    const auto rc = platform::waitProcess(*pid, kCommandWaitMs);
    if (!rc) WriteLog(std::string("Lock-down: the ") + what + " command still runs; not waiting for it");
    else if (*rc != 0) WriteLog(std::string("Lock-down: the ") + what + " command ended with " + std::to_string(*rc));
}

void TDesktopLock::startGuardian() {
    // With no restore command there is nothing for a guardian to do, and an existing guardian is
    // not started twice.
    if (settings_.restoreCommand.empty() || guardian_ > 0) return;
    int fds[2];
    // Both ends are close-on-exec; the dup2 onto standard input clears the flag in the guardian
    // only, so the write end stays in this process alone and the guardian sees end of input if the
    // station dies.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        WriteLog("Lock-down: no pipe for the guardian; the desktop is restored only on an orderly exit");
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], STDIN_FILENO);
    const std::string prog = settings_.guardian.string();
    // The guardian receives the restore command as its only argument.
    std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>(settings_.restoreCommand.c_str()),
                               nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        WriteLog("Lock-down: the guardian " + prog + " could not be started; the desktop is restored only on an "
                 "orderly exit");
        return;
    }
    guardian_ = pid;
    guardianPipe_ = fds[1];   // close-on-exec: no program the station starts keeps the guardian waiting
}

void TDesktopLock::stopGuardian() {
    if (guardianPipe_ >= 0) {
        static constexpr char kRelease[] = "release\n";
        // The write result is ignored; the pipe is closed right after, so the guardian sees end of
        // input either way.
        const ssize_t w = ::write(guardianPipe_, kRelease, sizeof kRelease - 1);
        (void)w;
        ::close(guardianPipe_);
        guardianPipe_ = -1;
    }
    if (guardian_ > 0) {
        // Gives the guardian 2 seconds to end on its own, then ends it.
        if (!platform::waitProcess(guardian_, 2000)) platform::terminateProcess(guardian_, 0);
        guardian_ = -1;
    }
}

void TDesktopLock::Engage() {
    // Repeated calls do nothing until Release clears engaged_.
    if (engaged_) return;
    engaged_ = true;
    // The guardian first: should the station die right after the desktop
    // is stopped, it is already there to bring it back.
    startGuardian();
    runCommand(settings_.stopCommand, "stop-desktop");
    // Filtering on the whole application sees key events before any widget does.
    qApp->installEventFilter(this);
    grabTopWindow();
    WriteLog("Lock-down engaged");
}

void TDesktopLock::Release() {
    if (!engaged_) return;
    engaged_ = false;
    // qApp is checked because the destructor may run after the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
    releaseGrab();
    runCommand(settings_.restoreCommand, "restore-desktop");
    // The guardian is stopped only after the restore command has run.
    stopGuardian();
    WriteLog("Lock-down released");
}

void TDesktopLock::addWindow(QWidget* w) {
    if (!w) return;
    windows_.emplace_back(w);
    // A hidden window is not grabbed now; its Show event grabs it later.
    if (engaged_ && w->isVisible()) grabTopWindow();
}

void TDesktopLock::removeWindow(QWidget* w) {
    // Also drops entries for windows that have already been destroyed.
    std::erase_if(windows_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
    if (holder_ == w) {
        releaseGrab();
        if (engaged_) grabTopWindow();
    }
}

void TDesktopLock::releaseGrab() {
    if (holder_ && holder_->windowHandle()) holder_->windowHandle()->setKeyboardGrabEnabled(false);
    holder_ = nullptr;
}

void TDesktopLock::grabTopWindow(int attempt) {
    QWidget* top = nullptr;
    for (const auto& w : windows_)
        if (w && w->isVisible()) top = w;   // the one shown last
    if (!top || !engaged_) return;
    if (holder_ == top) return;
    releaseGrab();
    QWindow* win = top->windowHandle();
    if (win && win->setKeyboardGrabEnabled(true)) {
        holder_ = top;
        return;
    }
    // A grab fails until the window is mapped, so it is retried every 100 ms; the QPointer keeps a
    // destroyed lock from being called.
    if (attempt + 1 < kGrabAttempts) {
        QPointer<TDesktopLock> self(this);
        QTimer::singleShot(kGrabRetryMs, this, [self, attempt] { if (self) self->grabTopWindow(attempt + 1); });
        return;
    }
    // The missing grab is logged once per lock object, not once per failed window.
    if (!reportedNoGrab_) {
        reportedNoGrab_ = true;
        WriteLog("Lock-down: the keyboard cannot be grabbed on this display (" +
                 QGuiApplication::platformName().toStdString() + "); running without the keyboard lock");
    }
}

bool TDesktopLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        auto* k = static_cast<QKeyEvent*>(event);
        // Returning true consumes the event; ShortcutOverride is included so swallowed keys cannot
        // fire shortcuts either.
        if (lockDownSwallows(k->key(), k->modifiers())) return true;
        break;
    }
    case QEvent::Show:
    case QEvent::Hide:
        for (const auto& w : windows_) {
            if (w != watched) continue;
            // The window shown last takes the keyboard; when it goes, the one before.
            QPointer<TDesktopLock> self(this);
            // Deferred with a zero timer so the show or hide has finished before the top window is
            // chosen again.
            QTimer::singleShot(0, this, [self] {
                if (!self) return;
                if (self->holder_ && !self->holder_->isVisible()) self->releaseGrab();
                self->grabTopWindow();
            });
            break;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace k3
