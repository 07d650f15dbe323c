// A cell: posted icons and no-signal state, the logo and "NO VIDEO", the
// picture of its surface, the fitted picture and the wheel zoom.
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"

#include "LiveViewTestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

#include <thread>

namespace k3 {
namespace {

using test::FakeCam;
using test::drainEvents;
using test::processUntil;

class OneScreenTest : public test::StationTest {
protected:
    // One multi-screen whose cells are cellW × cellH in a grid of `count`.
    std::unique_ptr<TK3MultiScreen> makeView(int count, int cellW, int cellH)
    {
        auto view = std::make_unique<TK3MultiScreen>();
        // The grid side is the rounded square root, so 4 cells give n = 2. With 100 × 80 cells the
        // window is 2 + 2·102 = 206 by 2 + 2·82 = 166, which leaves each cell exactly cellW ×
        // cellH after the 2-pixel margin and gaps.
        const int n = static_cast<int>(std::lround(std::sqrt(count)));
        view->resize(2 + n * (cellW + 2), 2 + n * (cellH + 2));
        view->SetCount(count);
        view->show();
        // Lets the show and resize events run so that cell geometry is final before the tests read
        // it.
        drainEvents();
        return view;
    }
};

TEST_F(OneScreenTest, IconsArriveThroughPostedMessagesFromAnyThread)
{
    auto view = makeView(1, 320, 240);
    TOneScreen* cell = view->screen(0);
    // The icon calls run on a second thread and only post messages to the cell.
    std::thread camThread([cell] {
        cell->AddIcoAsync(TInfoIco::iRecord, 0);
        cell->AddIcoAsync(TInfoIco::iDetector, 0);
        cell->AddIcoAsync(TInfoIco::iDetector, 10);
        cell->AddIcoAsync(TInfoIco::iDetector, 10);   // the same icon twice shows once
    });
    camThread.join();
    // The thread has finished, but its messages are still queued until events are processed.
    EXPECT_TRUE(cell->iconNames().isEmpty());   // nothing happens outside the user-interface thread
    ASSERT_TRUE(processUntil([&] { return cell->iconNames().size() == 3; }));
    drainEvents();
    EXPECT_EQ(cell->iconNames(), (QStringList{"i_Rec", "i_MDH", "i_000A"}));
    // The detector panel stays 3 pixels from the top and right edges and is 16 pixels wide per
    // icon: three icons give 48 pixels at x = 320 − 3 − 48 = 269.
    EXPECT_EQ(cell->detPnl->geometry(), QRect(320 - 3 - 48, 3, 48, 16));

    cell->DelIcoAsync(TInfoIco::iDetector, 0);
    cell->DelIcoAsync(TInfoIco::iDetector, 7);   // not there: nothing
    ASSERT_TRUE(processUntil([&] { return cell->iconNames().size() == 2; }));
    EXPECT_EQ(cell->iconNames(), (QStringList{"i_Rec", "i_000A"}));
    // With two icons the panel shrinks to 32 pixels and stays right-aligned. Its icons sit left to
    // right in 16-pixel steps, so the second one starts at x = 16.
    EXPECT_EQ(cell->detPnl->geometry(), QRect(320 - 3 - 32, 3, 32, 16));
    const auto icons = cell->detPnl->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[1]->geometry(), QRect(16, 0, 16, 16));
}

TEST_F(OneScreenTest, IconNames)
{
    EXPECT_EQ(TOneScreen::iconName(TInfoIco::iRecord, 5), "i_Rec");
    EXPECT_EQ(TOneScreen::iconName(TInfoIco::iDetector, 0), "i_MDH");
    EXPECT_EQ(TOneScreen::iconName(TInfoIco::iDetector, 3), "i_0003");
    // Detector 0 has its own name; any other number becomes four upper-case hex digits, so 3 gives
    // i_0003.
    EXPECT_EQ(TOneScreen::iconName(TInfoIco::iDetector, 0xBEEF), "i_BEEF");
}

TEST_F(OneScreenTest, MessagesForADestroyedCellAreDropped)
{
    auto view = makeView(4, 100, 80);
    TOneScreen* doomed = view->screen(3);
    // The id is kept because the cell pointer dangles once SetCount frees the cell.
    const platform::TargetId id = doomed->targetId();
    doomed->AddIcoAsync(TInfoIco::iRecord, 0);
    doomed->SetNoSignal_async(true);
    view->SetCount(1);   // frees cells 1 … 3 before the messages are delivered
    drainEvents();
    // The freed cell's id no longer resolves, and a new post to it is refused, so the queued icon
    // and no-signal messages had nowhere to land.
    EXPECT_EQ(TOneScreen::fromTargetId(id), nullptr);
    EXPECT_FALSE(platform::PostMessage(id, TOneScreen::WM_ADDICO, 0, 0));
    EXPECT_TRUE(view->screen(0)->iconNames().isEmpty());
}

TEST_F(OneScreenTest, MessagesOfUnknownIconsAreIgnored)
{
    auto view = makeView(1, 100, 80);
    // Posts straight to the cell with an icon value outside TInfoIco's handled cases; the cell
    // must add nothing.
    platform::PostMessage(view->screen(0)->targetId(), TOneScreen::WM_ADDICO, 7, 0);
    drainEvents();
    EXPECT_TRUE(view->screen(0)->iconNames().isEmpty());
}

TEST_F(OneScreenTest, PlayingShowsTheCamerasStateAndStoppingClearsIt)
{
    auto view = makeView(1, 320, 240);
    // Replaces the view's source of detector numbers for this test. Detectors 0 and 2 become i_MDH
    // and i_0002.
    view->detectorIcons = [](const TCam*) { return std::vector<int>{0, 2}; };
    FakeCam cam("cam");
    cam.Rec = true;
    // Play sets the icons directly, with no event processing needed, as the next line checks.
    cam.Play(view->screen(0));
    EXPECT_EQ(view->screen(0)->iconNames(), (QStringList{"i_Rec", "i_MDH", "i_0002"}));
    view->screen(0)->SetNoSignal(true);
    // Stopping clears the whole cell: it becomes unused, the no-signal flag is reset and the
    // detector panel is deleted.
    cam.Stop();
    EXPECT_FALSE(view->screen(0)->Used());
    EXPECT_FALSE(view->screen(0)->NoSignal());
    EXPECT_EQ(view->screen(0)->detPnl, nullptr);
}

// Converting to RGB32 makes pixel compares against qRgb exact.
QImage grabCell(TOneScreen* cell) { return cell->grab().toImage().convertToFormat(QImage::Format_RGB32); }

bool hasWhite(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == qRgb(255, 255, 255)) return true;
    return false;
}

