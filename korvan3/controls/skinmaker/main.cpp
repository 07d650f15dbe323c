// k3skinmaker: writes the shipped skin into a resource folder at build time.
//   k3skinmaker <resource dir> [--preview picture.png]
// --preview also renders a mock main window with the written skin (and, beside
// it, "<name>-sheet.png" with every picture enlarged), to judge the look
// without starting the program.
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/controls/skinmaker/GraySkin.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Mock main window used only for the preview picture: a gradient background, two rows of five
// picture buttons against the right edge (one row at the top, one at the bottom), a 2x2 grid of
// video cells, and a sample camera tree in a 170-pixel column on the right.
class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QSize size)
    {
        resize(size);
        // The background is painted once, here; each button gets a pointer to it through
        // setParentBackground, so the buttons' own backgrounds are taken from this same picture.
        background_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        k3::paintBackgroundGradient(background_);
        const std::filesystem::path buttons = k3::skinFolder() / "Buttons";
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < 5; ++i) {
                auto* b = new k3::TGraphicButton(this); // owned by the window
                // Buttons go into buttons_ in creation order, so index row * 5 + i: buttons_[4] is
                // "control_4", buttons_[8] is "control_bb_3" and buttons_[9] is "control_bb_4",
                // which is what showStates relies on.
                b->Name = QString::fromLatin1(row == 0 ? "control_%1" : "control_bb_%1").arg(i);
                b->Tag = i;
                b->setParentBackground(&background_);
                // Buttons run leftwards from the right edge: for a width of 1100, button 0 sits at
                // x = 1063 and button 4 at x = 935; the top row is at y = 0 and the bottom row at
                // height - 37, which is 583 for a height of 620.
                b->setGeometry(width() - 32 * i - 37, row == 0 ? 0 : height() - 37, 32, 32);
                // Pictures come from skinFolder(), so a colour set must already be loaded when the
                // window is built; main calls LoadColorSet first.
                b->LoadSkin(buttons);
                buttons_.push_back(b);
            }
        }
    }
    // Puts the preview into the states listed below so that the preview shows them; each
    // ButtonState assignment is followed by Draw so that the button's picture shows the new state.
    void showStates()
    {
        // Hover on "settings", pressed on "archive", record-all on.
        buttons_[4]->ButtonState = 1;
        buttons_[4]->Draw();
        buttons_[9]->ButtonState = 2;
        buttons_[9]->Draw();
        // Renaming the button and loading the skin again makes it show the "control_bb_5" pictures
        // in place of "control_bb_3".
        buttons_[8]->Name = QStringLiteral("control_bb_5");
        buttons_[8]->LoadSkin(k3::skinFolder() / "Buttons");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, background_);
        // The right-hand tree column is 170 pixels wide; ms is the video area to its left.
        const int right = 170;
        const QRect ms(0, 0, width() - right, height());
        // 2x2 cells: black video area with the empty-cell logo.
        const QImage logo(QString::fromStdString((k3::skinFolder() / "ms_logo.png").string()));
        for (int i = 0; i < 4; ++i) {
            // i % 2 picks the column and i / 2 picks the row, and each cell is inset by 1 pixel.
            // With ms 930 wide, cell 1 starts at x = 466 and is 463 pixels wide.
            const QRect cell(ms.x() + (i % 2) * ms.width() / 2 + 1, ms.y() + (i / 2) * ms.height() / 2 + 1,
                             ms.width() / 2 - 2, ms.height() / 2 - 2);
            p.fillRect(cell, QColor(8, 10, 13));
            p.drawImage(cell.center() - QPoint(logo.width() / 2, logo.height() / 2), logo);
            if (i == 0) {
                p.setPen(QPen(k3::skinColor(k3::scSelectionFrame), 2));
                p.drawRect(cell.adjusted(1, 1, -1, -1));
                // Shared pictures are looked up by their old path spelling; SkinTest shows that
                // backslash and slash spellings both resolve.
                const QImage tiles = k3::makeKeyedTransparent(k3::loadSharedPicture("skins\\alarmIcons.bmp"));
                p.drawImage(cell.topLeft() + QPoint(6, 6), tiles);
            }
        }
        // A camera tree sample.
        const std::filesystem::path ico = k3::skinFolder() / "CamTreeIco";
        // Tree rows start 45 pixels down; the row lambda captures y by reference and adds 21 after
        // each row, so the rows stack.
        int y = 45;
        p.setPen(k3::skinColor(k3::scTreeText));
        const auto row = [&](int x, const char* file, const QString& text, bool selected = false) {
            if (selected) {
                // The selection bar spans the whole tree column: from 4 pixels right of the video
                // area, 8 pixels narrower than the column.
                p.fillRect(QRect(ms.right() + 4, y, right - 8, 21), k3::skinColor(k3::scTreeSelection));
            }
            p.drawImage(x, y + 2, k3::loadKeyedBitmap(ico / file));
            // The label starts 18 pixels right of the 16-pixel icon, with its baseline 15 pixels
            // below the row's top.
            p.drawText(x + 18, y + 15, text);
            y += 21;
        };
        const int left = ms.right() + 6;
        row(left, "ss_1.bmp", QStringLiteral("Server 1"));
        // Cameras are indented 24 pixels under the server row, and the third camera (s == 2) is
        // drawn selected. The QByteArray from toLatin1 lives until the row call returns, so
        // constData stays valid.
        for (int s = 0; s < 10; ++s)
            row(left + 24, QStringLiteral("cs_%1.bmp").arg(s).toLatin1().constData(),
                QStringLiteral("Camera %1").arg(s + 1), s == 2);
        for (int s = 0; s < 5; ++s)
            row(left, QStringLiteral("ss_%1.bmp").arg(s).toLatin1().constData(), QStringLiteral("Source %1").arg(s));
        row(left, "m_0.bmp", QStringLiteral("Monitor 1"));
        row(left, "dPdet.bmp", QStringLiteral("Detector"));
    }

