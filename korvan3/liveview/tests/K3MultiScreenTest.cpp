// The multi-screen: counts and arrangements, moving cameras when cells go,
// selection, exchange and drops by drag and drop, maximising, full screen on
// the first of two monitors, "ms_%d.o", and the console screenshot.
#include "korvan3/liveview/K3MultiScreen.h"

#include "common/AtomicFile.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/MultiScreenFile.h"

#include "LiveViewTestEnvironment.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace k3 {
namespace {

using test::FakeCam;
using test::drainEvents;
using test::processUntil;

// Two monitors for the whole binary: the first one (where full screen goes)
// is not the larger one.
const bool kTwoMonitors =
    testing::useOffscreenScreens("liveview", R"({"screens":[{"name":"A","x":0,"y":0,"width":1280,"height":1024},)"
                                          R"({"name":"B","x":1280,"y":0,"width":1920,"height":1080}]})");

// Fixture for one multi-screen at a time; the helpers build a shown view and check that its cells
// sit where the arrangement function puts them.
class K3MultiScreenTest : public test::StationTest {
protected:
    // The view is sized and shown before SetCount, so the count arranges cells against that size.
    // drainEvents then runs the queued events before the caller inspects the view. The default 818
    // x 618 leaves a four-cell grid with equal cells.
    std::unique_ptr<TK3MultiScreen> makeView(std::int64_t count, int w = 818, int h = 618)
    {
        auto view = std::make_unique<TK3MultiScreen>();
        view->resize(w, h);
        view->show();
        view->SetCount(count);
        drainEvents();
        return view;
    }

