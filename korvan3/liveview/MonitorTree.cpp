// The monitor tree, its monitors and their windows; see MonitorTree.h.
#include "korvan3/liveview/MonitorTree.h"

#include "common/AtomicFile.h"
#include "common/DateTime.h"
#include "common/K3Logger.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/Cam.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MonitorTreeFile.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/liveview/ScreenLayoutTexts.h"
#include "korvan3/liveview/SlidePanel.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <system_error>

namespace k3 {

namespace fs = std::filesystem;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string resolutionLabel(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// An unreadable monitor tree file stays beside the new one, so the layouts it
// held are not lost when the tree is saved next.
void keepAside(const fs::path& file)
{
    std::error_code ec;
    // The copy replaces an older ".bad" copy; a failed copy is reported only through ec, and the
    // log line then leaves out the sentence about the copy.
    fs::copy_file(file, fs::path(file.string() + ".bad"), fs::copy_options::overwrite_existing, ec);
    WriteLog("Monitor tree file " + file.string() + " could not be read" +
             (ec ? "" : "; a copy is kept as " + file.filename().string() + ".bad"));
}

} // namespace

// --- monitor window ---

TMonitorForm::TMonitorForm() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    // Every paint covers the whole window with the surface or a fill, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The program ends with the main window, whatever monitor windows are open.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void TMonitorForm::repaintSurface()
{
    // A window with no size yet keeps its old surface, and no update is requested.
    if (width() <= 0 || height() <= 0) return;
    surface = QImage(size(), QImage::Format_RGB32);
    paintBackgroundGradient(surface);
    update();
}

void TMonitorForm::resizeEvent(QResizeEvent*)
{
    repaintSurface();
    // The multi-screen is null until SetEnabled attaches it; once attached, each resize keeps it
    // covering the whole client area.
    if (multiScreen) multiScreen->setGeometry(rect());
}

void TMonitorForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Before the first successful repaintSurface the surface is null, so a plain fill in the
    // skin's bottom gradient colour stands in.
    if (surface.isNull()) p.fillRect(rect(), skinColor(scGradientBottom));
    else p.drawImage(0, 0, surface);
}

// --- monitor node ---

TMonitorNode::TMonitorNode(TMonitorTree& tree) : tree_(tree) {}

TMonitorNode::~TMonitorNode() = default;   // the window takes its multi-screen with it

void TMonitorNode::SetEnabled(bool Value)
{
    // The value is stored only after these guards pass: an unchanged value, monitor 0 (whose
    // multi-screen lives in the main window) and a node without a desktop monitor all return with
    // nothing changed.
    if (Value == FEnabled || MonitorIndex == 0 || !Avaliable) return;
    FEnabled = Value;
    if (Value) {
        // The window and the multi-screen are made once and kept across later disabling and
        // enabling, so enabling again reuses them with their cells.
        if (!msForm) {
            msForm = std::make_unique<TMonitorForm>();
            msForm->setWindowTitle(QStringLiteral("Korvan3 - %1").arg(qs(Name)));
        }
        if (!ms) {
            ms = new TK3MultiScreen(msForm.get());
            msForm->multiScreen = ms;
            ms->ScreenNum = MonitorIndex;
            // When this monitor's multi-screen file is missing or unreadable, Load fails and the
            // default of 64 cells is used.
            if (!ms->Load()) ms->SetCount(TMonitorTree::kDefaultCells);
            ms->LoadSkin();
            // The hook runs once per multi-screen, after the skin has been loaded.
            if (tree_.onMultiScreenCreated) tree_.onMultiScreenCreated(*ms);
        }
        // The window goes onto its own screen and covers it.
        const auto monitors = tree_.screens().monitors();
        // The index is checked against a fresh monitor list because the desktop may have lost the
        // monitor since the start; out of range, the window still goes full screen wherever it
        // already is.
        if (MonitorIndex >= 0 && static_cast<std::size_t>(MonitorIndex) < monitors.size()) {
            const TMonitorInfo& info = monitors[static_cast<std::size_t>(MonitorIndex)];
            if (info.screen) msForm->setScreen(info.screen);
            msForm->setGeometry(info.geometry);
        }
        msForm->showFullScreen();
        // The surface and the multi-screen are sized again after showing, because the full-screen
        // size can differ from the geometry set before it.
        msForm->repaintSurface();
        ms->setGeometry(msForm->rect());
    } else {
        // Disabling only stops the camera of each used cell and hides the window; the window, its
        // multi-screen and its cells stay for the next enabling.
        if (ms)
            for (TOneScreen* cell : ms->screens())
                if (cell->Used() && cell->PlayedCam()) cell->PlayedCam()->Stop();
        if (msForm) msForm->hide();
    }
}

