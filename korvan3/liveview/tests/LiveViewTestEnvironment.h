// Shared by the live-view tests: one QApplication with the Qt dispatcher for
// the whole binary, a fresh station home per test, a camera that plays into
// cells the way the drivers do, and a helper that runs the event loop until
// posted work has arrived.
#pragma once

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamCell.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/OffscreenScreens.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/StationTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace k3::test {

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); })); // gtest owns it

// Runs the event loop until pred holds (or a generous limit passes, which
// fails the caller's next expectation rather than hanging the run).
inline bool processUntil(const std::function<bool()>& pred, int limitMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs what is already queued, including posted messages.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

using k3::testing::StationTest;

// A camera that attaches itself to cells as every driver does and counts
// what the cells ask of it.
class FakeCam : public TCam {
public:
    explicit FakeCam(std::string name) : TCam(name, name) {}
    ~FakeCam() override
    {
        if (Displayed) Stop();
        destroyCamera();
    }

    void Play(ICamCell* cell) override
    {
        if (Displayed && Screen && Screen != cell) Stop();
        Screen = cell;
        Displayed = true;
        cell->SetPlayedCam(this);
        cell->SetUsed(true);
        ++plays;
        TCam::Play(cell);
    }
    void Stop() override
    {
        ++stops;
        TCam::Stop();
    }
    void NewPosition() override { ++newPositions; }
    void newScreen(ICamCell* cell) override
    {
        ICamCell* old = Screen;
        Screen = cell;
        cell->SetPlayedCam(this);
        cell->SetUsed(true);
        if (old && old != cell && old->PlayedCam() == this) {
            old->SetPlayedCam(nullptr);
            old->SetUsed(false);
        }
    }

    int plays = 0;
    int stops = 0;
    int newPositions = 0;
};

} // namespace k3::test
