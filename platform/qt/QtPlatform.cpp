// The platform stand-ins bound to Qt: posted work and window timers run in
// the event loop of the user-interface thread, message boxes are QMessageBox,
// the beep is the desktop's bell, and termination signals reach the loop
// through a self-pipe.
#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <unistd.h>

#include "common/K3Logger.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"

namespace k3::platform {
namespace {

// Wraps every callback run from the event loop, so that an exception is logged and not thrown
// through Qt.
void runGuarded(const std::function<void()>& fn, const char* what) {
    try {
        fn();
    } catch (const std::exception& e) {
        WriteLog(std::string("K3: ") + what + ": " + e.what());
    } catch (...) {
        WriteLog(std::string("K3: ") + what + " failed");
    }
}

} // namespace

struct QtDispatcher::Impl {
    // Captured at construction; work for this dispatcher runs on the thread that created it.
    QThread* thread = QThread::currentThread();
    // Created on the owning thread, so queued calls aimed at it run in that thread's event loop,
    // and timers connect to it as their receiver.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();   // lives in `thread`
    // Atomic because startTimer may be called from any thread; ids start at 1.
    std::atomic<int> nextTimer{0};
    // Touched only on the user-interface thread, so it needs no lock.
    std::map<int, std::unique_ptr<QTimer>> timers;

    void onUiThread(std::function<void()> fn) {
        // Runs at once when already on the owning thread; otherwise the call is queued behind
        // earlier work.
        if (QThread::currentThread() == thread)
            fn();
        else
            QMetaObject::invokeMethod(context.get(), std::move(fn), Qt::QueuedConnection);
    }
};

QtDispatcher::QtDispatcher() : impl_(std::make_unique<Impl>()) {}

QtDispatcher::~QtDispatcher() {
    // Clears the global dispatcher only if it still points here, so a dispatcher installed later
    // is left alone.
    if (dispatcher() == this) setDispatcher(nullptr);
}

// Always queued, even from the owning thread, so fn runs on a later pass of the loop and never
// inside the caller.
void QtDispatcher::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        impl_->context.get(), [fn = std::move(fn)] { runGuarded(fn, "posted work"); }, Qt::QueuedConnection);
}

bool QtDispatcher::inDispatchThread() const { return QThread::currentThread() == impl_->thread; }

int QtDispatcher::startTimer(int intervalMs, std::function<void()> fn) {
    // The id is returned before the timer exists. Because starts and stops go through the same
    // queue, a stopTimer with this id still finds it.
    const int id = ++impl_->nextTimer;
    Impl* impl = impl_.get();
    // A timer must be created in the thread that runs it; the order of queued
    // work keeps a later stopTimer behind this start.
    impl->onUiThread([impl, id, intervalMs, fn = std::move(fn)] {
        auto timer = std::make_unique<QTimer>();
        // Intervals of 0 or less become 1 ms.
        timer->setInterval(std::max(1, intervalMs));
        QObject::connect(timer.get(), &QTimer::timeout, impl->context.get(), [fn] { runGuarded(fn, "timer"); });
        timer->start();
        impl->timers[id] = std::move(timer);
    });
    return id;
}

void QtDispatcher::stopTimer(int id) {
    Impl* impl = impl_.get();
    // Erasing the entry deletes the QTimer, which stops it. An unknown id changes nothing.
    impl->onUiThread([impl, id] { impl->timers.erase(id); });
}

