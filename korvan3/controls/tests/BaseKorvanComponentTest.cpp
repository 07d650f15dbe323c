// The drawn panel's background: its part of the parent picture or its colour.
#include "korvan3/controls/BaseKorvanComponent.h"

#include "TestEnvironment.h"

namespace k3 {
namespace {

// Every pixel says where it is: red = x, green = y.
QImage coordinatePicture(int w, int h)
{
    // Red holds x and green holds y, so any pixel copied into a panel tells where in the parent it
    // came from; this works for sizes up to 256.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 0));
    return img;
}

TEST(BaseKorvanComponentTest, CopiesItsPartOfTheParentPicture)
{
    const QImage parent = coordinatePicture(100, 100);
    struct Case {
        QRect geometry;
        int topOffset;
    };
    // Expected corners: for the second case, (10,25) and (39,54); for the third case, with
    // TopOffset -5, (10,15) and (17,18).
    for (const Case& c : {Case{{10, 20, 30, 30}, 0}, Case{{10, 20, 30, 30}, 5}, Case{{10, 20, 8, 4}, -5}}) {
        TBaseKorvanComponent panel;
        panel.setParentBackground(&parent);
        panel.TopOffset = c.topOffset;
        panel.setGeometry(c.geometry);
        panel.Draw();
        const QImage& b = panel.buffer();
        ASSERT_EQ(b.size(), c.geometry.size());
        for (QPoint p : {QPoint(0, 0), QPoint(b.width() - 1, b.height() - 1)})
            EXPECT_EQ(b.pixel(p), qRgb(c.geometry.x() + p.x(), c.geometry.y() + c.topOffset + p.y(), 0));
    }
}

TEST(BaseKorvanComponentTest, OutsideTheParentPictureShowsTheBackColour)
{
    const QImage parent = coordinatePicture(50, 50);
    TBaseKorvanComponent panel;
    panel.setParentBackground(&parent);
    panel.setGeometry(40, 40, 20, 20);
    panel.setBackColor(QColor(1, 2, 3));
    // The panel's pixel (0,0) maps to parent pixel (40,40), which is inside the 50x50 parent;
    // pixel (15,15) maps to (55,55), which is outside it, so it shows the back colour.
    EXPECT_EQ(panel.buffer().pixel(0, 0), qRgb(40, 40, 0));
    EXPECT_EQ(panel.buffer().pixel(15, 15), qRgb(1, 2, 3));
}

TEST(BaseKorvanComponentTest, WithoutParentPictureFillsBackColourAndPaintsTheBuffer)
{
    TBaseKorvanComponent panel;
    panel.setGeometry(0, 0, 12, 9);
    // The default back colour is black.
    EXPECT_EQ(panel.backColor(), QColor(Qt::black));
    panel.setBackColor(QColor(200, 100, 50));
    EXPECT_EQ(panel.buffer().pixel(11, 8), qRgb(200, 100, 50));
    // The widget's painted output must match its buffer. The alpha bits are forced on before
    // comparing so that only the colour is checked.
    const QImage shown = panel.grab().toImage();
    EXPECT_EQ(shown.pixel(6, 4) | 0xff000000u, qRgb(200, 100, 50));
}

TEST(BaseKorvanComponentTest, MovingRedrawsFromTheNewPlace)
{
    const QImage parent = coordinatePicture(100, 100);
    TBaseKorvanComponent panel;
    panel.setParentBackground(&parent);
    panel.setGeometry(0, 0, 10, 10);
    panel.Draw();
    panel.move(30, 40);
    panel.Draw();
    // After the move and the new Draw, pixel (0,0) reads the parent at the new place, (30,40).
    EXPECT_EQ(panel.buffer().pixel(0, 0), qRgb(30, 40, 0));
}

} // namespace
} // namespace k3
