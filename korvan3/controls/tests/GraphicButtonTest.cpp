// The picture button: skin pictures, beeps for missing ones, mouse states.
#include "korvan3/controls/GraphicButton.h"

#include "platform/SystemInfo.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace k3 {
namespace {

// Records the state at every draw, to see the exact sequence of changes.
class ProbeButton : public TGraphicButton {
public:
    using TGraphicButton::TGraphicButton;
    // Records ButtonState before each draw, so a test can see every intermediate state, not just
    // the last one.
    void Draw() override
    {
        drawn.push_back(ButtonState);
        TGraphicButton::Draw();
    }
    std::vector<int> drawn;
};

const QColor kBack(10, 10, 10);

// Writes a solid-colour "<name>_<state>.png", 8x8 by default, in the naming scheme that LoadSkin
// reads.
void writePicture(const fs::path& folder, const QString& name, int state, QColor color, QSize size = {8, 8})
{
    fs::create_directories(folder);
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    const fs::path file = folder / QStringLiteral("%1_%2.png").arg(name).arg(state).toStdString();
    ASSERT_TRUE(img.save(QString::fromStdString(file.string()), "PNG"));
}

class GraphicButtonTest : public test::StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // Captures each beep as a (frequency, duration) pair; TearDown removes the handler,
        // because the lambda holds this fixture.
        platform::setBeepHandler([this](int hz, int ms) { beeps.emplace_back(hz, ms); });
        button.Name = "btn";
        button.setGeometry(0, 0, 32, 32);
        button.setBackColor(kBack);
    }
    void TearDown() override { platform::setBeepHandler(nullptr); }

    // The centre pixel with alpha forced to 255, so that colour comparisons ignore alpha.
    QRgb centre() const { return button.buffer().pixel(16, 16) | 0xff000000u; }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton which = Qt::LeftButton)
    {
        const QPointF local(at);
        const QPointF global = button.mapToGlobal(local);
        if (type == QEvent::Enter) {
            QEnterEvent e(local, local, global);
            QCoreApplication::sendEvent(&button, &e);
        } else if (type == QEvent::Leave) {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(&button, &e);
        } else {
            // On a press the held buttons include the pressed one; on a release nothing is held
            // any more.
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(which) : Qt::NoButton;
            QMouseEvent e(type, local, local, global, which, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&button, &e);
        }
    }

    std::vector<std::pair<int, int>> beeps;
    ProbeButton button;
};

const QColor kState[3] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)};

TEST_F(GraphicButtonTest, MissingPictureBeepsAndKeepsThePreviousOne)
{
    const fs::path first = home / "first";
    const fs::path second = home / "second";
    for (int s = 0; s < 3; ++s)
        writePicture(first, "btn", s, kState[s]);
    writePicture(second, "btn", 0, QColor(50, 50, 50));
    writePicture(second, "btn", 2, QColor(60, 60, 60));

    button.LoadSkin(first);
    EXPECT_TRUE(beeps.empty());
    EXPECT_EQ(centre(), kState[0].rgb());

    button.LoadSkin(second);
    // The second skin lacks state 1: exactly one beep, 1500 Hz for 50 ms, and states 0 and 2 take
    // the new pictures.
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1500, 50}}));
    EXPECT_EQ(centre(), qRgb(50, 50, 50));

    // The mouse over it shows the state-1 picture of the first skin.
    send(QEvent::Enter, {5, 5});
    EXPECT_EQ(button.ButtonState, 1);
    // The missing state keeps the picture already loaded from the first skin.
    EXPECT_EQ(centre(), kState[1].rgb());
}

TEST_F(GraphicButtonTest, NoPicturesAtAllBeepsThriceAndShowsTheBackground)
{
    button.LoadSkin(home / "nowhere");
    // One beep for each of the three missing states; with no picture loaded, the buffer shows only
    // the back colour.
    EXPECT_EQ(beeps.size(), 3u);
    EXPECT_EQ(centre(), kBack.rgb());
}

TEST_F(GraphicButtonTest, PictureIsCentred)
{
    writePicture(home, "btn", 0, kState[0], {10, 6});
    button.LoadSkin(home);
    // left = 32 div 2 - 10 div 2 = 11, top = 32 div 2 - 6 div 2 = 13
    const QImage& b = button.buffer();
    EXPECT_EQ(b.pixel(11, 13) | 0xff000000u, kState[0].rgb());
    // The picture's last pixel is at (11 + 10 - 1, 13 + 6 - 1) = (20,18); the next three checks
    // look one pixel past the left, right and bottom edges.
    EXPECT_EQ(b.pixel(20, 18) | 0xff000000u, kState[0].rgb());
    EXPECT_EQ(b.pixel(10, 13) | 0xff000000u, kBack.rgb());
    EXPECT_EQ(b.pixel(21, 18) | 0xff000000u, kBack.rgb());
    EXPECT_EQ(b.pixel(11, 19) | 0xff000000u, kBack.rgb());
}

TEST_F(GraphicButtonTest, MouseStatesAndClick)
{
    for (int s = 0; s < 3; ++s)
        writePicture(home, "btn", s, kState[s]);
    button.LoadSkin(home);
    int clicks = 0;
    int stateAtClick = -1;
    // clicked passes the button itself as the sender.
    QObject::connect(&button, &TGraphicButton::clicked, [&](TGraphicButton* sender) {
        EXPECT_EQ(sender, &button);
        stateAtClick = sender->ButtonState;
        ++clicks;
    });

    struct Step {
        const char* what;
        QEvent::Type type;
        QPoint at;
        Qt::MouseButton which;
        std::vector<int> drawn; // states drawn by this step, in order
        int clicks;             // clicks so far
    };
    // A left release inside draws 1 and then 0 and clicks; a release at x = 40, outside the
    // 32-pixel button, returns to 0 with no click. A right press and release change the picture
    // but never click, and the right release inside ends in state 1, not 0.
    const Step steps[] = {
        {"enter", QEvent::Enter, {5, 5}, Qt::NoButton, {1}, 0},
        {"press", QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, {2}, 0},
        {"release inside clicks", QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, {1, 0}, 1},
        {"press again", QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, {2}, 1},
        {"release outside", QEvent::MouseButtonRelease, {40, 5}, Qt::LeftButton, {0}, 1},
        {"right press", QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, {2}, 1},
        {"right release inside", QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, {1}, 1},
        {"leave", QEvent::Leave, {}, Qt::NoButton, {0}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        button.drawn.clear();
        send(step.type, step.at, step.which);
        EXPECT_EQ(button.drawn, step.drawn);
        EXPECT_EQ(clicks, step.clicks);
        // After every step, the centre shows the picture of whatever state the button is now in.
        EXPECT_EQ(centre(), kState[button.ButtonState].rgb());
    }
    // The click is seen with state 0, so it is emitted after the button has drawn its normal state
    // again.
    EXPECT_EQ(stateAtClick, 0);
}

} // namespace
} // namespace k3
