// arcsaver: the archive backup program. Without parameters it asks for a
// time span and backs up the records of every source in it; with parameters
// ("LANG <code> Back_Color <n> Font_Color <n> <files>", as the archive panel
// starts it) it backs up the given files.
//
// --home DIR (or KORVAN3_HOME, as the main program passes it on) selects the
// station home, and with it the drive letters and the reserve; --screenshot
// FILE saves the window two seconds after start and closes it.
#include <QApplication>
#include <QByteArray>
#include <QTimer>

#include <string>
#include <string_view>
#include <vector>

#include "arcsaver/Form3.h"
#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv)
{
    k3::platform::applyHomeArgument(argc, argv);
    k3::setLogFile(k3::platform::programFolder() / "Log.txt");
    QApplication app(argc, argv);
    QApplication::setApplicationName("arcsaver");
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    k3::platform::installQtPlatform(qpa.startsWith("offscreen") || qpa.startsWith("minimal"));

    // The program's own switches are taken out; the rest are the parameters.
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

    k3::arcsaver::TForm3 form(k3::platform::volumes(), args);
    k3::platform::installQuitOnSignals([&form] { form.close(); });
    form.show();
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(2000, &form, [&form, screenshot] {
            form.grab().save(screenshot);
            form.close();
        });
    }
    return app.exec();
}
