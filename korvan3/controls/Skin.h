// The current skin: its name, its 47-colour set, where its pictures live, the
// list of skins offered in the settings and the background gradient that the
// main window, the mini monitor and the monitor windows share.
//
// Skins are looked up in the station home first ("<home>/Skins/SKIN_<name>/")
// and then among the shipped resources, so an operator can override or add a
// skin without touching the installation. Folder names are matched without
// regard to letter case: the settings offer skins upper-cased ("BLUE" for
// "skin_Blue"), and "skins\..." and "\Skins\..." name the same folder.
#pragma once

#include <QColor>
#include <QRect>
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <filesystem>

class QPainter;

namespace k3 {

inline constexpr int kSkinColorCount = 47;
using TColorSet = std::array<QColor, kSkinColorCount>;

// Well-known indices into the colour set.
enum SkinColor : int {
    scGradientBottom = 0,
    scGradientTop = 1,
    scText = 2,
    scSelectionFrame = 4,
    scTimeLineEndText = 26,
    scTimeLineCursorText = 27,
    scTimeLineBack = 28,
    scTimeLineCursor = 29,
    scCalendar0 = 30,
    scCalendar1 = 31,
    scCalendar3 = 33,
    scCalendarBack = 34,
    scTreeText = 36,
    scTreeScroller = 37,
    scTreeSelection = 38,
};

// The colours of the shipped "Gray" skin. The table starts with them, so a
// station whose skin cannot be read still has a usable look.
const TColorSet& grayColorSet();

// The process-wide skin state. Read and changed from the user-interface thread
// (a lock keeps a stray reader elsewhere safe).
QString skinName();
TColorSet skinColors();
QColor skinColor(int index); // black for an index outside 0 … 46

// Loads "ColorSet.bmp" of the named skin: colour i = pixel (i, 0). On success
// the table and the current name are replaced and true is answered; a missing,
// unreadable or too narrow picture changes nothing and answers false.
bool LoadColorSet(const QString& name);

// "<home>/Skins/SKIN_<name>/" when that folder exists, else the shipped one
// (which need not exist either: callers treat missing pictures as blank).
std::filesystem::path skinFolder();
std::filesystem::path skinFolderOf(const QString& name);

// Skins for the settings: every sub-folder of <home>/Skins and of the shipped
// Skins whose upper-case name begins with "SKIN_", offered as the upper-case
// rest of the name. Home skins first; each folder's entries in name order; a
// name found in both places is offered once; plain files are ignored.
QStringList skinList();

// A picture shared by all skins, named relative to the program folder
// ("skins\alarmIcons.bmp", "Skins/p_ok.bmp"): the home copy, else the shipped
// one. A missing or unreadable picture gives a null image.
std::filesystem::path sharedPicturePath(const QString& relative);
QImage loadSharedPicture(const QString& relative);

// Loads a skin bitmap whose background is keyed: pixels of the colour of its
// bottom-left pixel become transparent (how the shipped .bmp icons mark
// their background, since a 24-bit BMP has no alpha). Null when unreadable.
QImage loadKeyedBitmap(const std::filesystem::path& file);
QImage makeKeyedTransparent(const QImage& picture);

// Resolves `relative` below `base`, matching each component that does not
// exist as spelled against the folder's entries without regard to case.
// Backslashes count as separators. The result need not exist.
std::filesystem::path resolveNoCase(const std::filesystem::path& base, const QString& relative);

// The highlight of a selected tree row: the skin's selection colour (38)
// under a white gradient that brightens towards the bottom.
void paintSelectedRow(QPainter& p, const QRect& row);

// Fills `image` with the vertical background gradient: `top` at the first row,
// `bottom` at the last.
void paintVerticalGradient(QImage& image, const QColor& top, const QColor& bottom);
// The same with the current skin's colours 1 (top) and 0 (bottom).
void paintBackgroundGradient(QImage& image);

} // namespace k3
