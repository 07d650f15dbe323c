// The current skin and its colour set; skin and shared-picture lookup.
#include "korvan3/controls/Skin.h"

#include "platform/ProgramFolder.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace k3 {
namespace {

// Guards gCurrentName and gColors.
std::mutex gSkinLock;
// Until a colour set loads, the name is Gray and the colours are the built-in grey table.
QString gCurrentName = QStringLiteral("Gray");
TColorSet gColors = grayColorSet();

fs::path toPath(const QString& s) { return fs::path(s.toStdString()); }
QString toQString(const fs::path& p) { return QString::fromStdString(p.string()); }

// The entry of `dir` named `name` without regard to case; `name` itself when
// it exists as spelled or nothing matches.
fs::path matchEntry(const fs::path& dir, const QString& name)
{
    // A name spelled exactly as on disk wins without scanning the folder.
    fs::path exact = dir / toPath(name);
    std::error_code ec;
    if (fs::exists(exact, ec))
        return exact;
    const QString wanted = name.toUpper();
    // With entries SKIN_Gray and Skin_Gray and the name skin_gray, the smaller path SKIN_Gray is
    // returned, since K sorts before k. Read errors end the scan quietly.
    std::vector<fs::path> matches;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (toQString(it->path().filename()).toUpper() == wanted)
            matches.push_back(it->path());
    }
    if (matches.empty())
        return exact;
    // Several spellings of one name: pick one that does not depend on readdir order.
    return *std::min_element(matches.begin(), matches.end());
}

// Sub-folders of `skinsDir` that are skins, as their offered (upper-case) names.
QStringList skinsIn(const fs::path& skinsDir)
{
    // Only directories whose upper-cased name starts with SKIN_ count, and the prefix is cut, so
    // skin_Gray gives GRAY. A missing folder gives an empty list.
    static const QString kPrefix = QStringLiteral("SKIN_");
    QStringList names;
    std::error_code ec;
    for (fs::directory_iterator it(skinsDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_directory(typeEc))
            continue;
        const QString upper = toQString(it->path().filename()).toUpper();
        if (upper.startsWith(kPrefix))
            names << upper.mid(kPrefix.size());
    }
    names.sort();
    return names;
}

} // namespace

const TColorSet& grayColorSet()
{
    static const TColorSet colors = [] {
        TColorSet c;
        // Sensible greys (cool slate) for the entries no window reads.
        for (int i = 0; i < kSkinColorCount; ++i) {
            // Spreads the fallback greys evenly: entry 0 gets 24 and the last entry 24 + 200 =
            // 224, with green and blue raised by 6 and 14 and capped at 255.
            const int v = 24 + (i * 200) / (kSkinColorCount - 1);
            c[i] = QColor(v, std::min(255, v + 6), std::min(255, v + 14));
        }
        c[scGradientBottom] = QColor(0x0d, 0x11, 0x17);
        c[scGradientTop] = QColor(0x2b, 0x34, 0x40);
        c[scText] = QColor(0xdc, 0xe3, 0xea);
        c[3] = QColor(0x9a, 0xa5, 0xb1);
        c[scSelectionFrame] = QColor(0x2e, 0xc4, 0xe6);
        c[scTimeLineEndText] = QColor(0x8c, 0x98, 0xa6);
        c[scTimeLineCursorText] = QColor(0xff, 0xff, 0xff);
        c[scTimeLineBack] = QColor(0x13, 0x19, 0x20);
        c[scTimeLineCursor] = QColor(0x2e, 0xc4, 0xe6);
        c[scCalendar0] = QColor(0x1f, 0x5d, 0x6e);
        c[scCalendar1] = QColor(0xdc, 0xe3, 0xea);
        c[32] = QColor(0x3a, 0x45, 0x52);
        c[scCalendar3] = QColor(0x2e, 0xc4, 0xe6);
        c[scCalendarBack] = QColor(0x16, 0x1c, 0x24);
        c[35] = QColor(0x22, 0x2a, 0x34);
        c[scTreeText] = QColor(0xd5, 0xdc, 0xe4);
        c[scTreeScroller] = QColor(0x2e, 0xc4, 0xe6);
        c[scTreeSelection] = QColor(0x1e, 0x6e, 0x84);
        return c;
    }();
    return colors;
}

QString skinName()
{
    std::lock_guard lock(gSkinLock);
    return gCurrentName;
}

TColorSet skinColors()
{
    std::lock_guard lock(gSkinLock);
    return gColors;
}

QColor skinColor(int index)
{
    // An index outside the table gives black without taking the lock.
    if (index < 0 || index >= kSkinColorCount)
        return QColor(Qt::black);
    std::lock_guard lock(gSkinLock);
    return gColors[index];
}