// --- tree ---

TMonitorTree::TMonitorTree(QWidget* mainWindow, IMonitorScreens& screens)
    : QWidget(nullptr), mainWindow_(mainWindow), screens_(screens)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A translucent red thumb is used until LoadSkin replaces it with the skin's scroller colour
    // at alpha 100.
    DrawInfo.scrollBrush = QColor(255, 0, 0, 120);   // until a skin gives the colour
    SlidePanel = new TSlidePanel(this);
    // The slide panel calls back with the monitor whose turn it is; the tree advances that
    // monitor's layout.
    SlidePanel->FOnNextFrame = [this](TMonitorNode* node) { NextLayout(node); };
    const auto monitors = screens_.monitors();
    // A node's index is its position in monitors(), so node 0 is the primary screen.
    for (std::size_t i = 0; i < monitors.size(); ++i) appendNode(static_cast<int>(i), &monitors[i]);
    if (Monitor.empty()) {
        // A desktop that reports no screen still has the main window's.
        TMonitorInfo none;
        appendNode(0, &none);
    }
    TMonitorNode& first = *Monitor.front();
    // Monitor is never empty here because of the step above; monitor 0's multi-screen is parented
    // to the main window, not to a monitor window.
    first.ms = new TK3MultiScreen(mainWindow_);
    first.ms->ScreenNum = 0;
    if (!first.ms->Load()) first.ms->SetCount(kDefaultCells);
}

TMonitorTree::~TMonitorTree()
{
    // The tour stops before the monitors it walks go.
    delete SlidePanel;
    SlidePanel = nullptr;
    // Clearing the nodes destroys each monitor window and, as its child, that window's
    // multi-screen.
    Monitor.clear();
}

TMonitorNode* TMonitorTree::appendNode(int monitorIndex, const TMonitorInfo* info)
{
    // Each node keeps a reference to the tree, which it uses for the screen list and the creation
    // hook.
    auto node = std::make_unique<TMonitorNode>(*this);
    node->Name = "Monitor " + std::to_string(monitorIndex);
    node->MonitorIndex = monitorIndex;
    // A null info marks a node the file names but the desktop lacks: it is unavailable, shows the
    // error icon, has no resolution label and cannot be enabled.
    node->Avaliable = info != nullptr;
    node->State = info ? TItemState::isOk : TItemState::isError;
    if (info) node->SLabel = resolutionLabel(info->geometry);
    Monitor.push_back(std::move(node));
    // Every node is also given to the slide panel so that the tour can step through it.
    SlidePanel->AddItem(Monitor.back().get());
    return Monitor.back().get();
}

// --- files ---

bool TMonitorTree::Load() { return Load(platform::programFolder() / kMonitorTreeFileName); }

bool TMonitorTree::Load(const fs::path& file)
{
    const auto bytes = readWholeFile(file);
    // An unreadable file changes nothing, and no copy is kept aside.
    if (!bytes) return false;
    const TDecodedMonitorTree decoded = decodeMonitorTreeFile(*bytes);
    // A file that is not recognised at all is not applied; only the copy is kept.
    if (decoded.foreign) {
        keepAside(file);
        return false;
    }
    for (std::size_t i = 0; i < decoded.monitors.size(); ++i) {
        const TMonitorFileRecord& rec = decoded.monitors[i];
        // Records are paired with nodes by position; a record beyond the desktop's monitors gets
        // an unavailable node, so its layouts survive the next Save.
        TMonitorNode* node = i < Monitor.size() ? Monitor[i].get() : appendNode(static_cast<int>(i), nullptr);
        node->Name = rec.Name;
        node->SLabel = rec.SLabel;
        node->Expanded = rec.Expanded;
        // Monitor 0 never takes an enabled flag from the file, and an absent monitor is never
        // enabled; both keep FEnabled false.
        if (i > 0 && node->Avaliable) node->SetEnabled(rec.FEnabled);
        // The file's layouts are appended after any layouts the node already holds.
        for (const TLayoutFileRecord& l : rec.layouts)
            node->Screen.push_back(std::make_unique<TLayout>(
                node, l.Name, l.SLabel, std::make_unique<std::vector<std::uint8_t>>(l.Data), l.Enabled));
    }
    Draw();
    // A file that is read only in part still has what was decoded applied and drawn, but it is
    // copied aside and Load reports failure.
    if (!decoded.complete) {
        keepAside(file);
        return false;
    }
    return true;
}

