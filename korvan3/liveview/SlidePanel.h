// TSlidePanel: the layout tour at the bottom of the monitor tree. It holds one
// item per monitor; the item of the monitor selected in the tree is shown with
// its caption, its play state (the skin's "mtl_1" picture when stopped,
// "mtl_4" when playing) and its interval in seconds. While an item plays, a
// timer of that monitor fires every interval and asks the owner for the next
// layout (FOnNextFrame). Runs on the user-interface thread.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QSpinBox;
class QTimer;

namespace k3 {

class TGraphicButton;
class TMonitorNode;

struct TSlideItem {
    TMonitorNode* UserObj = nullptr;   // the monitor; not owned
    bool PLayed = false;
    std::int32_t Interval = 5;         // seconds
    QString Caption;                   // "Monitor: " + position from 1
};

class TSlidePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinInterval = 1, kMaxInterval = 1000;

    explicit TSlidePanel(QWidget* parent = nullptr);
    ~TSlidePanel() override;

    void AddItem(TMonitorNode* node);
    // Shows the monitor's item and enables the panel.
    void SelectItem(TMonitorNode* node);
    // The play/pause button: starts or stops the tour of the shown item.
    void TogglePlay();
    // Loads the button pictures of the current skin.
    void LoadSkin();

    const TSlideItem* item(const TMonitorNode* node) const;
    const TSlideItem* shownItem() const;
    // Whether the tour timer of the monitor is armed, and in how many ms it fires.
    bool timerActive(const TMonitorNode* node) const;
    int timerRemainingMs(const TMonitorNode* node) const;
    // What the tour timer of a monitor does when it fires: the next layout,
    // then the timer again after the item's interval.
    void timerFired(TMonitorNode* node);

    std::function<void(TMonitorNode*)> FOnNextFrame;

    QSpinBox* spinEdit() const { return spin_; }
    TGraphicButton* playButton() const { return button_; }
    QLabel* label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    TSlideItem* itemOf(const TMonitorNode* node);
    void arm(TSlideItem& item);
    void disarm(const TMonitorNode* node);
    void showCurrent();

    std::vector<TSlideItem> Items;
    int current_ = -1;   // the shown item (CurrentObject), -1: none
    bool FPlayState = false;
    TGraphicButton* button_ = nullptr;
    QSpinBox* spin_ = nullptr;
    QLabel* label_ = nullptr;
    std::map<const TMonitorNode*, std::unique_ptr<QTimer>> timers_;
    // The button's pictures of both states, loaded with the skin.
    std::array<QImage, 3> playGlyphs_;
    std::array<QImage, 3> pauseGlyphs_;
};

} // namespace k3