TEST_F(OneScreenTest, EmptyCellsShowTheSkinLogoUsedCellsWithoutSignalSayNoVideo)
{
    // The logo goes into the SKIN_Gray folder under the test home, which is where the cell looks
    // for it.
    const auto skin = home / "Skins" / "SKIN_Gray";
    std::filesystem::create_directories(skin);
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(QColor(255, 0, 0));
    ASSERT_TRUE(logo.save(QString::fromStdString((skin / "ms_logo.png").string())));

    auto view = makeView(1, 200, 150);
    TOneScreen* cell = view->screen(0);
    QImage shown = grabCell(cell);
    // A 40 × 20 logo centred in a 200 × 150 cell covers x 80 to 119 and y 65 to 84. Both corner
    // pixels are checked, and so is the pixel just left of the logo.
    EXPECT_EQ(shown.pixel(100 - 20, 75 - 10), qRgb(255, 0, 0));   // centred at its own size
    EXPECT_EQ(shown.pixel(100 + 19, 75 + 9), qRgb(255, 0, 0));
    EXPECT_NE(shown.pixel(100 - 21, 75), qRgb(255, 0, 0));

    view->PaintLogo = false;
    EXPECT_NE(grabCell(cell).pixel(100, 75), qRgb(255, 0, 0));

    FakeCam cam("cam");
    cam.Play(cell);
    // White pixels serve as the sign that the no-signal text is drawn. A playing cell that has its
    // signal shows none.
    EXPECT_FALSE(hasWhite(grabCell(cell)));
    cell->SetNoSignal_async(true);
    ASSERT_TRUE(processUntil([&] { return cell->NoSignal(); }));
    // SetNoSignal_async only posts a message, so the test waits until the flag is set before
    // grabbing.
    EXPECT_TRUE(hasWhite(grabCell(cell)));
}

// A player on its own thread presents a picture to the cell's surface.
void presentSolid(std::uint32_t handle, QColor color)
{
    // find looks the surface up by handle from the player thread, in the same way a real player
    // would reach it.
    std::thread player([handle, color] {
        auto canvas = platform::VideoSurface::find(handle);
        ASSERT_TRUE(canvas);
        const auto [w, h] = canvas->size();
        QImage frame(w, h, QImage::Format_RGB32);
        frame.fill(color);
        EXPECT_TRUE(canvas->present(frame.constBits(), static_cast<int>(frame.bytesPerLine()), w, h));
    });
    // Joining ensures the frame has been presented before the caller drains events and grabs the
    // cell.
    player.join();
}

TEST_F(OneScreenTest, PaintsThePicturePresentedToItsSurface)
{
    auto view = makeView(1, 320, 240);
    TOneScreen* cell = view->screen(0);
    FakeCam cam("cam");
    cam.Play(cell);
    // The surface takes the cell's full size while the picture is not fitted.
    EXPECT_EQ(cell->surface().size(), std::make_pair(320, 240));
    EXPECT_EQ(cell->SurfaceHandle(), cell->surface().handle());

    presentSolid(static_cast<std::uint32_t>(cell->SurfaceHandle()), QColor(10, 200, 30));
    drainEvents();
    const QImage shown = grabCell(cell);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(10, 200, 30));
    EXPECT_EQ(shown.pixel(319, 239), qRgb(10, 200, 30));

    // Fitted 4:3 in a wide cell: the picture fills only the zoom panel.
    view->resize(2 + 800 + 2, 2 + 300 + 2);
    drainEvents();
    // An 800 × 300 cell fitted to 4:3 gives a 400 × 300 picture at x 200 to 599, so x = 400 is
    // inside the picture and x = 100 is outside it.
    cell->Setproportional(true);
    EXPECT_EQ(cell->surface().size(), std::make_pair(400, 300));
    presentSolid(static_cast<std::uint32_t>(cell->SurfaceHandle()), QColor(200, 20, 40));
    drainEvents();
    const QImage fitted = grabCell(cell);
    EXPECT_EQ(fitted.pixel(400, 150), qRgb(200, 20, 40));
    EXPECT_NE(fitted.pixel(100, 150), qRgb(200, 20, 40));
}

