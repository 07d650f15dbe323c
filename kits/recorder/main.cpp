// k3recorder: the disc recorder the backup program hands its file lists to
// (window "Recorder"). --drive DEV: the optical drive to write to (the
// backup program passes the device bound to the chosen letter); --iso FILE:
// write an ISO image instead; --auto: write as soon as a list has arrived
// and exit when done (exit code 1 on failure); --home DIR.
#include <QApplication>
#include <QByteArray>

#include <string_view>

#include "RecorderWindow.h"
#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv)
{
    k3::platform::applyHomeArgument(argc, argv);
    k3::setLogFile(k3::platform::programFolder() / "Log.txt");
    QApplication app(argc, argv);
    QApplication::setApplicationName("k3recorder");
    k3::platform::installQtPlatform(k3::platform::headlessQtPlatform());

    k3::recorder::RecorderWindow::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--drive" && i + 1 < argc) o.drive = argv[++i];
        else if (a == "--iso" && i + 1 < argc) o.image = argv[++i];
        else if (a == "--auto") o.automatic = true;
    }
    k3::recorder::RecorderWindow window(o);
    if (!window.listening()) {
        // Another recorder of this station already has the title: let it take the list.
        k3::platform::BringWindowToFront(k3::recorder::RecorderWindow::kTitle);
        return 0;
    }
    k3::platform::installQuitOnSignals([&window] { window.close(); });
    if (o.automatic)
        QObject::connect(&window, &k3::recorder::RecorderWindow::finished, &app,
                         [&app](bool ok) { app.exit(ok ? 0 : 1); });
    window.show();
    return app.exec();
}
