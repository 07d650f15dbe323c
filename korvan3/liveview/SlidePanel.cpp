// The layout tour; see SlidePanel.h.
#include "korvan3/liveview/SlidePanel.h"

#include "common/K3Logger.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/controls/Skin.h"

#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>

#include <exception>

namespace k3 {

// The panel starts disabled; showCurrent enables it once an item is selected.
TSlidePanel::TSlidePanel(QWidget* parent) : QWidget(parent)
{
    button_ = new TGraphicButton(this);
    button_->setObjectName(QStringLiteral("slidePlay"));
    button_->Name = QStringLiteral("mtl_1");
    button_->setToolTip(QStringLiteral("Layout tour: play / pause"));
    connect(button_, &TGraphicButton::clicked, this, [this] { TogglePlay(); });
    spin_ = new QSpinBox(this);
    spin_->setObjectName(QStringLiteral("slideInterval"));
    spin_->setRange(kMinInterval, kMaxInterval);
    spin_->setValue(5);
    spin_->setSuffix(QStringLiteral(" s"));
    spin_->setToolTip(QStringLiteral("Seconds per layout"));
    // Only the shown item's interval changes. A timer that is already running keeps its old delay,
    // since arm reads Interval only when it starts the timer.
    connect(spin_, &QSpinBox::valueChanged, this, [this](int v) {
        if (current_ >= 0) Items[static_cast<std::size_t>(current_)].Interval = v;
    });
    label_ = new QLabel(this);
    setEnabled(false);
}

TSlidePanel::~TSlidePanel() = default;

void TSlidePanel::AddItem(TMonitorNode* node)
{
    TSlideItem item;
    item.UserObj = node;
    // Captions number the items from 1 in the order they are added: the first is "Monitor: 1".
    item.Caption = QStringLiteral("Monitor: %1").arg(Items.size() + 1);
    Items.push_back(item);
}

TSlideItem* TSlidePanel::itemOf(const TMonitorNode* node)
{
    // The first item of the node is returned; a node that was never added gives nullptr.
    for (auto& i : Items)
        if (i.UserObj == node) return &i;
    return nullptr;
}

const TSlideItem* TSlidePanel::item(const TMonitorNode* node) const
{
    // The const form reuses the non-const search, which only reads.
    return const_cast<TSlidePanel*>(this)->itemOf(node);
}

const TSlideItem* TSlidePanel::shownItem() const
{
    return current_ >= 0 ? &Items[static_cast<std::size_t>(current_)] : nullptr;
}

void TSlidePanel::SelectItem(TMonitorNode* node)
{
    // If a node appears twice, the last match wins. An unknown node leaves current_ as it was, but
    // the view is still refreshed.
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].UserObj == node) current_ = static_cast<int>(i);
    showCurrent();
}

void TSlidePanel::showCurrent()
{
    const TSlideItem* shown = shownItem();
    setEnabled(shown != nullptr);
    if (!shown) return;
    label_->setText(shown->Caption);
    {
        const QSignalBlocker quiet(spin_);   // showing is no change of the interval
        spin_->setValue(shown->Interval);
    }
    // The play state and the button's glyph set follow the shown item, as each item plays on its
    // own.
    FPlayState = shown->PLayed;
    button_->Name = FPlayState ? QStringLiteral("mtl_4") : QStringLiteral("mtl_1");
    button_->Buttons = FPlayState ? pauseGlyphs_ : playGlyphs_;
    button_->Draw();
}

void TSlidePanel::TogglePlay()
{
    if (current_ < 0) return;
    TSlideItem& shown = Items[static_cast<std::size_t>(current_)];
    // Only the shown item is toggled; the timers of the other monitors keep running.
    shown.PLayed = !shown.PLayed;
    if (shown.PLayed) arm(shown);
    else disarm(shown.UserObj);
    showCurrent();
}

void TSlidePanel::arm(TSlideItem& item)
{
    // One timer per node, created on first use and connected only once, then reused on every later
    // arm.
    auto& timer = timers_[item.UserObj];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        TMonitorNode* node = item.UserObj;
        connect(timer.get(), &QTimer::timeout, this, [this, node] { timerFired(node); });
    }
    // Intervals are in seconds, so 5 gives 5000 ms. Starting an active timer starts the wait over
    // again.
    timer->start(item.Interval * 1000);
}

void TSlidePanel::disarm(const TMonitorNode* node)
{
    // The timer is stopped but kept, so a later arm reuses it.
    if (auto it = timers_.find(node); it != timers_.end()) it->second->stop();
}

bool TSlidePanel::timerActive(const TMonitorNode* node) const
{
    auto it = timers_.find(node);
    return it != timers_.end() && it->second->isActive();
}

int TSlidePanel::timerRemainingMs(const TMonitorNode* node) const
{
    auto it = timers_.find(node);
    // -1 when the node has no timer; QTimer also reports -1 when the timer is not active.
    return it != timers_.end() ? it->second->remainingTime() : -1;
}

void TSlidePanel::timerFired(TMonitorNode* node)
{
    disarm(node);
    // Errors from the callback are logged and stop here, so the re-arm below still runs.
    try {
        if (FOnNextFrame) FOnNextFrame(node);
    } catch (const std::exception& e) {
        WriteLog(std::string("Layout tour: ") + e.what());
    } catch (...) {
        WriteLog("Layout tour: unknown error");
    }
    // Each monitor keeps its own pace, whichever item the panel shows now.
    if (TSlideItem* it = itemOf(node); it && it->PLayed) arm(*it);
}

void TSlidePanel::LoadSkin()
{
    const auto folder = skinFolder() / "Buttons";
    // Each glyph set is loaded by setting the button's name, loading, then copying its Buttons.
    // The play name and glyphs are then restored, and showCurrent picks the set that fits the
    // shown item.
    for (auto [name, glyphs] : {std::pair{"mtl_1", &playGlyphs_}, std::pair{"mtl_4", &pauseGlyphs_}}) {
        button_->Name = QString::fromLatin1(name);
        button_->LoadSkin(folder);
        *glyphs = button_->Buttons;
    }
    button_->Name = QStringLiteral("mtl_1");
    button_->Buttons = playGlyphs_;
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, skinColor(scTreeText));
    label_->setPalette(pal);
    showCurrent();
    button_->Draw();
    update();
}

void TSlidePanel::resizeEvent(QResizeEvent*)
{
    const int h = height();
    // A 20 × 20 button at x 1 centred vertically (at height 30 it sits at y 5), the spin box from
    // x 24 to 86, and the label from x 92 to the right edge.
    button_->setGeometry(1, std::max(0, (h - 20) / 2), 20, 20);
    spin_->setGeometry(24, 1, 62, std::max(1, h - 2));
    label_->setGeometry(92, 0, std::max(0, width() - 92), h);
}

void TSlidePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor back = skinColor(scGradientBottom);
    p.fillRect(rect(), back);
    // A one-pixel, faint white line along the top edge over the gradient colour.
    p.setPen(QColor(255, 255, 255, 30));
    p.drawLine(0, 0, width(), 0);
}

} // namespace k3
