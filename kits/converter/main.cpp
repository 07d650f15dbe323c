// k3converter: turns record files into MP4 files that any browser or phone
// plays, without re-encoding. Command line as the backup program starts it:
//   LANG <code> <record file> ...
// and, for scripts: --out DIR (where the MP4 files go; default the user's
// documents folder + "/Korvan3 Video"), --auto (convert at once and exit
// when done; exit code 1 when a file failed), --home DIR.
#include <QApplication>
#include <QByteArray>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ConverterWindow.h"
#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemInfo.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv)
{
    k3::platform::applyHomeArgument(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("k3converter");
    k3::platform::installQtPlatform(k3::platform::headlessQtPlatform());

    std::string lang = "ENG";
    std::vector<std::string> files;
    std::filesystem::path out = k3::platform::documentsFolder() / "Korvan3 Video";
    bool automatic = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "LANG" && i + 1 < argc) lang = argv[++i];
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--home" && i + 1 < argc) ++i;
        else if (a == "--auto") automatic = true;
        else if (!a.empty() && a.rfind("--home=", 0) != 0) files.emplace_back(a);
    }
    k3::converter::ConverterWindow window(lang, files, out);
    k3::platform::installQuitOnSignals([&window] { window.close(); });
    window.show();
    if (automatic) {
        QObject::connect(&window, &k3::converter::ConverterWindow::finished, &app,
                         [&app, &window] { app.exit(window.Failed() > 0 ? 1 : 0); });
        window.Start();
        if (!window.Running()) return files.empty() ? 1 : 0;
    }
    return app.exec();
}