bool TMonitorTree::Save() { return Save(platform::programFolder() / kMonitorTreeFileName); }

bool TMonitorTree::Save(const fs::path& file)
{
    // ok gathers every failure; the tree file is still written when a multi-screen file fails.
    bool ok = true;
    const fs::path folder = file.parent_path();
    for (const auto& node : Monitor) {
        // Monitor 0's multi-screen is always saved, the others only while available and enabled,
        // so a disabled monitor's file keeps what it last held.
        const bool first = node.get() == Monitor.front().get();
        // Save is called before ok is tested, so one failure does not skip the multi-screens after
        // it.
        if (node->ms && (first || (node->Avaliable && node->Enabled()))) ok = node->ms->Save(folder) && ok;
    }
    std::vector<TMonitorFileRecord> records;
    records.reserve(Monitor.size());
    // Every node is written, available or not, so a monitor missing today keeps its layouts in the
    // file.
    for (const auto& node : Monitor) {
        TMonitorFileRecord r;
        r.Name = node->Name;
        r.SLabel = node->SLabel;
        r.Expanded = node->Expanded;
        r.FEnabled = node->Enabled();
        for (const auto& layout : node->Screen)
            r.layouts.push_back({layout->Enabled, layout->Name, layout->SLabel,
                                 layout->Data ? *layout->Data : std::vector<std::uint8_t>{}});
        records.push_back(std::move(r));
    }
    const std::vector<std::uint8_t> bytes = encodeMonitorTreeFile(records);
    // The tree file is written in private mode and atomically; the result fails if either it or
    // any multi-screen save failed.
    return writeFileAtomically(file, std::span<const std::uint8_t>(bytes), FileMode::Private) && ok;
}

// --- commands ---

void TMonitorTree::clearSelection()
{
    // Both remembered objects lose their Selected flag, so no row stays highlighted whichever type
    // was selected.
    if (selectedNode_) selectedNode_->Selected = false;
    if (selectedLayout_) selectedLayout_->Selected = false;
    selectedNode_ = nullptr;
    selectedLayout_ = nullptr;
    FselectedType = TSelectedItemType::stNone;
}

void TMonitorTree::SelectItem(TMonitorNode* node)
{
    // The previous selection is always cleared first, so at most one row has Selected set; a null
    // argument leaves nothing selected.
    clearSelection();
    if (!node) return;
    node->Selected = true;
    selectedNode_ = node;
    FselectedType = TSelectedItemType::stMonitor;
    // The slide panel is moved to the selected monitor as well.
    SlidePanel->SelectItem(node);
}

void TMonitorTree::SelectItem(TLayout* layout)
{
    clearSelection();
    if (!layout) return;
    layout->Selected = true;
    selectedLayout_ = layout;
    FselectedType = TSelectedItemType::stScreenType;
    // For a layout, the slide panel shows the monitor that owns it.
    SlidePanel->SelectItem(layout->Monitor);
}

TMonitorNode* TMonitorTree::selectedMonitor() const
{
    // Only the pointer that matches the current selection type is returned; otherwise null.
    return FselectedType == TSelectedItemType::stMonitor ? selectedNode_ : nullptr;
}

TLayout* TMonitorTree::selectedLayout() const
{
    return FselectedType == TSelectedItemType::stScreenType ? selectedLayout_ : nullptr;
}