namespace {

QMessageBox::Icon iconOf(unsigned flags) {
    // The icon is taken from the high nibble of the low byte, and the button set from the low
    // nibble.
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int showBox(const std::string& text, const std::string& caption, unsigned flags) {
    QMessageBox box(iconOf(flags), QString::fromStdString(caption), QString::fromStdString(text));
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Any other result, such as closing the box, maps to the negative answer: No for Yes/No,
    // Cancel for OK/Cancel, otherwise OK.
    default: return (flags & 0x0F) == MB_YESNO ? IDNO : ((flags & 0x0F) == MB_OKCANCEL ? IDCANCEL : IDOK);
    }
}

int qtMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no loop to show a box in, so the answer is Cancel.
    if (!app) return IDCANCEL;
    if (QThread::currentThread() == app->thread()) return showBox(text, caption, flags);
    int answer = IDCANCEL;
    // A worker blocks until the user-interface thread has shown and answered the box; the captured
    // references stay valid because the worker waits.
    QMetaObject::invokeMethod(
        app, [&] { answer = showBox(text, caption, flags); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

void installQtPlatform(bool headless) {
    // Kept for the life of the process; repeated calls reinstall the same dispatcher.
    static std::unique_ptr<QtDispatcher> instance;
    if (!instance) instance = std::make_unique<QtDispatcher>();
    setDispatcher(instance.get());
    if (!headless) setMessageBoxHandler(qtMessageBox);
    // The bell is posted to the user-interface thread; it is dropped when no dispatcher is
    // installed. The frequency and duration are ignored.
    setBeepHandler([](int, int) {
        if (Dispatcher* d = dispatcher())
            d->post([] { QApplication::beep(); });
    });
}

// ---------------------------------------------------------------------------

namespace {

int gSignalPipe[2] = {-1, -1};   // written by the handler, read by the notifier

// Only write runs in the handler, and errno is restored for the interrupted code. The pipe is
// non-blocking, so a full pipe loses the byte instead of stalling the handler.
extern "C" void onQuitSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &b, 1);
    errno = saved;
}

// Owned by the application object, so it goes with the loop it serves.
class SignalBridge : public QObject {
public:
    SignalBridge(int readFd, QObject* parent) : QObject(parent), notifier_(readFd, QSocketNotifier::Read, this) {
        // Every pending byte is drained first, so several signals that arrive together lead to a
        // single onQuit call; the read end is non-blocking, so the loop ends when the pipe is
        // empty.
        connect(&notifier_, &QSocketNotifier::activated, this, [this, readFd] {
            unsigned char buf[64];
            while (::read(readFd, buf, sizeof buf) > 0) {
            }
            if (onQuit) runGuarded(onQuit, "quit on signal");
        });
    }
    std::function<void()> onQuit;

private:
    QSocketNotifier notifier_;
};

SignalBridge* gBridge = nullptr;

} // namespace

void installQuitOnSignals(std::function<void()> onQuit) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The pipe is created once and reused by later calls.
    if (gSignalPipe[0] < 0) {
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            WriteLog("K3: cannot create the signal pipe");
            return;
        }
    }
    if (!gBridge) {
        gBridge = new SignalBridge(gSignalPipe[0], app);   // owned by app (Qt parent)
        // The pointer is reset when the application deletes the bridge, so a later call makes a
        // new bridge.
        QObject::connect(gBridge, &QObject::destroyed, [] { gBridge = nullptr; });
    }
    gBridge->onQuit = std::move(onQuit);
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool headlessQtPlatform() {
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    return qpa.startsWith("offscreen") || qpa.startsWith("minimal");
}

ProgramArguments ProgramArguments::parse(int argc, char** argv) {
    ProgramArguments out;
    // argv[0] is skipped; "--home" or "--screenshot" as the last argument, with no value, is kept
    // as a parameter.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "--home" || a == "--screenshot") && i + 1 < argc) {
            if (a == "--screenshot") out.screenshot = QString::fromLocal8Bit(argv[i + 1]);
            ++i;
            continue;
        }
        if (a.rfind("--home=", 0) == 0) continue;
        out.parameters.emplace_back(a);
    }
    return out;
}

void screenshotThenClose(QWidget& window, const QString& file, int delayMs) {
    if (file.isEmpty()) return;
    // The window is the timer's context, so the shot is dropped if the window is destroyed first.
    QTimer::singleShot(delayMs, &window, [&window, file] {
        window.grab().save(file);
        window.close();
    });
}

} // namespace k3::platform
