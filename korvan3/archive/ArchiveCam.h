// TArchiveCam: the fast-view pseudo-camera. It sits in the camera tree beside
// the live camera whose recordings it plays (the two point at each other
// through ArchiveCam) and, when shown in a cell, puts an archive panel at
// the bottom of the cell that plays from backTime seconds before the moment
// of showing. It never records, buffers, detects or moves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <QPointer>

#include "common/DateTime.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/core/Cam.h"

namespace k3 {

class TCamServer;
class ICamCell;

class TArchiveCam : public TCam {
public:
    // Name and label; a board index would mean nothing here.
    TArchiveCam(std::string Name, std::string Caption, int board = 0, ICamTreeSink* tree = nullptr);
    ~TArchiveCam() override;

    using TCam::Play;
    using TCam::NewPosition;
    using TCam::StartRec;
    using TCam::StopRec;

    void SetImgStream(bool) override {}
    void SetMDH(bool) override {}
    void SetBuffered(bool) override {}
    void StartRec() override {}
    void StartRec(TRecType) override {}
    void StopRec() override {}
    void StopRec(TRecType) override {}
    void StartMove() override {}
    void StopMove() override {}
    void Play(ICamCell* Screen) override;
    void Stop() override;
    void newScreen(ICamCell* nScreen) override;
    void NewPosition() override;
    void screenShot() override;

    // The file the last screenShot wrote (empty when it wrote none).
    const std::filesystem::path& LastSnapshot() const { return lastSnapshot_; }

    // --- fields, in their declared order ---
    std::uint32_t backTime = 600;   // seconds back from now when playing starts
    TDateTime Date = 0;             // when the archive camera was made
    TArchivePanel* ap = nullptr;    // while shown; a child of the cell
    std::string ArchiveName;        // the live camera whose records are played

private:
    // The panel as it lives: the cell owns it as a child widget and may go first.
    TArchivePanel* panel() const { return apGuard_.data(); }
    void freePanel();

    QPointer<TArchivePanel> apGuard_;
    std::filesystem::path lastSnapshot_;
};

// Fast view: the archive camera of `cam` of `server`, playing from
// backTimeMin minutes back - named cam's name + "arch", labelled with
// today's date, linked both ways with cam and appended to the server's
// cameras. Nothing (nullptr) when cam is itself an archive camera or already
// has one. The caller selects it and redraws the tree.
TArchiveCam* addArchiveCam(TCamServer& server, TCam& cam, int backTimeMin);

// The screen pop-up menu's toggle of one cell between a live camera and its
// archive camera (10 minutes back, made when missing). Answers the camera
// now shown in the cell.
TCam* toggleArchiveView(TCamServer& server, TCam& cam, ICamCell* cell);

} // namespace k3
