// The shipped Gray skin as the build writes it.
#include "korvan3/controls/skinmaker/GraySkin.h"

#include "korvan3/controls/Skin.h"

#include "TestEnvironment.h"

namespace fs = std::filesystem;

namespace k3 {
namespace {

class GraySkinTest : public test::StationTest {};

TEST_F(GraySkinTest, WritesEveryPictureTheProgramLoads)
{
    QString error;
    // Writes into the fixture's shipped folder, the same place the skin lookup reads.
    ASSERT_TRUE(skinmaker::writeGraySkin(shipped, &error)) << error.toStdString();

    const fs::path gray = shipped / "Skins" / "SKIN_Gray";
    QStringList keyed = {"dPdet.bmp", "m_0.bmp"};
    for (int i = 0; i < 10; ++i)
        keyed << QStringLiteral("cs_%1.bmp").arg(i);
    for (int i = 0; i < 5; ++i)
        keyed << QStringLiteral("ss_%1.bmp").arg(i);
    for (const QString& name : keyed) {
        SCOPED_TRACE(name.toStdString());
        const QImage icon = loadKeyedBitmap(gray / "CamTreeIco" / name.toStdString());
        ASSERT_EQ(icon.size(), QSize(16, 16));
        // The bottom-left pixel gives the key colour, so it must come out transparent.
        EXPECT_EQ(qAlpha(icon.pixel(0, 15)), 0);
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(icon.pixel(x, y)) == 255;
        // More than eight opaque pixels, so that no icon is blank.
        EXPECT_GT(opaque, 8);
    }

    struct Buttons {
        QString prefix;
        int count;
        int size;
    };
    // Prefix, number of buttons and pixel size of each set; every button has the three states 0, 1
    // and 2.
    for (const Buttons& set : {Buttons{"control_", 5, 32}, Buttons{"control_bb_", 6, 32},
                               Buttons{"control_MMS_", 5, 25}, Buttons{"mtl_", 6, 20}}) {
        for (int i = 0; i < set.count; ++i) {
            for (int s = 0; s < 3; ++s) {
                const QString file = QStringLiteral("%1%2_%3.png").arg(set.prefix).arg(i).arg(s);
                SCOPED_TRACE(file.toStdString());
                const QImage picture(QString::fromStdString((gray / "Buttons" / file.toStdString()).string()));
                EXPECT_EQ(picture.size(), QSize(set.size, set.size));
            }
        }
    }

    EXPECT_FALSE(QImage(QString::fromStdString((gray / "ms_logo.png").string())).isNull());
    // The alarm icons are a strip at least 32 pixels wide. The other shared pictures are single
    // 16x16 icons, asked for here with a leading-backslash spelling.
    EXPECT_GE(loadSharedPicture("skins\\alarmIcons.bmp").width(), 32);
    EXPECT_EQ(loadSharedPicture("skins\\detIcoList.bmp").size(), QSize(16, 16));
    EXPECT_EQ(loadSharedPicture("\\Skins\\p_ok.bmp").size(), QSize(16, 16));
    EXPECT_EQ(loadSharedPicture("\\Skins\\p_cancel.bmp").size(), QSize(16, 16));

    const QImage colorSet(QString::fromStdString((gray / "ColorSet.bmp").string()));
    // The colour set must hold at least one pixel per skin colour.
    EXPECT_GE(colorSet.width() * colorSet.height(), kSkinColorCount);
    ASSERT_TRUE(LoadColorSet("Gray"));
    // Once loaded, every colour must equal the built-in Gray table.
    for (int i = 0; i < kSkinColorCount; ++i)
        EXPECT_EQ(skinColor(i), grayColorSet()[i]) << "colour " << i;
}

TEST_F(GraySkinTest, PressedAndHoverPicturesDifferFromNormal)
{
    for (const char* name : {"control_0", "control_bb_3", "mtl_1"}) {
        SCOPED_TRACE(name);
        const QImage normal = skinmaker::buttonPicture(name, 0, 32);
        EXPECT_NE(normal, skinmaker::buttonPicture(name, 1, 32));
        EXPECT_NE(normal, skinmaker::buttonPicture(name, 2, 32));
    }
    // An unknown button name gives a null picture.
    EXPECT_TRUE(skinmaker::buttonPicture("no_such_button", 0, 32).isNull());
}

} // namespace
} // namespace k3
