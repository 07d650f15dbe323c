// TAddScreenForm: the new-layout dialog. The operator picks the monitor the
// layout belongs to, names it, chooses a grid or mosaic on the preview
// (TMultiScreenPreview, through the main window's layout menu) and places
// cameras from the check tree (TK3Tree) - or takes the live main
// multi-screen as it is ("as main multi screen"). OK appends the layout to
// the monitor tree; the tree file is written with the other settings later.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace k3 {

class TCamTree;
class TK3MultiScreen;
class TK3Tree;
class TMonitorTree;
class TMultiScreenPreview;

class TAddScreenForm : public QDialog {
    Q_OBJECT
public:
    // layoutMenu: the main window's grid and mosaic menu (not owned), whose
    // commands reach the preview while the dialog is open.
    TAddScreenForm(QWidget* parent, TMonitorTree& monitors, const TCamTree& camTree, const TK3MultiScreen& mainScreen,
                   QMenu* layoutMenu);
    ~TAddScreenForm() override;

    void ReloadLang();
    // Background and text colours of the current skin.
    void LoadSkin();
    // The layout data of the live multi-screen (monitor number 0).
    static std::vector<std::uint8_t> CopyScreenFromMainScreen(const TCamTree& camTree, const TK3MultiScreen& ms,
                                                              const std::string& LayoutName);
    // The layout data of what the preview and the tree show.
    std::vector<std::uint8_t> LayoutData() const;
    // A monitor chosen from the monitor button's menu.
    void ChooseMonitor(int i);
    // Places the controls for the client size.
    void ComponentPlace();

    // --- controls, in declared order ---
    QLabel* lbl1 = nullptr;        // name label
    QLineEdit* edt1 = nullptr;     // layout name
    QCheckBox* chk1 = nullptr;     // "as main multi screen"
    QPushButton* btn1 = nullptr;   // monitor
    QLabel* lbl2 = nullptr;        // screen-type label
    QPushButton* btn2 = nullptr;   // screen type
    QPushButton* btn3 = nullptr;   // OK
    QPushButton* btn4 = nullptr;   // cancel
    QWidget* pnl1 = nullptr;       // holds the tree
    QWidget* pnl2 = nullptr;       // holds the preview
    std::int32_t MonitorIndex = 0;

    TK3Tree* tree() const { return tree_; }
    TMultiScreenPreview* preview() const { return preview_; }
    QMenu* monitorMenu() const { return monitorMenu_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void okClick();
    QString monitorCaption() const;

    TMonitorTree& monitors_;
    const TCamTree& camTree_;
    const TK3MultiScreen& mainScreen_;
    QMenu* layoutMenu_;
    QMenu* monitorMenu_ = nullptr;
    TK3Tree* tree_ = nullptr;
    TMultiScreenPreview* preview_ = nullptr;
};

} // namespace k3