void TMonitorTree::DelSelected()
{
    TLayout* layout = selectedLayout();
    if (!layout) return;
    TMonitorNode* node = layout->Monitor;
    // The selection is cleared before the erase, so no selection pointer refers to the layout
    // after it is destroyed; its monitor is selected afterwards.
    clearSelection();
    auto& list = node->Screen;
    // Erasing the owning pointer destroys the layout.
    list.erase(std::remove_if(list.begin(), list.end(), [layout](const auto& l) { return l.get() == layout; }),
               list.end());
    SelectItem(node);
    Draw();
}

void TMonitorTree::RenameSelected()
{
    TLayout* layout = selectedLayout();
    if (!layout) return;
    std::optional<std::string> name;
    const std::string caption = screenLayoutText("s_layout_name"), prompt = screenLayoutText("s_new_name");
    // The hook replaces the dialog; when it returns nothing, the name stays as it was.
    if (inputBox) {
        name = inputBox(caption, prompt, layout->Name);
    } else {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, qs(caption), qs(prompt), QLineEdit::Normal, qs(layout->Name), &ok);
        if (ok) name = text.toStdString();
    }
    // The layout may have gone while the box was open.
    if (name && selectedLayout() == layout) layout->Name = *name;
    Draw();
}

void TMonitorTree::ToggleSelectedMonitor()
{
    // Nothing is toggled when a layout or nothing is selected, and SetEnabled itself ignores
    // monitor 0 and absent monitors; the tree is redrawn in every case.
    if (TMonitorNode* node = selectedMonitor()) node->SetEnabled(!node->Enabled());
    Draw();
}

void TMonitorTree::ApplyLayout(TLayout* layout)
{
    if (!layout) return;
    // Only exceptions derived from std::exception are caught here; each is written to the log and
    // shown in an error box.
    try {
        layout->init();
    } catch (const std::exception& e) {
        WriteLog(e.what());
        platform::MessageBox(e.what(), "", platform::MB_ICONERROR);
    }
}

void TMonitorTree::NextLayout(TMonitorNode* node)
{
    if (!node || node->Screen.empty()) return;
    const auto count = static_cast<std::int32_t>(node->Screen.size());
    // SelectedLayout starts at -1, so the first step picks layout 0; with three layouts, index 2
    // steps to 3 and wraps to 0, and an index left out of range after deletions also restarts at
    // 0.
    ++node->SelectedLayout;
    if (node->SelectedLayout < 0 || node->SelectedLayout >= count) node->SelectedLayout = 0;
    TLayout* layout = node->Screen[static_cast<std::size_t>(node->SelectedLayout)].get();
    layout->init();
    SelectItem(layout);
    Draw();
}

TLayout* TMonitorTree::AddMainScreenLayout()
{
    // Without the camera tree or monitor 0's multi-screen, nothing is captured and the result is
    // null.
    if (!camTree || Monitor.empty() || !Monitor.front()->ms) return nullptr;
    TMonitorNode& first = *Monitor.front();
    // The name holds only the date, so two captures made on the same day get the same name.
    const std::string name = "MSC:" + formatDateTime("dd.mm.yyyy", now());
    const TLayoutDataRecord data = captureLayout(*camTree, *first.ms, name);
    first.Screen.push_back(std::make_unique<TLayout>(
        &first, name, TLayout::labelOfCellRequest(data.cellRequest),
        std::make_unique<std::vector<std::uint8_t>>(encodeLayoutData(data))));
    Draw();
    return first.Screen.back().get();
}

TLayout* TMonitorTree::AddLayout(int monitorIndex, const std::string& name, std::vector<std::uint8_t> data)
{
    if (monitorIndex < 0) return nullptr;
    // Example: two nodes and a desktop that now reports four monitors; index 3 appends nodes 2 and
    // 3 with their infos, then adds the layout to node 3.
    if (static_cast<std::size_t>(monitorIndex) >= Monitor.size()) {
        const auto monitors = screens_.monitors();
        // An index beyond what the desktop reports gets no node, and null is returned.
        if (static_cast<std::size_t>(monitorIndex) >= monitors.size()) return nullptr;
        // A monitor attached since the start: nodes up to it.
        while (Monitor.size() <= static_cast<std::size_t>(monitorIndex)) {
            const std::size_t i = Monitor.size();
            appendNode(static_cast<int>(i), &monitors[i]);
        }
    }
    TMonitorNode* node = Monitor[static_cast<std::size_t>(monitorIndex)].get();
    const auto decoded = decodeLayoutData(data);
    // Data that does not decode is still stored, with an empty label.
    const std::string label = decoded ? TLayout::labelOfCellRequest(decoded->record.cellRequest) : std::string();
    node->Screen.push_back(std::make_unique<TLayout>(node, name, label,
                                                     std::make_unique<std::vector<std::uint8_t>>(std::move(data))));
    Draw();
    return node->Screen.back().get();
}