private:
    QImage background_;
    std::vector<k3::TGraphicButton*> buttons_;
};

// Every button in its three states and every icon, enlarged, to check the
// drawing pixel by pixel.
QImage contactSheet()
{
    const int zoom = 3;
    QStringList buttons;
    for (int i = 0; i < 5; ++i)
        buttons << QStringLiteral("control_%1").arg(i);
    for (int i = 0; i < 6; ++i)
        buttons << QStringLiteral("control_bb_%1").arg(i);
    for (int i = 0; i < 5; ++i)
        buttons << QStringLiteral("control_MMS_%1").arg(i);
    for (int i = 0; i < 6; ++i)
        buttons << QStringLiteral("mtl_%1").arg(i);
    buttons << QStringLiteral("calendar") << QStringLiteral("backup");
    QStringList icons = {"dPdet", "m_0"};
    for (int i = 0; i < 10; ++i)
        icons << QStringLiteral("cs_%1").arg(i);
    for (int i = 0; i < 5; ++i)
        icons << QStringLiteral("ss_%1").arg(i);

    // Each cell is a 34-pixel slot scaled by zoom, so 102 pixels: room for a 32-pixel button plus
    // a small gap.
    const int cell = 34 * zoom;
    // There are 24 buttons (5 + 6 + 5 + 6 + 2), laid out 12 to a row, so the sheet is 102 * 12 + 8
    // = 1232 wide. It is 7 cells tall: three state rows for each half of the list plus one icon
    // row, with a 4-pixel margin on each side.
    QImage sheet(cell * buttons.size() / 2 + 8, cell * 7 + 8, QImage::Format_ARGB32_Premultiplied);
    k3::paintBackgroundGradient(sheet);
    QPainter p(&sheet);
    const std::filesystem::path folder = k3::skinFolder();
    for (int i = 0; i < buttons.size(); ++i) {
        for (int s = 0; s < 3; ++s) {
            const QImage b(QString::fromStdString(
                (folder / "Buttons" / QStringLiteral("%1_%2.png").arg(buttons[i]).arg(s).toStdString()).string()));
            // i / 12 picks the half of the list and s picks the state row within it. For example,
            // i = 13 ("control_MMS_2") lands in column 1, rows 3 to 5.
            const int row = (i / (buttons.size() / 2)) * 3 + s;
            p.drawImage(QPoint(4 + (i % (buttons.size() / 2)) * cell, 4 + row * cell),
                        b.scaled(b.size() * zoom));
        }
    }
    // The 17 tree icons go side by side in the seventh row (row index 6), 60 pixels apart (20 *
    // zoom).
    for (int i = 0; i < icons.size(); ++i) {
        const QImage icon = k3::loadKeyedBitmap(folder / "CamTreeIco" / (icons[i] + ".bmp").toStdString());
        p.drawImage(QPoint(4 + i * 20 * zoom, 4 + 6 * cell), icon.scaled(icon.size() * zoom));
    }
    const QImage shared[] = {k3::loadSharedPicture("skins/alarmIcons.bmp"), k3::loadSharedPicture("skins/detIcoList.bmp"),
                             k3::loadSharedPicture("skins/p_ok.bmp"), k3::loadSharedPicture("skins/p_cancel.bmp")};
    // The shared pictures continue right after the icons, each one followed by a 12-pixel gap (4 *
    // zoom).
    int x = 4 + icons.size() * 20 * zoom;
    for (const QImage& img : shared) {
        const QImage keyed = k3::makeKeyedTransparent(img);
        p.drawImage(QPoint(x, 4 + 6 * cell), keyed.scaled(keyed.size() * zoom));
        x += keyed.width() * zoom + 4 * zoom;
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    // A build step has no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exit code 2 means wrong usage; code 1 means a skin or preview failure.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: k3skinmaker <resource dir> [--preview picture.png]\n");
        return 2;
    }
    const std::filesystem::path dir = args[1].toStdString();
    QString error;
    if (!k3::skinmaker::writeGraySkin(dir, &error)) {
        std::fprintf(stderr, "k3skinmaker: %s\n", qPrintable(error));
        return 1;
    }
    // indexOf returns -1 when the flag is absent; the check preview > 0 also rules out index 0
    // (the program's own name), and preview + 1 < size requires a file name after the flag.
    const int preview = args.indexOf(QStringLiteral("--preview"));
    if (preview > 0 && preview + 1 < args.size()) {
        // Look only at what was just written.
        k3::platform::setResourceFolder(dir);
        k3::platform::setProgramFolder(dir);
        // The colour set must load before the window is built, because the window's buttons,
        // background gradient and tree colours read the loaded skin.
        if (!k3::LoadColorSet(QStringLiteral("Gray"))) {
            std::fprintf(stderr, "k3skinmaker: the written colour set does not load\n");
            return 1;
        }
        PreviewWindow window(QSize(1100, 620));
        window.showStates();
        // chopped(4) drops a four-character extension: "look.png" becomes "look-sheet.png".
        const QString sheet = args[preview + 1].chopped(4) + QStringLiteral("-sheet.png");
        // grab renders the window without it being shown. Because of the short-circuit, the sheet
        // is not written if the first save fails; the error message names only the preview file.
        if (!window.grab().save(args[preview + 1]) || !contactSheet().save(sheet)) {
            std::fprintf(stderr, "k3skinmaker: cannot write %s\n", qPrintable(args[preview + 1]));
            return 1;
        }
    }
    return 0;
}