    // Recomputes the arrangement with the same function, from the view's type, count and size. It
    // then compares each cell's geometry and stored index with its position in the list, so a cell
    // that moved without its index being updated fails here.
    static void expectArranged(const TK3MultiScreen& view)
    {
        const TScreenArrangement a = arrangeScreens(view.ScreenType, view.Count(), view.width(), view.height());
        for (int i = 0; i < view.Count(); ++i) {
            const TCellRect& r = a.cells[static_cast<std::size_t>(i)];
            EXPECT_EQ(view.screen(i)->geometry(), QRect(r.left, r.top, r.width, r.height)) << "cell " << i;
            EXPECT_EQ(view.screen(i)->index, i);
        }
    }
};

TEST_F(K3MultiScreenTest, SetCountBuildsGridsAndMosaics)
{
    // Each case is the value given to SetCount and the cell count and screen type it must produce.
    struct Case {
        std::int64_t value;
        int count, type;
    };
    // For example, 5 expects 9 cells and 2 expects 4. Both 0 and -3 expect a single cell of type
    // 0, and 72 expects 13 cells of type 8.
    const Case cases[] = {{1, 1, 0},  {5, 9, 0},   {16, 16, 0}, {0, 1, 0},  {80, 6, 1}, {72, 13, 8},
                          {74, 14, 10}, {64, 64, 0}, {-3, 1, 0},  {73, 8, 9}, {2, 4, 0}};
    // One view serves every case, so each SetCount starts from the previous case's count and both
    // growing and shrinking are exercised.
    auto view = makeView(1);
    for (const Case& c : cases) {
        view->SetCount(c.value);
        EXPECT_EQ(view->Count(), c.count) << c.value;
        EXPECT_EQ(view->ScreenType, c.type) << c.value;
        ASSERT_EQ(view->screens().size(), static_cast<std::size_t>(c.count));
        expectArranged(*view);
        // The selector frames cell 0.
        EXPECT_EQ(view->Selector->geometry(), view->screen(0)->geometry().adjusted(-2, -2, 2, 2));
        EXPECT_TRUE(view->Selector->isVisible());
    }
    // After the last case, a resize must arrange the cells again. drainEvents delivers the resize
    // event before the check.
    view->resize(1000, 700);
    drainEvents();
    expectArranged(*view);
}

TEST_F(K3MultiScreenTest, ShrinkingMovesCamerasIntoCellsThatStay)
{
    // c5 is not played until the second half, where it lands in a cell that is about to disappear.
    FakeCam c0("c0"), c2("c2"), c10("c10"), c14("c14"), c5("c5");
    auto view = makeView(16);
    c0.Play(view->screen(0));
    c2.Play(view->screen(2));
    c10.Play(view->screen(10));
    c14.Play(view->screen(14));
    // Keeps the widget of cell 14 so the test can tell a moved cell from a camera replayed in
    // another cell.
    TOneScreen* cellOf14 = view->screen(14);

    // Going from 16 to 4 removes cells 10 and 14, and cells 0 and 2 are taken, so only 1 and 3 are
    // free. Cell 14 is handled first and takes cell 1, then cell 10 takes cell 3.
    view->SetCount(4);
    EXPECT_EQ(view->screen(1)->PlayedCam(), &c14);   // the higher cell is handled first
    EXPECT_EQ(view->screen(3)->PlayedCam(), &c10);
    EXPECT_EQ(view->screen(1), cellOf14);            // the cell itself moved, picture and all
    // Moving a cell must not stop any camera.
    EXPECT_EQ(c10.stops + c14.stops + c0.stops + c2.stops, 0);
    expectArranged(*view);

    // No free cell left: the camera of a removed cell stops.
    view->SetCount(9);
    // From 9 back to 4, cells 0 to 3 all hold cameras, so cell 5 has nowhere to go.
    c5.Play(view->screen(5));
    view->SetCount(4);
    EXPECT_EQ(c5.stops, 1);
    EXPECT_FALSE(c5.Displayed);
    EXPECT_EQ(c10.stops + c14.stops + c0.stops + c2.stops, 0);
}

// Delivers a drag the way Qt does: the drop is sent only when the enter event was accepted. The
// mime data stays owned by the caller.
void sendDrop(TOneScreen* target, QMimeData* mime, bool* accepted = nullptr)
{
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (accepted) *accepted = enter.isAccepted();
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

TEST_F(K3MultiScreenTest, DraggingACellOntoAnotherExchangesThem)
{
    FakeCam cam("cam");
    auto view = makeView(4);
    TOneScreen* source = view->screen(0);
    TOneScreen* target = view->screen(3);
    const QRect sourceRect = source->geometry(), targetRect = target->geometry();
    cam.Play(source);
    // Reset here, so a count of at least one after the drop proves the exchange told the camera
    // its new position.
    cam.newPositions = 0;

    std::unique_ptr<QMimeData> mime(source->makeDragMimeData());
    bool accepted = false;
    sendDrop(source, mime.get(), &accepted);
    EXPECT_FALSE(accepted);   // not onto itself
    sendDrop(target, mime.get(), &accepted);
    EXPECT_TRUE(accepted);
    // The two cell objects trade places in the list and take each other's index and geometry; the
    // camera stays with its cell.
    EXPECT_EQ(view->screen(3), source);
    EXPECT_EQ(view->screen(0), target);
    EXPECT_EQ(source->index, 3);
    EXPECT_EQ(source->geometry(), targetRect);
    EXPECT_EQ(target->geometry(), sourceRect);
    EXPECT_EQ(source->PlayedCam(), &cam);
    EXPECT_GE(cam.newPositions, 1);

    // Two empty cells: nothing happens.
    std::unique_ptr<QMimeData> empty(view->screen(1)->makeDragMimeData());
    sendDrop(view->screen(2), empty.get());
    EXPECT_EQ(view->screen(1)->index, 1);
    // The geometry of cell 1 is unchanged: it starts the width of cell 0 plus a 2-pixel step to
    // the right of cell 0.
    EXPECT_EQ(view->screen(1)->geometry(), sourceRect.translated(sourceRect.width() + 2, 0));
}

TEST_F(K3MultiScreenTest, DraggingBetweenMultiScreensMovesTheCameras)
{
    FakeCam a("a"), b("b");
    auto left = makeView(4);
    auto right = makeView(4);
    // A different monitor number for the second view, so the placement check below can tell the
    // two views apart.
    right->ScreenNum = 1;
    a.Play(left->screen(0));
    b.Play(right->screen(1));
    std::unique_ptr<QMimeData> mime(left->screen(0)->makeDragMimeData());
    sendDrop(right->screen(1), mime.get());
    EXPECT_EQ(right->screen(1)->PlayedCam(), &a);
    EXPECT_EQ(left->screen(0)->PlayedCam(), &b);
    // oldScreen on each camera records the cell it left.
    EXPECT_EQ(a.oldScreen, left->screen(0));
    EXPECT_EQ(b.oldScreen, right->screen(1));
    std::int32_t index = -1, screenNum = -1;
    // The camera reports its new place as cell 1 on monitor number 1.
    ASSERT_TRUE(a.Screen.load()->PlacedInMultiScreen(index, screenNum));
    EXPECT_EQ(std::make_pair(index, screenNum), std::make_pair(1, 1));
}

TEST_F(K3MultiScreenTest, DropsFromTheCameraTreePlayCamerasAndSources)
{
    TCamTree tree;
    TCamServer* server = tree.AddServer("srv", "Yard");
    ASSERT_NE(server, nullptr);
    std::vector<FakeCam*> cams;
    for (int i = 0; i < 4; ++i)
        cams.push_back(static_cast<FakeCam*>(server->AddCam(std::make_unique<FakeCam>("cam" + std::to_string(i)))));
    auto view = makeView(16);
    // Links the view to the tree so that the names in a drop payload resolve to cameras.
    connectCamTree(*view, tree);

    // A whole source on cell 14 of 16: cameras 1 and 2 play, the rest are ignored.
    std::unique_ptr<QMimeData> source(makeCamTreeMimeData({false, "srv", {}}));
    bool accepted = false;
    sendDrop(view->screen(14), source.get(), &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(view->screen(14)->PlayedCam(), cams[0]);
    EXPECT_EQ(view->screen(15)->PlayedCam(), cams[1]);
    EXPECT_EQ(cams[2]->plays + cams[3]->plays, 0);

    std::unique_ptr<QMimeData> one(makeCamTreeMimeData({true, "srv", "cam3"}));
    sendDrop(view->screen(2), one.get());
    EXPECT_EQ(view->screen(2)->PlayedCam(), cams[3]);

    // Items that are gone, and foreign payloads, play nothing.
    std::unique_ptr<QMimeData> gone(makeCamTreeMimeData({true, "srv", "nope"}));
    sendDrop(view->screen(5), gone.get());
    auto junk = std::make_unique<QMimeData>();
    // Bytes under the tree's mime type that do not decode: the drag enter itself is refused.
    junk->setData(QString::fromLatin1(kCamTreeMimeType), QByteArray("\x01\x07garbage", 9));
    sendDrop(view->screen(6), junk.get(), &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(view->screen(5)->Used());
    EXPECT_FALSE(view->screen(6)->Used());

    // Selecting a used cell selects its camera in the tree.
    view->SetSelectedScreen(14);
    EXPECT_EQ(tree.selectedCam(), cams[0]);
}

TEST_F(K3MultiScreenTest, DragPayloadRoundTrip)
{
    // A non-ASCII source name must survive the round trip.
    const TCamTreeDragItem items[] = {{true, "Двір", "Cam 1"}, {false, "srv", {}}};
    for (const auto& item : items) EXPECT_EQ(decodeCamTreeDragItem(encodeCamTreeDragItem(item)), item);
    // An empty array and a camera item without a camera name both fail to decode.
    EXPECT_FALSE(decodeCamTreeDragItem(QByteArray()));
    EXPECT_FALSE(decodeCamTreeDragItem(encodeCamTreeDragItem({true, "srv", {}})));   // a camera needs a name
}

TEST_F(K3MultiScreenTest, PressSelectsAndFramesTheCell)
{
    FakeCam cam("cam");
    auto view = makeView(9);
    TCam* selectedInTree = nullptr;
    view->onSelectCam = [&](TCam* c) { selectedInTree = c; };
    cam.Play(view->screen(4));
    // Cell 2 is empty and cell 4 plays; each press must move the selection, the static selected
    // cell and the selector frame, which is the cell grown by 2 pixels on every side.
    for (int i : {2, 4}) {
        TOneScreen* cell = view->screen(i);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(cell->mapToGlobal(QPoint(5, 5))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cell, &press);
        EXPECT_EQ(view->SelectedScreen(), i);
        EXPECT_TRUE(cell->Selected());
        EXPECT_EQ(TK3MultiScreen::programSelectedScreen(), cell);
        EXPECT_EQ(view->Selector->geometry(), cell->geometry().adjusted(-2, -2, 2, 2));
    }
    EXPECT_FALSE(view->screen(2)->Selected());
    // Cell 4 was pressed last, so the tree callback ends with the camera of cell 4.
    EXPECT_EQ(selectedInTree, &cam);
}

TEST_F(K3MultiScreenTest, DoubleClickMaximisesAndRestores)
{
    FakeCam cam("cam");
    auto view = makeView(4);
    TOneScreen* cell = view->screen(3);
    cam.Play(cell);
    const QRect normal = cell->geometry();
    auto doubleClick = [&] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(cell->mapToGlobal(QPoint(5, 5))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cell, &e);
    };
    // Cleared so that the check below sees only the position change caused by maximising.
    cam.newPositions = 0;
    doubleClick();
    EXPECT_TRUE(cell->Maximized);
    // Maximised, the cell covers the whole view, the selector is hidden and the video surface
    // takes the view's size.
    EXPECT_EQ(cell->geometry(), view->rect());
    EXPECT_FALSE(view->Selector->isVisible());
    EXPECT_GE(cam.newPositions, 1);
    EXPECT_EQ(cell->surface().size(), std::make_pair(view->width(), view->height()));
    doubleClick();
    EXPECT_FALSE(cell->Maximized);
    EXPECT_EQ(cell->geometry(), normal);
    EXPECT_TRUE(view->Selector->isVisible());
}

TEST_F(K3MultiScreenTest, FullScreenCoversTheFirstMonitorAndEscReturns)
{
    // The two-monitor layout set at the top of this file must be in effect: monitor A at 0,0 is
    // 1280 x 1024, and B is larger.
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QWidget window;
    window.resize(1000, 700);
    // The window owns the view through its parent, so the raw pointer needs no delete.
    auto* view = new TK3MultiScreen(&window);
    view->setGeometry(10, 20, 818, 618);
    view->SetCount(4);
    window.show();
    drainEvents();

    view->SetFullScreen(true);
    TFullScreenForm* form = view->fullScreenForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(view->parentWidget(), form);
    // Full screen moves the view into the form on the first monitor, A, not the larger B, and the
    // form paints the skin gradient from its top row to row 1023.
    EXPECT_EQ(form->geometry(), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(form->FullScreenSurface.size(), QSize(1280, 1024));
    EXPECT_EQ(QColor(form->FullScreenSurface.pixel(0, 0)), skinColor(scGradientTop));
    EXPECT_EQ(QColor(form->FullScreenSurface.pixel(0, 1023)), skinColor(scGradientBottom));
    expectArranged(*view);

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The Esc key goes to a cell, not the form, so this also checks that the key travels up to the
    // form.
    QApplication::sendEvent(view->screen(0), &esc);   // reaches the form from the focused cell
    EXPECT_FALSE(view->FullScreen());
    EXPECT_EQ(view->parentWidget(), &window);
    // Leaving full screen restores the old parent and the exact geometry given before.
    EXPECT_EQ(view->geometry(), QRect(10, 20, 818, 618));
    EXPECT_FALSE(form->isVisible());
    expectArranged(*view);
}

TEST_F(K3MultiScreenTest, SavesAndLoadsItsMonitorsFile)
{
    struct Case {
        std::int64_t value;
        int count, type;
    };
    for (const Case& c : {Case{72, 13, 8}, Case{25, 25, 0}, Case{1, 1, 0}}) {
        auto saved = makeView(c.value);
        saved->ScreenNum = 2;
        // Save writes the file ms_2.o in the home folder, numbered by ScreenNum, holding the
        // screen type and the cell count.
        saved->Save();
        const auto bytes = readMultiScreenFile(home / "ms_2.o");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, (TMultiScreenRecord{c.type, c.count}));

        // Loading starts from a four-cell view, so the count and type must come from the file.
        auto loaded = makeView(4);
        loaded->ScreenNum = 2;
        EXPECT_TRUE(loaded->Load());
        EXPECT_EQ(loaded->Count(), c.count);
        EXPECT_EQ(loaded->ScreenType, c.type);
    }

    // Another folder (the settings import), and files that must change nothing.
    const auto imported = home / "import";
    std::filesystem::create_directories(imported);
    ASSERT_TRUE(writeMultiScreenFile(imported / "ms_0.o", {0, 9}));
    auto view = makeView(4);
    // Load also takes a folder; there the file name follows ScreenNum 0 of the new view.
    EXPECT_TRUE(view->Load(imported));
    EXPECT_EQ(view->Count(), 9);
    EXPECT_FALSE(view->Load(home / "missing"));
    // A file whose contents are not a valid record makes Load fail and leaves the nine cells in
    // place.
    std::ofstream(imported / "ms_0.o", std::ios::binary) << "K3Multi Screen but not really";
    EXPECT_FALSE(view->Load(imported));
    EXPECT_EQ(view->Count(), 9);
    // A well-formed record with a count out of range still loads, and the count falls back to one
    // cell, as SetCount(-3) does.
    ASSERT_TRUE(writeMultiScreenFile(imported / "ms_0.o", {0, -1000}));   // damaged values
    EXPECT_TRUE(view->Load(imported));
    EXPECT_EQ(view->Count(), 1);
}

// --- the console screenshot for the lead ---

QImage cameraScene(int w, int h)
{
    // Builds a frame from w and h alone, so the same picture can be rendered again at the cell's
    // size to compare a pixel with the screenshot.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h * 0.45);
    sky.setColorAt(0, QColor(92, 122, 150));
    sky.setColorAt(1, QColor(170, 182, 190));
    p.fillRect(0, 0, w, h, sky);
    // Buildings along the horizon.
    const int horizon = static_cast<int>(h * 0.45);
    // Each block is an x, a width and a height on a 680 x 380 reference, scaled to w by h. At w =
    // 1360, the block {70, 60, 110} starts at x 140 and is 120 wide.
    const int blocks[][3] = {{0, 90, 70}, {70, 60, 110}, {135, 120, 80}, {260, 70, 130}, {335, 110, 60},
                             {450, 90, 100}, {545, 140, 75}};
    for (const auto& b : blocks) {
        const int x = b[0] * w / 680, bw = b[1] * w / 680, bh = b[2] * h / 380;
        p.fillRect(x, horizon - bh, bw, bh, QColor(58, 64, 72));
        p.setPen(Qt::NoPen);
        for (int wy = horizon - bh + 8; wy < horizon - 10; wy += 14)
            for (int wx = x + 6; wx < x + bw - 8; wx += 12)
                p.fillRect(wx, wy, 5, 6, (wx + wy) % 3 ? QColor(210, 196, 140) : QColor(44, 50, 58));
    }
    // Car park with lane marks in perspective.
    QLinearGradient ground(0, horizon, 0, h);
    ground.setColorAt(0, QColor(80, 82, 84));
    ground.setColorAt(1, QColor(46, 47, 49));
    p.fillRect(0, horizon, w, h - horizon, ground);
    p.setPen(QPen(QColor(225, 225, 210), 3));
    // The lines start w/18 apart at the horizon and end w/4 apart at the bottom, which gives the
    // perspective fan.
    for (int i = -6; i <= 6; ++i) p.drawLine(w / 2 + i * w / 18, horizon, w / 2 + i * w / 4, h);
    const QColor carColors[] = {QColor(150, 28, 30), QColor(30, 60, 120), QColor(200, 200, 205), QColor(20, 20, 22)};
    for (int i = 0; i < 4; ++i) {
        const QRectF car(w * (0.12 + 0.2 * i), h * (0.68 + 0.04 * (i % 2)), w * 0.13, h * 0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(carColors[i]);
        p.drawRoundedRect(car, 8, 8);
        p.setBrush(QColor(30, 40, 50, 200));
        p.drawRoundedRect(car.adjusted(car.width() * 0.2, 4, -car.width() * 0.2, -car.height() * 0.55), 4, 4);
    }
    // The burned-in captions a camera adds.
    QFont f("DejaVu Sans Mono");
    f.setPixelSize(std::max(10, h / 22));
    f.setBold(true);
    p.setFont(f);
    // Each caption is drawn twice: first a 3-pixel translucent black outline, then a white fill
    // over it, so the text stays readable on any background.
    auto osd = [&](QPoint at, const QString& text) {
        QPainterPath path;
        path.addText(at, f, text);
        p.setPen(QPen(QColor(0, 0, 0, 200), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.fillPath(path, Qt::white);
    };
    osd({12, 12 + f.pixelSize()}, QStringLiteral("CAM 01  PARKING NORTH"));
    osd({12, h - 14}, QStringLiteral("14.03.2025  09:41:27"));
    return img;
}

class ConsoleHost : public QWidget {
protected:
    // Fills the host with the skin's background gradient, so the screenshot shows what surrounds
    // the view.
    void paintEvent(QPaintEvent*) override
    {
        QImage back(size(), QImage::Format_RGB32);
        paintBackgroundGradient(back);
        QPainter(this).drawImage(0, 0, back);
    }
};

// Cuts the i-th 16 x 16 tile from a horizontal strip. A null sheet gives an empty pixmap instead
// of a failure.
QPixmap tilesOf(const QImage& sheet, int i)
{
    if (sheet.isNull()) return {};
    return QPixmap::fromImage(sheet.copy(i * 16, 0, 16, 16));
}

TEST_F(K3MultiScreenTest, ConsoleScreenshotOfATwoByTwoView)
{
    // The shipped skin, as an installed station sees it.
    platform::setResourceFolder(K3_BUILD_SHARE);
    // Loading the colour set must succeed, or the colours checked at the end would not be the
    // skin's.
    ASSERT_TRUE(LoadColorSet("Gray"));
    ConsoleHost host;
    host.resize(1280, 740);
    auto* view = new TK3MultiScreen(&host);
    view->setGeometry(6, 6, 1268, 728);
    view->LoadSkin();
    const QImage detSheet = loadKeyedBitmap(sharedPicturePath("skins\\detIcoList.bmp"));
    for (int i = 0; i < 4; ++i) view->DetIcoList.push_back(tilesOf(detSheet, i));
    // Every camera reports detector icon 0.
    view->detectorIcons = [](const TCam*) { return std::vector<int>{0}; };
    view->SetCount(4);
    host.show();
    drainEvents();

    FakeCam parking("parking"), gate("gate");
    parking.Rec = true;
    parking.Play(view->screen(0));
    gate.Play(view->screen(1));
    // Cell 1 shows the no-signal state while its camera plays.
    view->screen(1)->SetNoSignal(true);
    view->SetSelectedScreen(0);
    drainEvents();

    TOneScreen* cell = view->screen(0);
    // Another thread finds the cell's video surface by its handle and presents one frame of the
    // surface's own size. ASSERT_TRUE there returns only from the lambda.
    std::thread player([handle = static_cast<std::uint32_t>(cell->SurfaceHandle())] {
        auto canvas = platform::VideoSurface::find(handle);
        ASSERT_TRUE(canvas);
        const auto [w, h] = canvas->size();
        const QImage frame = cameraScene(w, h);
        EXPECT_TRUE(canvas->present(frame.constBits(), static_cast<int>(frame.bytesPerLine()), w, h));
    });
    player.join();
    // Waits until the cell has counted a frame; otherwise the grab could miss the picture.
    ASSERT_TRUE(processUntil([&] { return cell->surface().frameCount() > 0; }));
    drainEvents();

    const QImage shot = host.grab().toImage();
    // The environment variable chooses where the picture is saved; without it, the picture goes to
    // multiscreen.png in the home folder.
    const char* out = std::getenv("K3_LIVEVIEW_SCREENSHOT");
    const std::filesystem::path file = out ? std::filesystem::path(out) : home / "multiscreen.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));

    // The picture fills cell 0; the selection frame has the skin's colour 4.
    const QPoint inPicture = cell->geometry().center() + view->pos();
    // The pixel at the cell's centre, in host coordinates, must equal the scene rendered at the
    // cell's size. This holds only if the frame is shown unscaled.
    EXPECT_EQ(QColor(shot.pixel(inPicture)), QColor(cameraScene(cell->width(), cell->height()).pixel(cell->rect().center())));
    // One pixel up and left of the cell's corner lies the selection frame, drawn in the skin's
    // frame colour.
    EXPECT_EQ(QColor(shot.pixel(view->pos() + cell->geometry().topLeft() - QPoint(1, 1))), skinColor(scSelectionFrame));
    // The recording camera shows the recording icon, and detector 0 shows the motion-detector
    // icon.
    EXPECT_EQ(cell->iconNames(), (QStringList{"i_Rec", "i_MDH"}));
}

} // namespace
} // namespace k3