// --- lookups ---

TOneScreen* TMonitorTree::CellOf(int monitor, int cell) const
{
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= Monitor.size()) return nullptr;
    const TMonitorNode& node = *Monitor[static_cast<std::size_t>(monitor)];
    // Monitor 0 qualifies without being enabled; the others must be available and enabled, and
    // screen(cell) decides whether the cell exists.
    if (!node.Avaliable || !node.ms || (monitor != 0 && !node.Enabled())) return nullptr;
    return node.ms->screen(cell);
}

std::vector<TK3MultiScreen*> TMonitorTree::shownMultiScreens() const
{
    std::vector<TK3MultiScreen*> list;
    for (std::size_t i = 0; i < Monitor.size(); ++i) {
        const TMonitorNode& node = *Monitor[i];
        // The same rule as Save's: monitor 0 always, the others while available and enabled.
        if (node.ms && (i == 0 || (node.Avaliable && node.Enabled()))) list.push_back(node.ms);
    }
    return list;
}

std::vector<TK3MultiScreen*> TMonitorTree::allMultiScreens() const
{
    std::vector<TK3MultiScreen*> list;
    for (const auto& node : Monitor)
        if (node->ms) list.push_back(node->ms);
    return list;
}

// --- drawing ---

void TMonitorTree::SetSkinOffset(int v)
{
    FSkinOffset = v;
    Draw();
}

void TMonitorTree::SetParentBack(const QImage* back)
{
    FParentBack = back;
    Draw();
}

// The rows get the height above the slide panel strip at the bottom, never less than zero.
int TMonitorTree::visibleHeight() const { return std::max(0, height() - kSlidePanelHeight); }

void TMonitorTree::LoadSkin()
{
    QColor thumb = skinColor(scTreeScroller);
    thumb.setAlpha(100);
    DrawInfo.scrollBrush = thumb;
    const fs::path dir = resolveNoCase(skinFolder(), QStringLiteral("CamTreeIco"));
    // The icons ss_0 to ss_3 fill the slots by TItemState ordinal: collapsed, expanded, ok, error.
    for (int i = 0; i < 4; ++i) MonitorIcoList[static_cast<std::size_t>(i)] =
        loadKeyedBitmap(dir / ("ss_" + std::to_string(i) + ".bmp"));
    SlidePanel->LoadSkin();
    for (const auto& node : Monitor) {
        // Only monitors with a window are reskinned here; monitor 0 has none, so its multi-screen
        // is skipped.
        if (!node->msForm) continue;
        node->msForm->repaintSurface();
        if (node->ms) node->ms->LoadSkin();
    }
    Draw();
}