TEST_F(OneScreenTest, ProportionalZoomPanelFollowsTheCell)
{
    struct Case {
        int W, H;
        QRect panel;
    };
    // For 300 × 400 the picture is 300 × 225 (3/4 of the width), and its top (400 − 225) / 2 =
    // 87.5 is cut to 87.
    const Case cases[] = {
        {400, 300, {0, 0, 400, 300}},
        {800, 300, {200, 0, 400, 300}},
        {300, 400, {0, 87, 300, 225}},
    };
    for (const Case& c : cases) {
        auto view = makeView(1, c.W, c.H);
        FakeCam cam("cam");
        cam.SetProportional(true);   // not displayed yet: only stored
        cam.Play(view->screen(0));
        TOneScreen* cell = view->screen(0);
        ASSERT_NE(cell->ZoomSurface, nullptr);
        EXPECT_EQ(cell->ZoomSurface->geometry(), c.panel) << c.W << "x" << c.H;
        // The play rectangle has the panel's size but starts at the panel's own origin.
        EXPECT_EQ(cell->GetPlayRect(), QRect(QPoint(0, 0), c.panel.size()));
        // Turning fitting off gives the panel the whole cell again.
        cell->Setproportional(false);
        EXPECT_EQ(cell->ZoomSurface->geometry(), QRect(0, 0, c.W, c.H));
    }
}

void wheel(TOneScreen* cell, QPoint at, int steps)
{
    // 120 is one standard wheel notch in Qt's angle delta units.
    const int delta = steps > 0 ? 120 : -120;
    for (int i = 0; i < std::abs(steps); ++i) {
        QWheelEvent e(QPointF(at), QPointF(cell->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(cell, &e);
        // Every wheel event must be accepted, including those on an empty cell.
        EXPECT_TRUE(e.isAccepted());
    }
}

TEST_F(OneScreenTest, WheelZoomStopsAt3000PixelsAndReturnsToTheFittedPicture)
{
    auto view = makeView(1, 400, 300);
    TOneScreen* cell = view->screen(0);
    wheel(cell, {200, 150}, 3);
    EXPECT_EQ(cell->ZoomSurface, nullptr);   // an empty cell does not zoom

    FakeCam cam("cam");
    cam.Play(cell);
    // Resets the camera's position counter so that only the zoom's repositioning is counted.
    cam.newPositions = 0;
    wheel(cell, {100, 50}, 1);
    ASSERT_NE(cell->ZoomSurface, nullptr);
    EXPECT_EQ(cell->ZoomCount, 1);
    // One step scales 400 × 300 by 1.35 to 540 × 405. The cursor at (100, 50) stays put: 100 −
    // 100·1.35 = −35 and 50 − 50·1.35 = −17.5, which rounds half to even to −18.
    EXPECT_EQ(cell->ZoomSurface->geometry(), QRect(-35, -18, 540, 405));   // the point under the cursor stays
    EXPECT_EQ(cam.newPositions, 1);

    wheel(cell, {100, 50}, 20);
    const int steps = cell->ZoomCount;
    EXPECT_GE(cell->ZoomSurface->width(), 3000);
    EXPECT_LT(roundHalfEven(cell->ZoomSurface->width() / kZoomStep), 3000);   // the last step started below 3000
    wheel(cell, {100, 50}, 1);
    // Once the width has reached 3000, further wheel-in steps leave the level unchanged.
    EXPECT_EQ(cell->ZoomCount, steps);

    // The same number of steps out returns to level 0 and the cell's 400 × 300 size.
    wheel(cell, {100, 50}, -steps);
    EXPECT_EQ(cell->ZoomCount, 0);
    EXPECT_EQ(cell->ZoomSurface->geometry().size(), QSize(400, 300));
    cell->ZoomSurface->move(-5, -5);
    wheel(cell, {100, 50}, -1);   // from level 0: back to the full cell
    EXPECT_EQ(cell->ZoomSurface->geometry(), QRect(0, 0, 400, 300));

    // A resize of the cell drops the zoom.
    wheel(cell, {100, 50}, 2);
    // Any change in cell size resets the zoom level and fits the panel to the new cell size.
    view->resize(view->width() + 40, view->height());
    drainEvents();
    EXPECT_EQ(cell->ZoomCount, 0);
    EXPECT_EQ(cell->ZoomSurface->geometry(), QRect(QPoint(0, 0), cell->size()));
}

} // namespace
} // namespace k3
