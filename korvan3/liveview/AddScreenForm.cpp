// The new-layout dialog; see AddScreenForm.h.
#include "korvan3/liveview/AddScreenForm.h"

#include "korvan3/controls/Skin.h"
#include "korvan3/liveview/K3Tree.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/MultiScreenPreview.h"
#include "korvan3/liveview/ScreenLayout.h"
#include "korvan3/liveview/ScreenLayoutTexts.h"

#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace k3 {

namespace {

// Looks up a screen-layout text by key and converts it for Qt.
QString text(const char* key) { return QString::fromStdString(screenLayoutText(key)); }

// A panel whose one child fills it.
QWidget* fillPanel(QWidget* parent, QWidget* child)
{
    // Makes the child fill the parent with no margins and returns that child, so the caller can
    // cast it back to its own type.
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return child;
}

} // namespace

// Builds the widgets, the monitor menu and the tree and preview pair, then sets the texts with
// ReloadLang and the positions with ComponentPlace; the layout menu comes from the caller and may
// be null.
TAddScreenForm::TAddScreenForm(QWidget* parent, TMonitorTree& monitors, const TCamTree& camTree,
                               const TK3MultiScreen& mainScreen, QMenu* layoutMenu)
    : QDialog(parent), monitors_(monitors), camTree_(camTree), mainScreen_(mainScreen), layoutMenu_(layoutMenu)
{
    setObjectName(QStringLiteral("addScreenForm"));
    resize(760, 520);
    pnl1 = new QWidget(this);
    pnl2 = new QWidget(this);
    lbl1 = new QLabel(this);
    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("layoutName"));
    chk1 = new QCheckBox(this);
    chk1->setObjectName(QStringLiteral("asMainScreen"));
    btn1 = new QPushButton(this);
    btn1->setObjectName(QStringLiteral("monitorButton"));
    lbl2 = new QLabel(this);
    btn2 = new QPushButton(this);
    btn2->setObjectName(QStringLiteral("screenTypeButton"));
    btn3 = new QPushButton(QStringLiteral("OK"), this);
    btn3->setObjectName(QStringLiteral("okButton"));
    btn4 = new QPushButton(QStringLiteral("Cancel"), this);
    btn4->setObjectName(QStringLiteral("cancelButton"));

    MonitorIndex = 0;
    btn1->setText(monitorCaption());
    // Any number will do after "MS_": one more than the first monitor's layouts.
    const std::size_t layouts = monitors_.Monitor.empty() ? 0 : monitors_.Monitor.front()->Screen.size();
    edt1->setText(QStringLiteral("MS_%1").arg(layouts + 1));

    // One item per display monitor of the desktop.
    monitorMenu_ = new QMenu(this);
    monitorMenu_->setObjectName(QStringLiteral("monitorMenu"));
    const QImage icon = loadKeyedBitmap(resolveNoCase(skinFolder(), QStringLiteral("CamTreeIco\\m_0.bmp")));
    const auto list = monitors_.screens().monitors();
    // Each action keeps its monitor index as data, which ChooseMonitor reads so that only the
    // chosen action stays checked.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QString caption =
            list[i].description.isEmpty() ? QStringLiteral("Monitor %1").arg(i + 1) : list[i].description;
        QAction* a = monitorMenu_->addAction(caption, this, [this, i] { ChooseMonitor(static_cast<int>(i)); });
        if (!icon.isNull()) a->setIcon(QIcon(QPixmap::fromImage(icon)));
        a->setCheckable(true);
        a->setData(static_cast<int>(i));
        if (!list.front().description.isEmpty()) a->setToolTip(list.front().description);
    }
    connect(btn1, &QPushButton::clicked, this, [this] { monitorMenu_->popup(QCursor::pos()); });

    // fillPanel hands back the child it was given, so the cast restores the type just created.
    tree_ = static_cast<TK3Tree*>(fillPanel(pnl1, new TK3Tree(pnl1, camTree_)));
    tree_->LoadSkin();
    preview_ = static_cast<TMultiScreenPreview*>(fillPanel(pnl2, new TMultiScreenPreview(pnl2)));
    // Tree and preview point at each other; both are children of panels that belong to the dialog.
    preview_->Tree = tree_;
    tree_->Preview = preview_;
    preview_->SetCount(4);

    connect(btn2, &QPushButton::clicked, this, [this] {
        if (layoutMenu_) layoutMenu_->popup(QCursor::pos());
    });
    // Copying the main screen ignores the layout type and the tree's choices, so ticking the box
    // disables both.
    connect(chk1, &QCheckBox::toggled, this, [this](bool on) {
        btn2->setEnabled(!on);
        pnl1->setEnabled(!on);
    });
    connect(btn3, &QPushButton::clicked, this, [this] { okClick(); });
    connect(btn4, &QPushButton::clicked, this, &QDialog::reject);
    ReloadLang();
    ComponentPlace();
}

TAddScreenForm::~TAddScreenForm() = default;