void TMonitorTree::drawRow(QPainter& p, const QRect& r, bool selected, int textX, const QString& text)
{
    if (selected) paintSelectedRow(p, r);
    p.setPen(skinColor(scTreeText));
    // The text runs from textX to the row's right edge; a textX past that edge gives a zero width.
    p.drawText(QRect(textX, r.top(), std::max(0, r.right() - textX), kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
               text);
}

void TMonitorTree::Draw()
{
    const int W = std::max(1, width());
    const int H = visibleHeight();
    // The buffer is made again only when the size changes, and it is at least 1x1 even when no
    // rows are visible.
    if (Buffer.size() != QSize(W, std::max(1, H))) Buffer = QImage(W, std::max(1, H), QImage::Format_RGB32);
    // The hit lists are rebuilt on each draw and hold only the rows drawn, so a click maps to what
    // is on screen.
    VMonitorPointer.clear();
    VMonitorRect.clear();
    VSTPointer.clear();
    VSTRect.clear();
    scrollRect = QRect();
    {
        QPainter p(&Buffer);
        // The background is the slice of the main window's picture under this widget, shifted down
        // by the skin offset, so the tree shows the window's picture behind its rows.
        const QPoint at = mapTo(window(), QPoint(0, 0));
        if (FParentBack && !FParentBack->isNull())
            p.drawImage(QPoint(0, 0), *FParentBack, QRect(at.x(), at.y() + FSkinOffset, W, Buffer.height()));
        else
            p.fillRect(Buffer.rect(), Qt::gray);
        p.setFont(font());

        int row = 0;   // rows counted from the top of the list
        int y = DrawInfo.TopOffset;
        DrawInfo.BottomScroll = 0;
        // Every row is counted, even when hidden; rows above TopScroll are skipped, and rows that
        // would end below H add to BottomScroll. Example: TopOffset 5 and H 100 fit rows at y 5,
        // 26, 47 and 68; a fifth row would end at 110.
        auto place = [&](auto draw) {
            if (row++ < DrawInfo.TopScroll) return;
            if (y + kRowHeight > H) {
                ++DrawInfo.BottomScroll;
                return;
            }
            draw(QRect(0, y, W, kRowHeight));
            y += kRowHeight;
        };
        for (const auto& node : Monitor) {
            place([&](const QRect& r) {
                drawRow(p, r, node->Selected, kMonitorTextX,
                        QStringLiteral("%1(%2)").arg(qs(node->Name), qs(node->SLabel)));
                const QImage& marker = MonitorIcoList[static_cast<std::size_t>(
                    node->Expanded ? TItemState::isExpanded : TItemState::isCollapsed)];
                const QImage& state = MonitorIcoList[static_cast<std::size_t>(node->State)];
                if (!marker.isNull()) p.drawImage(QPoint(kMarkerX, r.top() + (kRowHeight - marker.height()) / 2), marker);
                if (!state.isNull()) p.drawImage(QPoint(kStateX, r.top() + (kRowHeight - state.height()) / 2), state);
                VMonitorPointer.push_back(node.get());
                VMonitorRect.push_back(r);
            });
            // A collapsed monitor's layouts are neither drawn nor counted.
            if (!node->Expanded) continue;
            for (const auto& layout : node->Screen)
                place([&](const QRect& r) {
                    drawRow(p, r, layout->Selected, kLayoutTextX,
                            QStringLiteral("%1(%2)").arg(qs(layout->Name), qs(layout->SLabel)));
                    VSTPointer.push_back(layout.get());
                    VSTRect.push_back(r);
                });
        }
        const int total = row;
        // Example: after a collapse, three rows remain with TopScroll 1, and 5 + 3·21 = 68 ≤ 100.
        // The painter ends before the redraw paints the buffer again, and the redraw runs once
        // because TopScroll is then 0.
        if (DrawInfo.BottomScroll == 0 && DrawInfo.TopScroll >= 1 &&
            DrawInfo.TopOffset + total * kRowHeight <= H) {
            // Everything fits again: back to the top.
            DrawInfo.TopScroll = 0;
            p.end();
            Draw();
            return;
        }
        if (DrawInfo.TopScroll + DrawInfo.BottomScroll > 0) {
            // The thumb is the height divided by the scroll positions (hidden rows + 1), placed
            // TopScroll slices down. Example: H 100 with two rows above and three below gives a
            // height of 16 at y 32.
            const int thumbH = H / (DrawInfo.TopScroll + DrawInfo.BottomScroll + 1);
            scrollRect = QRect(W - kScrollWidth, DrawInfo.TopScroll * thumbH, kScrollWidth, thumbH);
            QColor c = DrawInfo.scrollBrush;
            // While being dragged, the thumb is drawn opaque.
            if (DrawInfo.moveScroll) c.setAlpha(255);
            p.fillRect(scrollRect, c);
        }
    }
    update();
}

void TMonitorTree::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Buffer);
}

void TMonitorTree::resizeEvent(QResizeEvent*)
{
    // A tree no taller than the slide panel strip keeps its old layout and is not redrawn.
    if (kSlidePanelHeight >= height()) return;
    SlidePanel->setGeometry(0, height() - kSlidePanelHeight, width(), kSlidePanelHeight);
    Draw();
    SlidePanel->update();
}

// --- mouse ---

