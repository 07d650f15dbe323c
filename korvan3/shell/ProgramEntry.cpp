// Program entry: one instance per station home and user. A second start
// brings the running windows forward and ends without touching any file.
#include "korvan3/shell/ProgramEntry.h"

#include <QByteArray>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "common/K3Logger.h"
#include "korvan3/shell/ErrorLog.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "platform/LocalWindows.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"

namespace k3 {

using namespace k3::platform;

namespace {

bool headlessPlatform() {
    return headlessQtPlatform() || !qgetenv("KORVAN3_HEADLESS").isEmpty();
}

bool haveDisplay() { return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty(); }

// "Wait few seconds" of a second start while the first has no window yet: a
// real box on a desktop, else a line on stderr. Nothing goes to the station's
// log, which belongs to the running instance.
void showWaitBox(int argc, char** argv) {
    if (headlessPlatform() || !haveDisplay()) {
        std::fputs("Wait few seconds\n", stderr);
        return;
    }
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QString(), QStringLiteral("Wait few seconds"), QMessageBox::Ok);
    box.exec();
}

} // namespace

int korvan3Main(int argc, char** argv) {
    applyHomeArgument(argc, argv);

    NamedMutex mutex("KORVAN3_Mutex");
    if (mutex.alreadyExisted()) {
        const bool main = BringWindowToFront("Korvan3_MainF");
        const bool mini = BringWindowToFront("Korvan3_MiniF");
        if (!main && !mini) showWaitBox(argc, argv);
        return 0;
    }
    setLogFile(programFolder() / "Log.txt");

    TKorvanApplication app(argc, argv);
    QApplication::setApplicationName("Korvan3");
    installQtPlatform(headlessPlatform());
    std::set_terminate([] {
        appendUnhandledError("terminate called");
        std::abort();
    });

    int rc = 0;
    try {
        TForm1::Options options;
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::string_view(argv[i]) == "--demo-rtsp") options.demoRtsp.emplace_back(argv[i + 1]);
            // --lang UKR|ENG|RUS: the station switches to that language (and keeps it).
            if (std::string_view(argv[i]) == "--lang") {
                options.lang = parseLangCode(argv[i + 1]);
                if (!options.lang) WriteLog(std::string("Unknown language on the command line: ") + argv[i + 1]);
            }
        }
        TForm1 form(options);
        if (form.loginRefused()) return 0;   // the start-up login was not confirmed
        installQuitOnSignals([&form] {
            // As if the window were closed by someone allowed to.
            form.FormClose(true);
            QApplication::quit();
        });
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        form.show();
        // --screenshot FILE: picture of the started window, then an orderly
        // exit (documentation and visual checks).
        screenshotThenClose(form, ProgramArguments::parse(argc, argv).screenshot, 4000);
        rc = app.exec();
        form.FormClose(true);
    } catch (const std::exception& e) {
        handleUnhandledError(e.what());
        rc = 1;
    }
    return rc;
}

} // namespace k3
