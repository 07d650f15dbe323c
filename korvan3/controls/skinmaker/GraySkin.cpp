// Drawing of the shipped "Gray" skin. Glyphs are drawn in a 24-unit design
// square (16 for tree icons) and scaled, so every size comes from one shape.
#include "korvan3/controls/skinmaker/GraySkin.h"

#include "korvan3/controls/Skin.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <functional>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace k3::skinmaker {
namespace {

// Fixed palette of the Gray skin's drawings. Every glyph and icon below takes its colours from
// these constants or from Ink, never from the loaded colour set, so the generated pictures look
// the same whatever skin is current.
const QColor kLine(0xc3, 0xcc, 0xd6);
const QColor kMuted(0x7d, 0x88, 0x94);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kAccent(0x2e, 0xc4, 0xe6);
const QColor kAccentHot(0x7a, 0xe0, 0xf7);
const QColor kRed(0xff, 0x4d, 0x57);
const QColor kRedDim(0xa8, 0x3e, 0x46);
const QColor kAmber(0xf5, 0xa5, 0x24);
// Keyed bitmaps have no alpha: soft edges are blended over this colour (the
// middle of the window gradient, where the trees and dialogs sit) and the rest
// is the key colour, which also fills the bottom-left pixel.
const QColor kIconBack(0x1f, 0x27, 0x31);
// Key colour for keyed bitmaps. keyedIcon writes it into every faint pixel and always into the
// bottom-left pixel, which is where loadKeyedBitmap reads the colour it turns transparent.
const QColor kKey(0xff, 0x00, 0xff);

// What a glyph draws with. line and accent are its two colours, and state is the button state 0 to
// 2, which lets play, pause and the record glyphs vary. buttonPicture and menuIcons fill it in.
struct Ink {
    QColor line;
    QColor accent;
    // Given in the 24-unit design square, so the drawn width depends on the current scale.
    // buttonPicture sets it to 1.5 / scale so a stroke is 1.5 device pixels at any button size.
    qreal width; // pen width in design units
    // 0, 1 or 2, as passed to buttonPicture; menuIcons always uses 0.
    int state;
};

// Takes the colour by value, so the named constants it is called with keep their full opacity.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Round caps and joins make short strokes and the corners of paths end softly when a glyph is
// scaled down to a 16 to 20 pixel button.
QPen pen(const QColor& c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Point at distance r and angle `degrees` around the design centre (12, 12). y is subtracted, so
// angles turn counter-clockwise on screen as Qt arc angles do: polar(10, 0) = (22, 12) and
// polar(10, 90) = (12, 2).
QPointF polar(qreal r, qreal degrees)
{
    const qreal a = qDegreesToRadians(degrees);
    return {12 + r * qCos(a), 12 - r * qSin(a)};
}

using Glyph = std::function<void(QPainter&, const Ink&)>;

// Also used for control_MMS_4; buttonPicture gives both cross buttons a red plate in states 1 and
// 2.
void cross(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
    p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
}

// Four corner brackets drawn as one path of separate subpaths, then a filled accent square at the
// centre (8.5 to 15.5 on both axes).
void fullScreen(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    QPainterPath path;
    path.moveTo(4, 9);   path.lineTo(4, 4);   path.lineTo(9, 4);
    path.moveTo(15, 4);  path.lineTo(20, 4);  path.lineTo(20, 9);
    path.moveTo(20, 15); path.lineTo(20, 20); path.lineTo(15, 20);
    path.moveTo(9, 20);  path.lineTo(4, 20);  path.lineTo(4, 15);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(k.accent, 200));
    p.drawRoundedRect(QRectF(8.5, 8.5, 7, 7), 1.2, 1.2);
}

// Screen outline with stand, plus a filled accent rectangle in its lower-right part.
void miniMonitor(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 4.5, 18, 12.5), 2, 2);
    p.drawLine(QPointF(12, 17), QPointF(12, 20));
    p.drawLine(QPointF(8.5, 20), QPointF(15.5, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(k.accent);
    p.drawRoundedRect(QRectF(12, 10, 6.5, 4.5), 1, 1);
}

void information(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.setPen(pen(k.accent, k.width * 1.15));
    p.drawLine(QPointF(12, 11), QPointF(12, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(k.accent);
    p.drawEllipse(QPointF(12, 7.4), 1.35, 1.35);
}

// Eight teeth, one every 45°. Each adds four points: root at radius 7.4 and ±14°, tip at radius 10
// and ±8°. That gives a 32-vertex polygon that drawPolygon closes back to the first root.
void settings(QPainter& p, const Ink& k)
{
    QPolygonF gear;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * 45.0;
        gear << polar(7.4, a - 14) << polar(10, a - 8) << polar(10, a + 8) << polar(7.4, a + 14);
    }
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(gear);
    p.setPen(pen(k.accent, k.width));
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

void mark(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.drawLine(QPointF(6, 3.5), QPointF(6, 20.5));
    QPainterPath flag;
    flag.moveTo(6, 4.5);
    flag.lineTo(18.5, 4.5);
    flag.lineTo(15.5, 8.75);
    flag.lineTo(18.5, 13);
    flag.lineTo(6, 13);
    p.setBrush(withAlpha(k.accent, 90));
    p.setPen(pen(k.accent, k.width));
    p.drawPath(flag);
}

void snapshot(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.addRoundedRect(QRectF(3, 7.5, 18, 12.5), 2.5, 2.5);
    p.drawPath(body);
    QPainterPath bump;
    bump.moveTo(8.5, 7.5);
    bump.lineTo(10, 5);
    bump.lineTo(14, 5);
    bump.lineTo(15.5, 7.5);
    p.drawPath(bump);
    p.setPen(pen(k.accent, k.width));
    p.drawEllipse(QPointF(12, 13.6), 3.6, 3.6);
    p.setPen(Qt::NoPen);
    p.setBrush(k.line);
    p.drawEllipse(QPointF(17.8, 10.3), 0.95, 0.95);
}

void grid(QPainter& p, const Ink& k)
{
    // Four 7.5-unit cells with a 2-unit gap; only cell 0 (top left) is drawn in the accent colour
    // and filled.
    const QRectF cells[] = {{3.5, 3.5, 7.5, 7.5}, {13, 3.5, 7.5, 7.5}, {3.5, 13, 7.5, 7.5}, {13, 13, 7.5, 7.5}};
    for (int i = 0; i < 4; ++i) {
        p.setPen(pen(i == 0 ? k.accent : k.line, k.width));
        p.setBrush(i == 0 ? withAlpha(k.accent, 110) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(cells[i], 1.6, 1.6);
    }
}

// The dot is dim red in state 0 and full red otherwise; ring colour and width come from the Ink.
void recordAllOff(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    p.setPen(Qt::NoPen);
    p.setBrush(k.state == 0 ? kRedDim : kRed);
    p.drawEllipse(QPointF(12, 12), 4, 4);
}

// Takes only the width from the Ink; its colours are fixed reds. State 2 turns the ring white and
// state 1 lightens the dot.
void recordAllOn(QPainter& p, const Ink& k)
{
    QRadialGradient glow(QPointF(12, 12), 12);
    glow.setColorAt(0, withAlpha(kRed, 150));
    glow.setColorAt(0.55, withAlpha(kRed, 60));
    glow.setColorAt(1, withAlpha(kRed, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(12, 12), 12, 12);
    p.setPen(pen(k.state == 2 ? kWhite : kRed, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    p.setPen(Qt::NoPen);
    p.setBrush(k.state == 1 ? QColor(0xff, 0x7a, 0x82) : kRed);
    p.drawEllipse(QPointF(12, 12), 4.8, 4.8);
}

void archivePlayer(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    const QRectF circle(3, 3, 18, 18);
    QPainterPath arc;
    // Starts at 150° and sweeps 300° clockwise, ending at 210°, so the gap is on the left of the
    // circle.
    arc.arcMoveTo(circle, 150);
    arc.arcTo(circle, 150, -300);
    p.drawPath(arc);
    // The circle has radius 9 around (12, 12), so this is the arc's start point, where the two
    // arrowhead strokes meet.
    const QPointF tip = polar(9, 150);
    p.drawLine(tip, tip + QPointF(-0.6, -3.4));
    p.drawLine(tip, tip + QPointF(3.3, -1.0));
    QPolygonF play;
    play << QPointF(10, 8.3) << QPointF(16.2, 12) << QPointF(10, 15.7);
    // A thin outline of the same colour as the fill rounds the triangle's corners.
    p.setPen(pen(k.accent, k.width * 0.6));
    p.setBrush(k.accent);
    p.drawPolygon(play);
}

void hide(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.drawLine(QPointF(6, 17), QPointF(18, 17));
}

// Head bar, pin body filled with translucent accent, and needle below it.
void pin(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.drawLine(QPointF(8, 3.5), QPointF(16, 3.5));
    p.drawLine(QPointF(12, 14), QPointF(12, 21));
    QPainterPath body;
    body.moveTo(10, 3.5);
    body.lineTo(10, 9.5);
    body.lineTo(6.5, 14);
    body.lineTo(17.5, 14);
    body.lineTo(14, 9.5);
    body.lineTo(14, 3.5);
    p.setBrush(withAlpha(k.accent, 90));
    p.setPen(pen(k.accent, k.width));
    p.drawPath(body);
}

// Small box with a header line, then a vertical stem with two branches, each ending in an accent
// dot and a text line.
void cameraTree(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 3.5, 5, 5), 1, 1);
    p.drawLine(QPointF(11.5, 6), QPointF(20.5, 6));
    p.drawLine(QPointF(6, 8.5), QPointF(6, 17.5));
    p.drawLine(QPointF(6, 12.5), QPointF(8.5, 12.5));
    p.drawLine(QPointF(6, 17.5), QPointF(8.5, 17.5));
    p.drawLine(QPointF(14, 12.5), QPointF(20.5, 12.5));
    p.drawLine(QPointF(14, 17.5), QPointF(20.5, 17.5));
    p.setPen(Qt::NoPen);
    p.setBrush(k.accent);
    p.drawEllipse(QPointF(11, 12.5), 1.7, 1.7);
    p.drawEllipse(QPointF(11, 17.5), 1.7, 1.7);
}

// Outlined in its own fill colour with a fixed 1.2-unit pen that rounds the corners. This ignores
// Ink.width, so these shapes do not thicken with the stroke width.
void triangle(QPainter& p, const QColor& c, QPointF a, QPointF b, QPointF d)
{
    p.setPen(pen(c, 1.2));
    p.setBrush(c);
    p.drawPolygon(QPolygonF() << a << b << d);
}

// Rounded vertical bar 3.2 wide and 12 tall, centred on x, from y = 6 to 18.
void bar(QPainter& p, const QColor& c, qreal x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(x - 1.6, 6, 3.2, 12), 1, 1);
}

void stepBack(QPainter& p, const Ink& k)
{
    bar(p, k.line, 6.5);
    triangle(p, k.line, {18, 6.5}, {9.5, 12}, {18, 17.5});
}
// Drawn in the line colour in state 0 and in the accent colour in states 1 and 2, where
// buttonPicture makes the accent hot cyan or white.
void play(QPainter& p, const Ink& k) { triangle(p, k.state == 0 ? k.line : k.accent, {8, 5.5}, {19, 12}, {8, 18.5}); }
void stepForward(QPainter& p, const Ink& k)
{
    triangle(p, k.line, {6, 6.5}, {14.5, 12}, {6, 17.5});
    bar(p, k.line, 17.5);
}
void slower(QPainter& p, const Ink& k)
{
    triangle(p, k.line, {12, 6.5}, {3.5, 12}, {12, 17.5});
    triangle(p, k.line, {20.5, 6.5}, {12, 12}, {20.5, 17.5});
}
// Like play, the two bars switch from line to accent colour outside state 0.
void pauseGlyph(QPainter& p, const Ink& k)
{
    bar(p, k.state == 0 ? k.line : k.accent, 8.5);
    bar(p, k.state == 0 ? k.line : k.accent, 15.5);
}
void faster(QPainter& p, const Ink& k)
{
    triangle(p, k.line, {3.5, 6.5}, {12, 12}, {3.5, 17.5});
    triangle(p, k.line, {12, 6.5}, {20.5, 12}, {12, 17.5});
}

void calendar(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
    p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
    p.setPen(Qt::NoPen);
    p.setBrush(k.accent);
    p.drawRoundedRect(QRectF(13.2, 13, 4, 4), 0.8, 0.8);
}

// Open tray in the line colour with a downward accent arrow ending inside it at y = 15.
void backup(QPainter& p, const Ink& k)
{
    p.setPen(pen(k.line, k.width));
    QPainterPath tray;
    tray.moveTo(4, 14);
    tray.lineTo(4, 20);
    tray.lineTo(20, 20);
    tray.lineTo(20, 14);
    p.drawPath(tray);
    p.setPen(pen(k.accent, k.width));
    p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
    p.drawLine(QPointF(8, 11), QPointF(12, 15));
    p.drawLine(QPointF(16, 11), QPointF(12, 15));
}

// Built once on first use. Keys are the button names that writeGraySkin generates from kButtonSets
// and kSingleButtons; a name missing here makes buttonPicture answer a null image. grid and cross
// each serve two names.
const std::map<QString, Glyph>& glyphs()
{
    static const std::map<QString, Glyph> table = {
        // main window, top row
        {"control_0", cross}, {"control_1", fullScreen}, {"control_2", miniMonitor},
        {"control_3", information}, {"control_4", settings},
        // main window, bottom row
        {"control_bb_0", mark}, {"control_bb_1", snapshot}, {"control_bb_2", grid},
        {"control_bb_3", recordAllOff}, {"control_bb_4", archivePlayer}, {"control_bb_5", recordAllOn},
        // mini monitor
        {"control_MMS_0", hide}, {"control_MMS_1", pin}, {"control_MMS_2", cameraTree},
        {"control_MMS_3", grid}, {"control_MMS_4", cross},
        // archive play controls: paused group (tags 1-3), playing group (tags 4-6)
        {"mtl_0", stepBack}, {"mtl_1", play}, {"mtl_2", stepForward},
        {"mtl_3", slower}, {"mtl_4", pauseGlyph}, {"mtl_5", faster},
        // archive panel
        {"calendar", calendar}, {"backup", backup},
    };
    return table;
}

// Button names and the size of the button that shows them.
struct ButtonSet {
    // With kButtonSets, writeGraySkin names the buttons prefix + 0 … count - 1; e.g.
    // {"control_bb_", 6, 32} gives control_bb_0 to control_bb_5 at 32 pixels.
    const char* prefix;
    int count;
    int size;
};
const ButtonSet kButtonSets[] = {
    {"control_", 5, 32}, {"control_bb_", 6, 32}, {"control_MMS_", 5, 25}, {"mtl_", 6, 20},
};
// Here the prefix is the whole name; writeGraySkin does not read count for these.
const ButtonSet kSingleButtons[] = {{"calendar", 1, 20}, {"backup", 1, 16}};

// A tree/list icon: drawn with alpha, then flattened onto the key colour.
QImage keyedIcon(int width, int height, const std::function<void(QPainter&)>& draw)
{
    // Drawn with alpha first so antialiasing has something to blend, then flattened below, since a
    // BMP here has no alpha.
    QImage art(width, height, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    {
        // The painter lives only inside this block, so it has finished before the pixels are read
        // back.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c = QColor::fromRgba(art.pixel(x, y));
            const qreal a = c.alphaF();
            // Pixels fainter than 0.35 become the key colour; the rest are blended over kIconBack.
            if (a < 0.35) {
                out.setPixel(x, y, kKey.rgb());
                continue;
            }
            // Linear blend by alpha. E.g. a = 0.5 with red 255 over 0x1f (31): 127.5 + 15.5 = 143.
            const auto mix = [a](int fg, int bg) { return qRound(fg * a + bg * (1 - a)); };
            out.setPixel(x, y, qRgb(mix(c.red(), kIconBack.red()), mix(c.green(), kIconBack.green()),
                                    mix(c.blue(), kIconBack.blue())));
        }
    }
    // Forced even if the drawing covered that corner, because the loader takes the key from the
    // bottom-left pixel.
    out.setPixel(0, height - 1, kKey.rgb());
    return out;
}

// 16-unit tree icons.
void camera(QPainter& p, const QColor& c, bool filled, Qt::PenStyle style = Qt::SolidLine)
{
    // Body rectangle plus lens trapezoid in the 16-unit square. filled adds a translucent fill,
    // and the pen style lets one state show a dotted outline.
    QPen pn = pen(c, 1.2);
    pn.setStyle(style);
    p.setPen(pn);
    p.setBrush(filled ? QBrush(withAlpha(c, 70)) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(1.5, 4.5, 8.5, 7), 1.5, 1.5);
    p.drawPolygon(QPolygonF() << QPointF(10, 7) << QPointF(14.5, 4.8) << QPointF(14.5, 11.2) << QPointF(10, 9));
}

// Dark disc at (12, 12), radius 4.3, that separates a badge from the camera lines under it. It
// leaves the pen off and the brush set, which badgeDot and badgeError rely on for their unoutlined
// fills.
void badgeBack(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kIconBack);
    p.drawEllipse(QPointF(12, 12), 4.3, 4.3);
}

void badgeDot(QPainter& p, const QColor& c)
{
    badgeBack(p);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void badgeClock(QPainter& p, const QColor& c)
{
    badgeBack(p);
    p.setPen(pen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 3.3, 3.3);
    p.drawLine(QPointF(12, 12), QPointF(12, 10));
    p.drawLine(QPointF(12, 12), QPointF(13.4, 12.8));
}

void badgeLock(QPainter& p, const QColor& c)
{
    badgeBack(p);
    p.setPen(pen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree; 0 to 180 × 16 is the upper half, the lock's
    // shackle.
    p.drawArc(QRectF(10.2, 8.3, 3.6, 4.4), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(9.5, 11, 5, 4), 0.8, 0.8);
}

void badgeError(QPainter& p)
{
    badgeBack(p);
    p.setBrush(kAmber);
    p.drawEllipse(QPointF(12, 12), 3.4, 3.4);
    p.setPen(pen(kIconBack, 1.2));
    p.drawLine(QPointF(10.7, 10.7), QPointF(13.3, 13.3));
    p.drawLine(QPointF(13.3, 10.7), QPointF(10.7, 13.3));
}

void badgeRefresh(QPainter& p, const QColor& c)
{
    badgeBack(p);
    p.setPen(pen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    // Arc from 30° sweeping 280° counter-clockwise, leaving a gap at the upper right where the
    // arrowhead sits.
    p.drawArc(QRectF(9, 9, 6, 6), 30 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF() << QPointF(15.6, 8.6) << QPointF(15.6, 11.6) << QPointF(12.8, 10.6));
}

// A dot at (4, 12) with three arcs spreading from it between 5° and 85°. The outermost (r = 11.2)
// is drawn at alpha 170 and still fits the 16-unit square: 4 + 11.2 = 15.2 and 12 - 11.2 = 0.8.
void motion(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(4, 12), 1.8, 1.8);
    p.setBrush(Qt::NoBrush);
    for (qreal r : {4.8, 8.0, 11.2}) {
        p.setPen(pen(withAlpha(c, r > 10 ? 170 : 255), 1.3));
        p.drawArc(QRectF(4 - r, 12 - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }
}

void server(QPainter& p, const QColor& frame, const QColor& dot)
{
    p.setPen(pen(frame, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 1.5, 1.5);
    p.drawLine(QPointF(4, 8), QPointF(8.5, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QPointF(11.7, 8), 1.4, 1.4);
}

// Each entry is a 16 × 16 keyed icon under its file name; writeGraySkin saves them into CamTreeIco
// in the map's name order.
std::map<QString, QImage> treeIcons()
{
    std::map<QString, QImage> icons;
    const auto icon = [&](const QString& name, const std::function<void(QPainter&)>& draw) {
        icons[name] = keyedIcon(16, 16, draw);
    };
    icon("dPdet.bmp", [](QPainter& p) { motion(p, kLine); });
    // Camera states: none, play, write, play+write, error, archive,
    // archive-play, locked, reserved, refresh.
    icon("cs_0.bmp", [](QPainter& p) { camera(p, kMuted, false); });
    icon("cs_1.bmp", [](QPainter& p) { camera(p, kAccent, true); });
    icon("cs_2.bmp", [](QPainter& p) { camera(p, kLine, false); badgeDot(p, kRed); });
    icon("cs_3.bmp", [](QPainter& p) { camera(p, kAccent, true); badgeDot(p, kRed); });
    icon("cs_4.bmp", [](QPainter& p) { camera(p, kMuted, false); badgeError(p); });
    icon("cs_5.bmp", [](QPainter& p) { camera(p, kLine, false); badgeClock(p, kLine); });
    icon("cs_6.bmp", [](QPainter& p) { camera(p, kAccent, true); badgeClock(p, kAccent); });
    icon("cs_7.bmp", [](QPainter& p) { camera(p, kMuted, false); badgeLock(p, kLine); });
    // Dotted outline and no badge.
    icon("cs_8.bmp", [](QPainter& p) { camera(p, kMuted, false, Qt::DotLine); });
    icon("cs_9.bmp", [](QPainter& p) { camera(p, kLine, false); badgeRefresh(p, kAccent); });
    // Source states: collapsed marker, expanded marker, ok, error, locked.
    icon("ss_0.bmp", [](QPainter& p) {
        // Chevron pointing right in the line colour; ss_1 points down in the accent colour.
        p.setPen(pen(kLine, 1.6));
        p.drawPolyline(QPolygonF() << QPointF(6.5, 4.5) << QPointF(10, 8) << QPointF(6.5, 11.5));
    });
    icon("ss_1.bmp", [](QPainter& p) {
        p.setPen(pen(kAccent, 1.6));
        p.drawPolyline(QPolygonF() << QPointF(4.5, 6.5) << QPointF(8, 10) << QPointF(11.5, 6.5));
    });
    icon("ss_2.bmp", [](QPainter& p) { server(p, kLine, kAccent); });
    icon("ss_3.bmp", [](QPainter& p) { server(p, kMuted, kRed); });
    icon("ss_4.bmp", [](QPainter& p) { server(p, kMuted, kMuted); badgeLock(p, kLine); });
    // Monitor: translucent screen with stand.
    icon("m_0.bmp", [](QPainter& p) {
        p.setPen(pen(kLine, 1.2));
        p.setBrush(withAlpha(kAccent, 60));
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1.2, 1.2);
        p.drawLine(QPointF(8, 11.5), QPointF(8, 13.5));
        p.drawLine(QPointF(5, 13.5), QPointF(11, 13.5));
    });
    return icons;
}

// 16-unit record symbol shared by menu tiles 0 and 7 and by alarmIcons.bmp.
void recordTile(QPainter& p)
{
    p.setPen(pen(withAlpha(kRed, 200), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
}

// The main window's menu image list: 16 x 16 tiles side by side, picture i
// at x = 16 i. Pictures 14 to 18 are unused and stay blank.
QImage menuIcons()
{
    // 20 tiles make a 320 × 16 strip. Tiles with no drawing stay entirely key colour.
    constexpr int kTiles = 20;
    // Draws a 24-unit button glyph in a 16-pixel tile at scale 2/3, in state 0 colours. A width of
    // 1.9 design units comes to about 1.27 pixels.
    const auto glyph = [](QPainter& p, const Glyph& g) {
        p.save();
        p.scale(16.0 / 24, 16.0 / 24);
        Ink ink;
        ink.state = 0;
        ink.width = 1.9;
        ink.line = kLine;
        ink.accent = kAccent;
        g(p, ink);
        p.restore();
    };
    const auto plus = [](QPainter& p) {
        badgeBack(p);
        p.setPen(pen(kAccent, 1.4));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14.5));
        p.drawLine(QPointF(9.5, 12), QPointF(14.5, 12));
    };
    const auto stopSquare = [](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(4.5, 4.5, 7, 7), 1, 1);
    };
    // The entries that capture by reference use glyph, plus and stopSquare. These outlive the
    // array because the strip is drawn before menuIcons returns.
    const std::function<void(QPainter&)> tiles[kTiles] = {
        /* 0 record */ [](QPainter& p) { recordTile(p); },
        /* 1 add device */ [&](QPainter& p) { camera(p, kLine, false); plus(p); },
        /* 2 delete */ [](QPainter& p) {
            p.setPen(pen(kRed, 1.8));
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
        },
        /* 3 add board */ [&](QPainter& p) {
            p.setPen(pen(kLine, 1.2));
            p.setBrush(withAlpha(kAccent, 50));
            p.drawRect(QRectF(1.5, 3.5, 11, 7));
            for (qreal x : {3.5, 6.5, 9.5}) p.drawLine(QPointF(x, 10.5), QPointF(x, 13));
            plus(p);
        },
        /* 4 fast view */ [](QPainter& p) {
            p.setPen(pen(kLine, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(2, 2, 12, 12), 100 * 16, 300 * 16);
            p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
            p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawPolygon(QPolygonF() << QPointF(1, 4) << QPointF(5.5, 2.5) << QPointF(4.5, 7));
        },
        /* 5 show */ [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawPolygon(QPolygonF() << QPointF(4.5, 3) << QPointF(13, 8) << QPointF(4.5, 13));
        },
        /* 6 hide */ [&](QPainter& p) { stopSquare(p, kLine); },
        /* 7 start recording */ [](QPainter& p) { recordTile(p); },
        /* 8 stop recording */ [&](QPainter& p) {
            p.setPen(pen(withAlpha(kRed, 200), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(8, 8), 6, 6);
            p.setPen(Qt::NoPen);
            p.setBrush(kRed);
            p.drawRect(QRectF(5.5, 5.5, 5, 5));
        },
        /* 9 snapshot */ [&](QPainter& p) { glyph(p, snapshot); },
        /* 10 proportional */ [](QPainter& p) {
            p.setPen(pen(kMuted, 1.1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(1.5, 3.5, 13, 9));
            p.setPen(pen(kAccent, 1.3));
            p.drawRect(QRectF(4.5, 3.5, 7, 9));
        },
        /* 11 add mark */ [&](QPainter& p) { glyph(p, mark); },
        /* 12 full screen */ [&](QPainter& p) { glyph(p, fullScreen); },
        /* 13 rename */ [](QPainter& p) {
            p.setPen(pen(kLine, 1.3));
            p.drawLine(QPointF(3, 13), QPointF(12, 4));
            p.setPen(pen(kAccent, 2.2));
            p.drawLine(QPointF(10.5, 5.5), QPointF(12.5, 3.5));
            p.setPen(pen(kMuted, 1));
            p.drawLine(QPointF(2, 14.5), QPointF(14, 14.5));
        },
        {}, {}, {}, {}, {},
        /* 19 live */ [](QPainter& p) { camera(p, kAccent, true); badgeDot(p, kRed); },
    };
    // The whole strip is one keyed image. Each tile is shifted 16 i to the right and clipped to
    // its own square, so a shape cannot spill into its neighbour; tile 19, for example, starts at
    // x = 304. The forced key pixel (0, 15) falls in tile 0.
    return keyedIcon(16 * kTiles, 16, [&](QPainter& p) {
        for (int i = 0; i < kTiles; ++i) {
            if (!tiles[i]) continue;
            p.save();
            p.translate(16 * i, 0);
            p.setClipRect(QRectF(0, 0, 16, 16));
            tiles[i](p);
            p.restore();
        }
    });
}

QImage logo()
{
    // Kept with alpha and saved as PNG, so it is not keyed like the bitmaps.
    QImage img(360, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Lens emblem: outer ring, aperture blades, accent iris.
    const QPointF c(60, 60);
    p.setPen(pen(withAlpha(kWhite, 70), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 40, 40);
    p.setPen(pen(withAlpha(kWhite, 45), 2));
    for (int i = 0; i < 6; ++i) {
        const qreal a = qDegreesToRadians(i * 60.0);
        const qreal b = qDegreesToRadians(i * 60.0 + 75);
        // Six blade lines, each from radius 16 at i × 60° to radius 33 at i × 60° + 75°, with y
        // negated as in polar.
        p.drawLine(c + QPointF(16 * qCos(a), -16 * qSin(a)), c + QPointF(33 * qCos(b), -33 * qSin(b)));
    }
    p.setPen(pen(withAlpha(kAccent, 170), 3));
    p.drawEllipse(c, 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(kAccent, 120));
    p.drawEllipse(c + QPointF(-5, -5), 4, 4);
    // Word mark; a missing font only loses the words.
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixel size keeps the text height fixed regardless of screen resolution.
    font.setPixelSize(40);
    font.setWeight(QFont::Light);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(font);
    p.setPen(withAlpha(kWhite, 90));
    p.drawText(QRectF(120, 22, 240, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KORVAN"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(font);
    p.setPen(withAlpha(kAccent, 150));
    p.drawText(QRectF(123, 70, 240, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VIDEO SURVEILLANCE"));
    return img;
}

// Creates the parent folders first and ignores their error code; if they cannot be made, the save
// itself fails and that is what gets reported.
bool save(const QImage& image, const fs::path& file, const char* format, QString* error)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (image.save(QString::fromStdString(file.string()), format))
        return true;
    // The message is filled only when the caller asked for one; the first failure ends
    // writeGraySkin, so it names the file that failed.
    if (error)
        *error = QStringLiteral("cannot write %1").arg(QString::fromStdString(file.string()));
    return false;
}

} // namespace

// Answers a size × size transparent picture, or a null image for an unknown name, a state outside
// 0 to 2, or a size of 0 or less.
QImage buttonPicture(const QString& name, int state, int size)
{
    const auto it = glyphs().find(name);
    if (it == glyphs().end() || state < 0 || state > 2 || size <= 0)
        return QImage();
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // The two cross buttons get red plates instead of white or accent ones.
    const bool danger = name == QLatin1String("control_0") || name == QLatin1String("control_MMS_4");
    // Inset one pixel, then by a further half pixel when drawn, so the 1-pixel plate border lands
    // on pixel centres. For size 32 that gives (1.5, 1.5, 29, 29) with corner radius 6.4.
    const QRectF plate(1, 1, size - 2, size - 2);
    const qreal radius = size * 0.2;
    // State 1 draws a faint plate; state 2 draws a gradient plate and moves the glyph half a pixel
    // down; state 0 draws no plate.
    if (state == 1) {
        p.setPen(QPen(danger ? withAlpha(kRed, 150) : withAlpha(kWhite, 60), 1));
        p.setBrush(danger ? withAlpha(kRed, 70) : withAlpha(kWhite, 24));
        p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    } else if (state == 2) {
        const QColor base = danger ? kRed : kAccent;
        QLinearGradient g(0, 0, 0, size);
        g.setColorAt(0, withAlpha(base, 120));
        g.setColorAt(1, withAlpha(base, 60));
        p.setPen(QPen(withAlpha(base, 200), 1));
        p.setBrush(g);
        p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

    // Small buttons need a larger share of their square to stay legible.
    const qreal glyph = size * (size <= 20 ? 0.74 : 0.64);
    // E.g. size 32: glyph 20.48, scale 0.853, offset (32 - 20.48) / 2 = 5.76. Size 20: glyph 14.8,
    // scale 0.617.
    const qreal scale = glyph / 24.0;
    p.translate((size - glyph) / 2, (size - glyph) / 2 + (state == 2 ? 0.5 : 0));
    p.scale(scale, scale);
    Ink ink;
    ink.state = state;
    ink.width = 1.5 / scale;
    // State 0 uses the grey line and cyan accent; state 1 uses white with the hot accent; state 2
    // uses white for both.
    ink.line = state == 0 ? kLine : kWhite;
    ink.accent = state == 0 ? kAccent : state == 1 ? kAccentHot : kWhite;
    it->second(p, ink);
    return img;
}

bool writeGraySkin(const fs::path& resourceDir, QString* error)
{
    // Skin pictures go under Skins/SKIN_Gray; pictures shared by every skin go directly under
    // Skins.
    const fs::path skins = resourceDir / "Skins";
    const fs::path gray = skins / "SKIN_Gray";

    // 47 × 1 picture with colour i at pixel (i, 0), the layout LoadColorSet reads.
    QImage colorSet(kSkinColorCount, 1, QImage::Format_RGB32);
    for (int i = 0; i < kSkinColorCount; ++i)
        colorSet.setPixel(i, 0, grayColorSet()[i].rgb());
    if (!save(colorSet, gray / "ColorSet.bmp", "BMP", error))
        return false;

    // Writes <name>_0.png to <name>_2.png under Buttons. It stops at the first file that fails,
    // and files already written stay on disk.
    const auto writeButton = [&](const QString& name, int size) {
        for (int state = 0; state < 3; ++state) {
            // E.g. control_bb_3 in state 2 becomes Buttons/control_bb_3_2.png. The sets and
            // singles give 24 names, so 72 files in all.
            const fs::path file = gray / "Buttons" / QStringLiteral("%1_%2.png").arg(name).arg(state).toStdString();
            if (!save(buttonPicture(name, state, size), file, "PNG", error))
                return false;
        }
        return true;
    };
    for (const ButtonSet& set : kButtonSets) {
        for (int i = 0; i < set.count; ++i) {
            if (!writeButton(QString::fromLatin1(set.prefix) + QString::number(i), set.size))
                return false;
        }
    }
    for (const ButtonSet& single : kSingleButtons) {
        if (!writeButton(QString::fromLatin1(single.prefix), single.size))
            return false;
    }

    // Stops at the first icon that cannot be written.
    for (const auto& [name, icon] : treeIcons()) {
        if (!save(icon, gray / "CamTreeIco" / name.toStdString(), "BMP", error))
            return false;
    }
    if (!save(logo(), gray / "ms_logo.png", "PNG", error))
        return false;
    if (!save(menuIcons(), gray / "MenuIco.bmp", "BMP", error))
        return false;

    // Pictures shared by every skin.
    const QImage alarmIcons = keyedIcon(32, 16, [](QPainter& p) {
        recordTile(p);
        p.translate(16, 0);
        motion(p, kAmber);
    });
    const QImage detector = keyedIcon(16, 16, [](QPainter& p) { motion(p, kAmber); });
    const QImage ok = keyedIcon(16, 16, [](QPainter& p) {
        p.setPen(pen(kAccent, 2.2));
        p.drawPolyline(QPolygonF() << QPointF(3.5, 8.5) << QPointF(6.5, 11.5) << QPointF(12.5, 4.5));
    });
    const QImage cancel = keyedIcon(16, 16, [](QPainter& p) {
        p.setPen(pen(kRed, 2.2));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    });
    // && stops at the first failed save, so later shared pictures are not written and the error
    // names the failed file.
    return save(alarmIcons, skins / "alarmIcons.bmp", "BMP", error) &&
           save(detector, skins / "detIcoList.bmp", "BMP", error) &&
           save(ok, skins / "p_ok.bmp", "BMP", error) &&
           save(cancel, skins / "p_cancel.bmp", "BMP", error);
}

} // namespace k3::skinmaker
