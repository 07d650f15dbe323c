// k3archiveshot: records an IP camera of the RTSP test server into a station
// home for a while, then opens its fast view in a one-cell multi-screen and
// saves a picture of the cell playing the recording with its archive panel.
//   k3archiveshot --home DIR --port RTSP_PORT [--seconds 20] [--out FILE.png]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/K3Logger.h"
#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/archive/MiniTimeLineView.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "vaultdev/include/Vaultdev.h"

namespace {

// Pumps the Qt event loop for about ms milliseconds, at most 20 ms per processEvents call, so
// recording, playback and painting run while main waits.
void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Prints the command line to stderr; exit code 2 marks bad arguments.
int usage()
{
    std::fprintf(stderr, "usage: k3archiveshot --home DIR --port RTSP_PORT [--seconds N] [--out FILE.png]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path home, out = "archive.png";
    int port = 0, seconds = 20;
    // Options come in name-value pairs; an unknown name stops with usage, and a lone trailing word
    // is ignored because i + 1 must stay below argc.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--home") home = argv[i + 1];
        else if (a == "--port") port = std::atoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
        else if (a == "--out") out = argv[i + 1];
        else return usage();
    }
    // atoi gives 0 for text that is not a number, so a missing or unreadable port or duration also
    // ends here.
    if (home.empty() || port <= 0 || seconds <= 0) return usage();

    QApplication app(argc, argv);
    k3::platform::installQtPlatform(true);
    std::filesystem::create_directories(home);
    ::setenv("KORVAN3_HOME", home.c_str(), 1);
    k3::platform::setProgramFolder(home);
    k3::setLogFile(home / "Log.txt");
    k3::LoadColorSet("Gray");

    const std::uint32_t instance = CreateVaultdev(0, "C");
    SetMinFreeSize(instance, 1 << 20);
    k3::setVaultdevInstance(instance);

    // rc becomes 1 only when the picture cannot be saved.
    int rc = 0;
    {
        k3::TZPlayCamServer server("Yard", "Yard", "127.0.0.1", "", "", static_cast<std::uint32_t>(port), 1,
                                   {"rtsp://%h:%p/live"}, 80, nullptr);
        if (server.CamList.empty()) return 1;
        k3::TZPlayCam& cam = server.cam(0);
        cam.SetFileLim(k3::kMinFileLim);
        cam.StartRec(k3::TRecType::rtManual);
        std::printf("recording %d s ...\n", seconds);
        std::fflush(stdout);
        // The recording runs for the requested seconds before any window exists.
        runFor(seconds * 1000);

        k3::TK3MultiScreen ms;
        ms.SetCount(1);
        ms.resize(800, 620);
        ms.show();
        ms.LoadSkin();
        // Lets the one-cell screen lay out and draw its skin before the archive camera is
        // attached.
        runFor(300);
        k3::TArchiveCam* arch = k3::addArchiveCam(server, cam, 5);
        k3::TOneScreen* cell = ms.screen(0);
        if (!arch || !cell) return 1;
        arch->Play(cell);
        if (k3::TArchivePanel* panel = arch->ap) {
            // Half way into the recording, the last five minutes across the line.
            const k3::OneDay& day = panel->line().day();
            // Only a day with recordings, rc above zero, moves the time; the zoom is then raised
            // kMaxZoom times.
            if (day.rc > 0) panel->SetTime((day.st.front() + day.dur.back()) / 2);
            for (int i = 0; i < k3::TMiniTimeLine::kMaxZoom; ++i) panel->line().IncZoom();
        }
        // Gives playback 2.5 s to put frames and the panel on screen before the window is grabbed.
        runFor(2500);
        const QImage shot = ms.grab().toImage();
        if (!shot.save(QString::fromStdString(out.string()))) rc = 1;
        // Playback and recording stop while server and cam still exist, before the block ends.
        arch->Stop();
        cam.StopRec();
    }
    // The storage instance is detached on the way out.
    k3::setVaultdevInstance(0);
    return rc;
}
