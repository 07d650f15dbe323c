// TArchiveCam: fast view of a live camera's recent recordings.
#include "korvan3/archive/ArchiveCam.h"

#include <QWidget>

#include <memory>
#include <system_error>

#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/Snapshot.h"

namespace k3 {

namespace {

// Event type of a fast view being opened.
constexpr int kArchiveViewEvent = 15;

// Gives null when the cell is not a QWidget; the panel then gets no parent widget.
QWidget* cellWidget(ICamCell* cell) { return dynamic_cast<QWidget*>(cell); }

} // namespace

// The board argument is unused. Date records the creation time and is later handed to every panel
// this camera opens.
TArchiveCam::TArchiveCam(std::string Name, std::string Caption, int /*board*/, ICamTreeSink* tree)
    : TCam(std::move(Name), std::move(Caption), tree)
{
    CType = TCamType::ctArchive;
    State = TCamState::csArcive;
    Date = now();
}

TArchiveCam::~TArchiveCam()
{
    destroyCamera();
    freePanel();   // normally gone with Stop already
}

// Stops the panel before deleting it, then clears both the pointer and its guard, so a second
// call, as from the destructor after Stop, finds no panel.
void TArchiveCam::freePanel()
{
    if (TArchivePanel* p = panel()) {
        p->Stop();
        delete p;
    }
    ap = nullptr;
    apGuard_.clear();
}

// Playing into the cell already held changes nothing here, and only the base Play runs. A cell
// showing another camera has that camera stopped first.
void TArchiveCam::Play(ICamCell* screen)
{
    if (!screen) return;
    if (screen != Screen.load()) {
        if (screen->Used())
            if (TCam* other = screen->PlayedCam(); other && other != this) other->Stop();
        // Already shown elsewhere: the existing panel is moved rather than rebuilt.
        if (Displayed && Screen.load()) {
            moveToScreen(screen);
        } else {
            State = TCamState::csArcivePlay;
            // The live camera flushes its recording file before the panel opens the archive.
            if (ArchiveCam) ArchiveCam->FlushRecFile();
            if (ICamTreeSink* tree = Tree(); tree && tree->IsEventEnabled(kArchiveViewEvent))
                tree->AddEvent(kArchiveViewEvent, ServerName + " " + Name, {});
            freePanel();
            ap = new TArchivePanel(cellWidget(screen), Date, QString::fromStdString(ArchiveName),
                                   QString::fromStdString(ServerName), nPort, {},
                                   static_cast<std::uint32_t>(screen->SurfaceHandle()));
            apGuard_ = ap;
            ap->SetSkin();
            ap->show();
            Displayed = true;
            Screen = screen;
            screen->SetPlayedCam(this);
            screen->SetUsed(true);
            // The panel starts backTime seconds before the current second of the day. For example,
            // at 14:00:00 (50400) with backTime 600, it starts at 49800, which is 13:50:00.
            ap->SetTime(secondOfDay(now()) - static_cast<std::int32_t>(backTime));
            screen->Repaint();
        }
    }
    TCam::Play(screen);
}

void TArchiveCam::Stop()
{
    // Only a playing archive view is stopped; any other state returns without touching the panel.
    if (State != TCamState::csArcivePlay) return;
    freePanel();
    Displayed = false;
    TCam::Stop();
    State = TCamState::csArcive;
    if (ICamTreeSink* tree = Tree()) tree->DrawCamIcoAsync(this);
}

void TArchiveCam::newScreen(ICamCell* nScreen)
{
    if (!nScreen) return;
    // The old cell is released only if it still names this camera as played, so a cell already
    // taken by another camera keeps its owner.
    if (ICamCell* old = Screen; old && old != nScreen && old->PlayedCam() == this) {
        old->SetUsed(false);
        old->SetPlayedCam(nullptr);
    }
    Screen = nScreen;
    Displayed = true;
    nScreen->SetPlayedCam(this);
    nScreen->SetUsed(true);
    if (TArchivePanel* p = panel()) p->SetNewParent(cellWidget(nScreen), static_cast<std::uint32_t>(nScreen->SurfaceHandle()));
}

void TArchiveCam::NewPosition()
{
    ICamCell* cell = Screen;
    TArchivePanel* p = panel();
    if (!p || !cell) return;
    const auto handle = static_cast<std::uint32_t>(cell->SurfaceHandle());
    // A changed surface handle needs a new parent; the same handle only needs the video resized.
    if (handle != p->FVideoScreen) p->SetNewParent(cellWidget(cell), handle);
    else p->ResizeVideo();
}

void TArchiveCam::screenShot()
{
    // Cleared first, so it stays empty on every early return or failed capture. A
    // create_directories error is ignored, and the capture itself then decides.
    lastSnapshot_.clear();
    TArchivePanel* p = panel();
    if (!p || !Tree()) return;
    const std::string root = Tree()->CaptureFolder();
    if (root.empty()) return;
    const std::filesystem::path dir = snapshot::folder(root, ServerName, Name);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path file = dir / snapshot::fileName(now());
    if (p->ScreenShot(file)) lastSnapshot_ = file;
}

TArchiveCam* addArchiveCam(TCamServer& server, TCam& cam, int backTimeMin)
{
    // Refuses an archive camera and a live camera that already has one; both give null.
    if (cam.CType == TCamType::ctArchive || cam.ArchiveCam) return nullptr;
    auto arch = std::make_unique<TArchiveCam>(cam.Name + "arch", formatDateTime("dd.mm.yyyy", now()), 0,
                                              server.Tree());
    arch->ServerName = server.Name;
    arch->ArchiveName = cam.Name;
    arch->ShowName = true;
    // Minutes become seconds: 10 gives 600.
    arch->backTime = static_cast<std::uint32_t>(backTimeMin) * 60u;
    arch->ArchiveCam = &cam;
    TArchiveCam* raw = arch.get();
    server.AddCam(std::move(arch));
    raw->CType = TCamType::ctArchive;
    raw->State = TCamState::csArcive;
    // Pairs the two cameras both ways, which toggleArchiveView relies on to find either side.
    cam.ArchiveCam = raw;
    return raw;
}

TCam* toggleArchiveView(TCamServer& server, TCam& cam, ICamCell* cell)
{
    if (!cell) return nullptr;
    // From an archive view: it stops and its live camera plays in the cell. The result is that
    // live camera, or null if there is none.
    if (cam.CType == TCamType::ctArchive) {
        TCam* live = cam.ArchiveCam;
        if (cam.Displayed) cam.Stop();
        if (live) live->Play(cell);
        return live;
    }
    // From a live camera: reuses its archive camera or creates one that looks back 10 minutes.
    TCam* arch = cam.ArchiveCam ? cam.ArchiveCam : addArchiveCam(server, cam, 10);
    if (!arch) return nullptr;
    if (cam.Displayed) cam.Stop();
    arch->Play(cell);
    return arch;
}

} // namespace k3
