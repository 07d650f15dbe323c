// arcsaver: the archive backup program. Without parameters it asks for a
// time span and backs up the records of every source in it; with parameters
// ("LANG <code> Back_Color <n> Font_Color <n> <files>", as the archive panel
// starts it) it backs up the given files.
//
// --home DIR (or KORVAN3_HOME, as the main program passes it on) selects the
// station home, and with it the drive letters and the reserve; --screenshot
// FILE saves the window two seconds after start and closes it.
#include <QApplication>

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
    k3::platform::installQtPlatform(k3::platform::headlessQtPlatform());

    // The program's own switches are taken out; the rest are the parameters.
    const auto args = k3::platform::ProgramArguments::parse(argc, argv);

    k3::arcsaver::TForm3 form(k3::platform::volumes(), args.parameters);
    k3::platform::installQuitOnSignals([&form] { form.close(); });
    form.show();
    k3::platform::screenshotThenClose(form, args.screenshot, 2000);
    return app.exec();
}
