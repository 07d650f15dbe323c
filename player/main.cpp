// k3player: the archive player ("Korvan Player"), started by the main
// window's archive button with the command line of PlayerOptions.h. It
// shares the station home with the main program (KORVAN3_HOME, or --home
// DIR), and with it the drive letters and the archive catalogue. A second
// start for the same home brings the running player forward.
// --screenshot FILE saves the window three seconds after start and closes it.
#include <QApplication>
#include <QByteArray>
#include <QTimer>

#include <string>
#include <string_view>
#include <vector>

#include "common/K3Logger.h"
#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "player/PlayerForm.h"

int main(int argc, char** argv)
{
    k3::platform::applyHomeArgument(argc, argv);
    k3::setLogFile(k3::platform::programFolder() / "Log.txt");
    QApplication app(argc, argv);
    QApplication::setApplicationName("k3player");
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    k3::platform::installQtPlatform(qpa.startsWith("offscreen") || qpa.startsWith("minimal"));

    std::vector<std::string> args;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "--home" || a == "--screenshot") && i + 1 < argc) {
            if (a == "--screenshot") screenshot = QString::fromLocal8Bit(argv[i + 1]);
            ++i;
            continue;
        }
        if (a.rfind("--home=", 0) == 0) continue;
        args.emplace_back(a);
    }
    const k3::player::PlayerOptions options = k3::player::PlayerOptions::Parse(args);
    k3::player::TPlayerForm form(options);
    if (!form.listening()) {
        k3::platform::BringWindowToFront(k3::player::TPlayerForm::kTitle);
        return 0;
    }
    k3::platform::installQuitOnSignals([&form] { form.close(); });
    if (options.fullScreen) form.showFullScreen();
    else form.showMaximized();
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(3000, &form, [&form, screenshot] {
            form.grab().save(screenshot);
            form.close();
        });
    }
    return app.exec();
}