TMonitorNode* TMonitorTree::monitorAt(QPoint pos) const
{
    for (std::size_t i = 0; i < VMonitorRect.size(); ++i)
        if (VMonitorRect[i].contains(pos)) return VMonitorPointer[i];
    return nullptr;
}

TLayout* TMonitorTree::layoutAt(QPoint pos) const
{
    for (std::size_t i = 0; i < VSTRect.size(); ++i)
        if (VSTRect[i].contains(pos)) return VSTPointer[i];
    return nullptr;
}

int TMonitorTree::sliceAt(int y) const
{
    // The point is taken in the middle of the scroll column, so only y decides the slice.
    const QPoint at(width() - kScrollWidth / 2, y);
    for (std::size_t i = 0; i < ScrollPositions.size(); ++i)
        if (ScrollPositions[i].contains(at)) return static_cast<int>(i);
    return -1;
}

void TMonitorTree::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // A press selects the row under the pointer; a press on no row keeps the selection.
    if (TMonitorNode* node = monitorAt(pos)) SelectItem(node);
    else if (TLayout* layout = layoutAt(pos)) SelectItem(layout);
    Draw();
    if (e->button() == Qt::LeftButton) {
        // One slice per scroll position; the slices are rebuilt only when that count changes, each
        // visibleHeight / steps tall (100 / 6 = 16, like the thumb).
        const int steps = DrawInfo.TopScroll + DrawInfo.BottomScroll + 1;
        if (steps > 1) {
            if (static_cast<int>(ScrollPositions.size()) != steps) {
                ScrollPositions.clear();
                const int slice = visibleHeight() / steps;
                for (int i = 0; i < steps; ++i)
                    ScrollPositions.emplace_back(width() - kScrollWidth, i * slice, kScrollWidth, slice);
            }
            // A left press inside a slice jumps the list there and starts dragging; a press
            // outside the scroll column does neither.
            for (std::size_t i = 0; i < ScrollPositions.size(); ++i) {
                if (!ScrollPositions[i].contains(pos)) continue;
                DrawInfo.TopScroll = static_cast<int>(i);
                DrawInfo.moveScroll = true;
                Draw();
                break;
            }
        }
    } else if (e->button() == Qt::RightButton && PopupMenu) {
        // The right-click menu opens after the row under the pointer has been selected, so its
        // commands act on that row.
        PopupMenu->popup(e->globalPosition().toPoint());
    }
}

void TMonitorTree::mouseMoveEvent(QMouseEvent* e)
{
    if (!DrawInfo.moveScroll) return;
    const int slice = sliceAt(e->position().toPoint().y());
    // A drag outside every slice, or onto the current slice, changes nothing.
    if (slice >= 0 && slice != DrawInfo.TopScroll) {
        DrawInfo.TopScroll = slice;
        Draw();
    }
}

void TMonitorTree::mouseReleaseEvent(QMouseEvent*)
{
    // Releasing ends the drag and redraws the thumb translucent.
    if (!DrawInfo.moveScroll) return;
    DrawInfo.moveScroll = false;
    Draw();
}

void TMonitorTree::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (TMonitorNode* node = monitorAt(pos)) {
        // A double click on a monitor expands or collapses its layouts; on a layout it applies it.
        node->Expanded = !node->Expanded;
        Draw();
    } else if (TLayout* layout = layoutAt(pos)) {
        ApplyLayout(layout);
    }
}

void TMonitorTree::wheelEvent(QWheelEvent* e)
{
    // Turning the wheel backwards reveals lower rows and forwards higher ones; a zero vertical
    // delta does nothing.
    if (e->angleDelta().y() < 0) ScrollUp();
    else if (e->angleDelta().y() > 0) ScrollDown();
    e->accept();
}

void TMonitorTree::ScrollUp()
{
    // Moving further down works only while rows remain below, and ScrollDown only while rows are
    // scrolled off the top, so TopScroll never goes negative.
    if (DrawInfo.BottomScroll <= 0) return;
    ++DrawInfo.TopScroll;
    Draw();
}

void TMonitorTree::ScrollDown()
{
    if (DrawInfo.TopScroll <= 0) return;
    --DrawInfo.TopScroll;
    Draw();
}

} // namespace k3