QString TAddScreenForm::monitorCaption() const
{
    // Index 0 is shown as monitor 1.
    return QStringLiteral("%1 %2").arg(text("s_monitor")).arg(MonitorIndex + 1);
}

void TAddScreenForm::ReloadLang()
{
    chk1->setText(text("s_as_main_screen"));
    btn1->setText(monitorCaption());
    lbl1->setText(text("s_multiscreen_name"));
    lbl2->setText(text("s_multiscreen_type"));
    btn2->setText(text("s_multiscreen_type"));
    setWindowTitle(text("s_screen_layout"));
}

void TAddScreenForm::LoadSkin()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skinColor(scGradientBottom));
    pal.setColor(QPalette::WindowText, skinColor(scText));
    setPalette(pal);
    setAutoFillBackground(true);
    tree_->LoadSkin();
}

void TAddScreenForm::ChooseMonitor(int i)
{
    MonitorIndex = i;
    for (QAction* a : monitorMenu_->actions()) a->setChecked(a->data().toInt() == i);
    btn1->setText(monitorCaption());
}

std::vector<std::uint8_t> TAddScreenForm::CopyScreenFromMainScreen(const TCamTree& camTree, const TK3MultiScreen& ms,
                                                                   const std::string& LayoutName)
{
    return encodeLayoutData(captureLayout(camTree, ms, LayoutName));
}

std::vector<std::uint8_t> TAddScreenForm::LayoutData() const
{
    TLayoutDataRecord r;
    r.name = edt1->text().toStdString();
    r.monitor = static_cast<std::uint8_t>(MonitorIndex);
    // A mosaic type is stored as its number plus kMosaicValueBase; a type of 0 or below stores the
    // preview's cell count instead, 4 as the constructor sets it. Either value is cut to one byte.
    r.cellRequest = static_cast<std::uint8_t>(preview_->ScreenType > 0 ? preview_->ScreenType + kMosaicValueBase
                                                                         : preview_->Count());
    // Only checked sources are written, and of their cameras only the checked ones placed in a
    // preview cell, each with that cell's index.
    for (const auto& source : tree_->Node) {
        if (!source->Checked) continue;
        TLayoutSourceRecord s;
        s.Name = source->Name;
        s.BoardType = static_cast<std::uint8_t>(source->BoardType);
        for (const auto& cam : source->SubNode) {
            if (!cam->Checked || !cam->screenPreview) continue;
            s.cameras.push_back({cam->Name, cam->ServerName, static_cast<std::uint8_t>(cam->CType),
                                 cam->screenPreview->index});
        }
        r.sources.push_back(std::move(s));
    }
    return encodeLayoutData(r);
}

void TAddScreenForm::okClick()
{
    const auto monitors = monitors_.screens().monitors();
    // The index is refused only when it lies beyond both the tree's monitors and the desktop's, so
    // either list may be the longer one.
    if (MonitorIndex < 0 ||
        (static_cast<std::size_t>(MonitorIndex) >= monitors_.Monitor.size() &&
         static_cast<std::size_t>(MonitorIndex) >= monitors.size()))
        return;   // a monitor the desktop does not have: the dialog stays open
    const std::string name = edt1->text().toStdString();
    std::vector<std::uint8_t> data =
        chk1->isChecked() ? CopyScreenFromMainScreen(camTree_, mainScreen_, name) : LayoutData();
    // When AddLayout fails the dialog stays open with its input; on success it closes before the
    // monitors are redrawn.
    if (!monitors_.AddLayout(MonitorIndex, name, std::move(data))) return;
    accept();
    monitors_.Draw();
}

void TAddScreenForm::resizeEvent(QResizeEvent*) { ComponentPlace(); }

void TAddScreenForm::ComponentPlace()
{
    // At 760 by 520 the tree panel is 190 wide, the preview starts at x 195 and is 560 wide and
    // 364 high, and the three control columns below it, at y 369, are 183 wide each.
    const int W = width(), H = height();
    const int treeW = roundHalfEven(W / 4.0);
    pnl1->setGeometry(0, 0, treeW, H);
    const int px = treeW + 5, pw = W - treeW - 10, ph = roundHalfEven(H * 0.7);
    pnl2->setGeometry(px, 0, pw, ph);
    const int y = ph + 5, cw = (pw - 10) / 3;
    chk1->setGeometry(px, y, cw, 20);
    btn1->setGeometry(px, y + 20, cw, 25);
    lbl1->setGeometry(px + cw + 5, y, cw, 20);
    edt1->setGeometry(px + cw + 5, y + 20, cw, 25);
    lbl2->setGeometry(px + 2 * (cw + 5), y, cw, 20);
    btn2->setGeometry(px + 2 * (cw + 5), y + 20, cw, 25);
    // Cancel sits 5 pixels from the right and bottom edges, OK 5 pixels to its left; at 760 by 520
    // they start at x 680 and 600, y 490.
    btn4->setGeometry(W - 80, H - 5 - 25, 75, 25);
    btn3->setGeometry(W - 80 - 5 - 75, H - 5 - 25, 75, 25);
}

} // namespace k3
