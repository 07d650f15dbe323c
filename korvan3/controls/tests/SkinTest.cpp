// The skin state: colour sets, skin lookup, the skin list, shared pictures.
#include "korvan3/controls/Skin.h"

#include "TestEnvironment.h"

#include <QFile>

#include <fstream>

namespace fs = std::filesystem;

namespace k3 {
namespace {

// A different colour for each index and seed: red is (5i + seed) mod 256, green is 255 - 5i and
// blue is (3i + 7·seed) mod 256. For example, i = 2 with seed 1 gives (11,245,13).
QColor distinct(int i, int seed) { return QColor((i * 5 + seed) % 256, 255 - i * 5, (i * 3 + seed * 7) % 256); }

void writeColorSet(const fs::path& folder, int seed, int width = kSkinColorCount)
{
    fs::create_directories(folder);
    // Only row 0 carries the colours; row 1 is white, so a reader that takes any other row fails
    // expectColors.
    QImage img(width, 2, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int i = 0; i < width; ++i)
        img.setPixel(i, 0, distinct(i, seed).rgb());
    ASSERT_TRUE(img.save(QString::fromStdString((folder / "ColorSet.bmp").string()), "BMP"));
}

void expectColors(int seed)
{
    for (int i = 0; i < kSkinColorCount; ++i)
        EXPECT_EQ(skinColor(i), distinct(i, seed)) << "colour " << i;
}

void touch(const fs::path& file, const std::string& text = "x")
{
    fs::create_directories(file.parent_path());
    // The unnamed stream writes the text and closes the file at the end of the statement.
    std::ofstream(file) << text;
}

class SkinTest : public test::StationTest {};

TEST_F(SkinTest, ColourSetIsReadFromTheFirstRowAndNamesTheSkin)
{
    writeColorSet(home / "Skins" / "SKIN_Test", 1);
    ASSERT_TRUE(LoadColorSet("Test"));
    EXPECT_EQ(skinName(), "Test");
    expectColors(1);
    // skinFolder ends with a separator, hence the empty last component.
    EXPECT_EQ(skinFolder(), home / "Skins" / "SKIN_Test" / "");
}

TEST_F(SkinTest, FailedColourSetKeepsColoursAndName)
{
    writeColorSet(home / "Skins" / "SKIN_Good", 2);
    ASSERT_TRUE(LoadColorSet("Good"));

    fs::create_directories(home / "Skins" / "SKIN_NoSet");
    touch(home / "Skins" / "SKIN_Garbage" / "ColorSet.bmp", "not a bitmap at all");
    writeColorSet(home / "Skins" / "SKIN_Narrow", 3, kSkinColorCount - 1);
    // Each failure keeps the previous skin: an absent folder, a folder without ColorSet.bmp, a
    // file that does not decode, a set one colour too narrow, and a name that climbs out of the
    // skins folder.
    for (const char* name : {"Missing", "NoSet", "Garbage", "Narrow", "../../.."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LoadColorSet(name));
        EXPECT_EQ(skinName(), "Good");
        expectColors(2);
    }
}

TEST_F(SkinTest, SkinFolderLookupIgnoresCaseAndPrefersTheHome)
{
    // Offered names are upper-cased, so "BLUE" must find "skins/skin_Blue".
    writeColorSet(home / "skins" / "skin_Blue", 4);
    ASSERT_TRUE(LoadColorSet("BLUE"));
    expectColors(4);

    // With no home copy present, the shipped folder is used and reported.
    writeColorSet(shipped / "Skins" / "SKIN_Night", 5);
    ASSERT_TRUE(LoadColorSet("Night"));
    expectColors(5);
    EXPECT_EQ(skinFolder(), shipped / "Skins" / "SKIN_Night" / "");

    writeColorSet(home / "Skins" / "SKIN_Night", 6);
    // Once the home folder has the same skin, the home copy wins.
    ASSERT_TRUE(LoadColorSet("Night"));
    expectColors(6);
}

TEST_F(SkinTest, SkinListOffersFoldersUpperCasedOnce)
{
    fs::create_directories(home / "Skins" / "skin_Blue");
    fs::create_directories(home / "Skins" / "SKIN_Gray");
    fs::create_directories(home / "Skins" / "Other");
    touch(home / "Skins" / "SKIN_X");
    fs::create_directories(shipped / "Skins" / "SKIN_Gray");
    fs::create_directories(shipped / "Skins" / "SKIN_Night");

    // Folder names with a "skin_" prefix in any case are offered without the prefix and
    // upper-cased. GRAY, present in both places, appears once; "Other" and the plain file SKIN_X
    // are left out.
    EXPECT_EQ(skinList(), QStringList({"BLUE", "GRAY", "NIGHT"}));
}

TEST_F(SkinTest, SkinListWithoutSkinFoldersIsEmpty)
{
    EXPECT_TRUE(skinList().isEmpty());
}

TEST_F(SkinTest, SharedPicturesUseHomeCopyThenShippedAnySpelling)
{
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue = red;
    blue.fill(Qt::blue);
    fs::create_directories(shipped / "Skins");
    ASSERT_TRUE(red.save(QString::fromStdString((shipped / "Skins" / "alarmIcons.bmp").string()), "BMP"));

    // Both spellings, with or without a leading backslash and with either case of "skins", find
    // the shipped copy.
    EXPECT_EQ(loadSharedPicture("skins\\alarmIcons.bmp").pixel(0, 0), red.pixel(0, 0));
    EXPECT_EQ(loadSharedPicture("\\Skins\\alarmIcons.bmp").pixel(0, 0), red.pixel(0, 0));

    fs::create_directories(home / "Skins");
    ASSERT_TRUE(blue.save(QString::fromStdString((home / "Skins" / "alarmIcons.bmp").string()), "BMP"));
    // A home copy, once present, is preferred over the shipped one.
    EXPECT_EQ(loadSharedPicture("skins\\alarmIcons.bmp").pixel(0, 0), blue.pixel(0, 0));

    // A picture found in neither place gives a null image.
    EXPECT_TRUE(loadSharedPicture("skins\\detIcoList.bmp").isNull());
}

TEST_F(SkinTest, KeyedBitmapDropsTheBottomLeftColour)
{
    QImage icon(4, 4, QImage::Format_RGB32);
    icon.fill(QColor(255, 0, 255));
    icon.setPixel(1, 1, qRgb(10, 20, 30));
    const QImage keyed = makeKeyedTransparent(icon);
    // The bottom-left colour is magenta, so every magenta pixel turns transparent, including the
    // far corner (3,0); other colours are kept.
    EXPECT_EQ(qAlpha(keyed.pixel(0, 3)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(3, 0)), 0);
    EXPECT_EQ(keyed.pixel(1, 1), qRgb(10, 20, 30));
}

TEST_F(SkinTest, BackgroundGradientRunsFromColourOneToColourZero)
{
    writeColorSet(home / "Skins" / "SKIN_Test", 7);
    ASSERT_TRUE(LoadColorSet("Test"));
    QImage window(20, 200, QImage::Format_RGB32);
    paintBackgroundGradient(window);
    // The top row has colour 1 and the bottom row colour 0.
    EXPECT_EQ(QColor(window.pixel(5, 0)), skinColor(1));
    EXPECT_EQ(QColor(window.pixel(5, 199)), skinColor(0));
}

} // namespace
} // namespace k3
