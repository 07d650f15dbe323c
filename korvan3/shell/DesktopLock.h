// TDesktopLock: the operator lock-down on an X11 desktop. Engaged, it runs
// the station's "stop the desktop" command, starts the guardian that
// restores the desktop should the station die, makes the station's windows
// (the login window, the main window) hold the keyboard, and swallows the
// keys that switch away from the station. Released, it undoes all of it in
// reverse. Where the keyboard cannot be grabbed (no X11, another program
// holds it) it says so once in Log.txt and the station runs without that
// part. Virtual-terminal switching is the kernel's and cannot be blocked.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "korvan3/shell/IDesktopLock.h"

namespace k3 {

struct TDesktopLockSettings {
    std::string stopCommand;      // run through /bin/sh when engaged; may be empty
    std::string restoreCommand;   // run when released, or by the guardian; may be empty
    std::filesystem::path guardian;   // the k3lockguard program
};

// The keys the lock-down swallows: Tab, Escape, Delete, the Windows (Super)
// keys, Ctrl and Alt themselves, and any key pressed with Alt or Super.
bool lockDownSwallows(int key, Qt::KeyboardModifiers modifiers);

class TDesktopLock : public QObject, public IDesktopLock {
    Q_OBJECT
public:
    explicit TDesktopLock(TDesktopLockSettings settings);
    ~TDesktopLock() override;

    void Engage() override;
    void Release() override;
    bool Engaged() const override { return engaged_; }

    // A window of the station that takes the keyboard while it is shown; the
    // one shown last holds it.
    void addWindow(QWidget* w);
    void removeWindow(QWidget* w);
    // The window that holds the keyboard now, if any.
    QWidget* keyboardHolder() const { return holder_; }
    std::optional<pid_t> guardianPid() const { return guardian_ > 0 ? std::optional<pid_t>(guardian_) : std::nullopt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runCommand(const std::string& command, const char* what);
    void startGuardian();
    void stopGuardian();
    void grabTopWindow(int attempt = 0);
    void releaseGrab();

    TDesktopLockSettings settings_;
    bool engaged_ = false;
    bool reportedNoGrab_ = false;
    pid_t guardian_ = -1;
    int guardianPipe_ = -1;   // write end; the guardian sees EOF when it closes
    std::vector<QPointer<QWidget>> windows_;
    QPointer<QWidget> holder_;
};

} // namespace k3
