// k3player: the archive player ("Korvan Player"), started by the main
// window's archive button with the command line of PlayerOptions.h. It
// shares the station home with the main program (KORVAN3_HOME, or --home
// DIR), and with it the drive letters and the archive catalogue. A second
// start for the same home brings the running player forward.
// --screenshot FILE saves the window three seconds after start and closes it.
#include <QApplication>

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
    k3::platform::installQtPlatform(k3::platform::headlessQtPlatform());

    const auto args = k3::platform::ProgramArguments::parse(argc, argv);
    const k3::player::PlayerOptions options = k3::player::PlayerOptions::Parse(args.parameters);
    k3::player::TPlayerForm form(options);
    if (!form.listening()) {
        k3::platform::BringWindowToFront(k3::player::TPlayerForm::kTitle);
        return 0;
    }
    k3::platform::installQuitOnSignals([&form] { form.close(); });
    if (options.fullScreen) form.showFullScreen();
    else form.showMaximized();
    k3::platform::screenshotThenClose(form, args.screenshot, 3000);
    return app.exec();
}