bool LoadColorSet(const QString& name)
{
    // The first row of ColorSet.bmp holds the table, one pixel per entry, read left to right.
    const fs::path file = skinFolderOf(name) / "ColorSet.bmp";
    QImage picture;
    // On any failure the previous colours and name stay in force.
    if (!picture.load(toQString(file)))
        return false;
    // A narrower picture would leave part of the table undefined: treat it as
    // unreadable rather than mixing two skins.
    if (picture.width() < kSkinColorCount || picture.height() < 1)
        return false;
    TColorSet colors;
    for (int i = 0; i < kSkinColorCount; ++i)
        colors[i] = QColor(picture.pixel(i, 0)).toRgb();
    // Name and colours change together under the lock, so a reader never sees one skin's name with
    // another's colours.
    std::lock_guard lock(gSkinLock);
    gColors = colors;
    gCurrentName = name;
    return true;
}

fs::path resolveNoCase(const fs::path& base, const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    fs::path result = base;
    // Backslashes become slashes first, so both separators work. Each part is matched without
    // regard to case in the folder found so far, and a part with no match keeps its spelling, so
    // later parts join onto a path that does not exist. For example, ..\x resolves to base/x.
    for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Skin and picture names are plain names: never climb out of the base.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        result = matchEntry(result, part);
    }
    return result;
}

fs::path skinFolderOf(const QString& name)
{
    // The program folder's skin wins when it is a directory; otherwise the resource folder's path
    // is returned whether it exists or not. Appending an empty name adds a trailing separator.
    const QString relative = QStringLiteral("Skins/SKIN_") + name;
    std::error_code ec;
    const fs::path home = resolveNoCase(platform::programFolder(), relative);
    if (fs::is_directory(home, ec))
        return home / "";
    return resolveNoCase(platform::resourceFolder(), relative) / "";
}

fs::path skinFolder() { return skinFolderOf(skinName()); }

QStringList skinList()
{
    QStringList result;
    // Program-folder skins come first, then resource-folder skins not already listed; each
    // folder's names are sorted, but the merged list is not sorted again.
    for (const fs::path& root : {platform::programFolder(), platform::resourceFolder()}) {
        for (const QString& name : skinsIn(resolveNoCase(root, QStringLiteral("Skins")))) {
            if (!result.contains(name))
                result << name;
        }
    }
    return result;
}

fs::path sharedPicturePath(const QString& relative)
{
    std::error_code ec;
    const fs::path home = resolveNoCase(platform::programFolder(), relative);
    // A regular file in the program folder takes the place of the resource folder's copy.
    if (fs::is_regular_file(home, ec))
        return home;
    return resolveNoCase(platform::resourceFolder(), relative);
}

QImage loadSharedPicture(const QString& relative)
{
    QImage picture;
    // A picture that fails to load comes back as a null QImage.
    picture.load(toQString(sharedPicturePath(relative)));
    return picture;
}

QImage makeKeyedTransparent(const QImage& picture)
{
    if (picture.isNull())
        return picture;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    // The bottom-left pixel is the key. OR-ing 0xff000000 forces alpha to full on both sides, so
    // the match compares colour only.
    const QRgb key = out.pixel(0, out.height() - 1) | 0xff000000u;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Matching pixels become 0, fully transparent in the unpremultiplied ARGB32 format.
            if ((line[x] | 0xff000000u) == key)
                line[x] = 0;
        }
    }
    return out;
}

QImage loadKeyedBitmap(const fs::path& file)
{
    QImage picture;
    if (!picture.load(toQString(file)))
        return QImage();
    return makeKeyedTransparent(picture);
}

void paintVerticalGradient(QImage& image, const QColor& top, const QColor& bottom)
{
    if (image.isNull())
        return;
    QPainter p(&image);
    // max(1, ...) keeps the gradient from having zero length when the image is one pixel tall; the
    // end colour lands on the last row.
    QLinearGradient g(0, 0, 0, std::max(1, image.height() - 1));
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
}

void paintBackgroundGradient(QImage& image)
{
    // Takes one copy of the colours under the lock, so both gradient ends come from the same skin.
    const TColorSet c = skinColors();
    paintVerticalGradient(image, c[scGradientTop], c[scGradientBottom]);
}

void paintSelectedRow(QPainter& p, const QRect& row)
{
    p.fillRect(row, skinColor(scTreeSelection));
    // A white overlay rising from alpha 0 at the top to 170 at the bottom lightens the selection
    // colour towards the row's lower edge.
    QLinearGradient g(row.topLeft(), row.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, 0));
    g.setColorAt(1, QColor(255, 255, 255, 170));
    p.fillRect(row, g);
}

} // namespace k3
