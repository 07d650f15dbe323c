// Binds the platform stand-ins to Qt: the dispatcher runs posted work and
// window timers in the Qt event loop of the thread that created it, message
// boxes become QMessageBox, the beep becomes the desktop's bell.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

class QWidget;

#include "platform/Messages.h"

namespace k3::platform {

class QtDispatcher : public Dispatcher {
public:
    QtDispatcher();   // binds to the calling thread (the user-interface thread)
    ~QtDispatcher() override;
    void post(std::function<void()> fn) override;
    bool inDispatchThread() const override;
    int startTimer(int intervalMs, std::function<void()> fn) override;
    void stopTimer(int id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Installs QtDispatcher (kept for the process), the QMessageBox handler and the beep.
// Call once after the QApplication exists; `headless` keeps the stderr message boxes.
void installQtPlatform(bool headless);

// SIGTERM, SIGINT and SIGHUP call onQuit on the user-interface thread (through
// a self-pipe, so nothing but a write runs in the signal handler). Call once
// from the user-interface thread after the QApplication exists; a second call
// replaces onQuit.
void installQuitOnSignals(std::function<void()> onQuit);

// True when Qt draws on no screen (the offscreen or minimal platform).
bool headlessQtPlatform();

// The switches every station program takes, taken out of its command line:
// --home DIR / --home=DIR (applied earlier by applyHomeArgument) and
// --screenshot FILE. What is left are the program's own parameters.
struct ProgramArguments {
    std::vector<std::string> parameters;
    QString screenshot;   // empty: none asked for
    static ProgramArguments parse(int argc, char** argv);
};

// Saves a picture of `window` to `file` after `delayMs` and closes the window
// (documentation and visual checks). Does nothing for an empty file name.
void screenshotThenClose(QWidget& window, const QString& file, int delayMs);

} // namespace k3::platform
