// TForm1: the borderless main window. It is built in a fixed order behind the
// splash window, lays out the main screen on the left and the right-hand
// column (two rows of picture buttons, processor load, clock, login, folding
// panels), runs the status thread and shuts everything down in order.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"
#include "korvan3/shell/MainSettings.h"
#include "platform/Messages.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace k3 {

class TGraphicButton;
class TCategoryPanel;
class TCategoryPanelGroup;
class TFormStartLogo;
class TK3CheckMainState;
class TK3MultiScreen;
class TCamTree;
class TCamTreeView;
class TDetection;

namespace platform { class WindowServer; }

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Korvan3_MainF";

    struct Options {
        bool showSplash = true;
        bool startThreads = true;
        // On a station with no sources yet: add one IP device per RTSP
        // address and show them, one per cell (the demo station).
        std::vector<std::string> demoRtsp;
    };
    TForm1();
    explicit TForm1(Options options);
    ~TForm1() override;

    // The orderly close. `force` skips the rights check (signals, logout).
    // Returns false when refused.
    bool FormClose(bool force = false);
    void SetRecAll(bool value);
    void StartPlayerProgram();
    // Saves the main settings, the monitor tree, the camera tree file and the
    // user file, in that order.
    void SaveAllSettings();
    void ComponentPlace();

    // What construction and shutdown did, in order, for diagnostics and tests.
    const std::vector<std::string>& startupTrace() const { return startupTrace_; }
    const std::vector<std::string>& shutdownTrace() const { return shutdownTrace_; }

    std::array<TGraphicButton*, 5> ControlButtons{};
    std::array<TGraphicButton*, 5> ControlButtonsBottom{};
    bool LayoutMode = false;
    TCategoryPanel* CamTreePanel = nullptr;
    TCategoryPanel* MonitorTreePanel = nullptr;
    std::array<QString, 14> s{};             // s1 … s14: localized texts of the window
    bool FAuthorization = false;
    bool FMaximized = true;
    bool FShowTime = false;
    std::vector<TCategoryPanel*> AddonPanels;
    bool FRecAll = false;
    TK3MainSettingsStruct K3S;
    QImage buffer;
    QProgressBar* pb1 = nullptr;
    TK3MultiScreen* ms = nullptr;          // the multi-screen of monitor 0
    std::unique_ptr<TK3CheckMainState> ts;

    TCategoryPanelGroup* panelGroup() const { return panels_; }
    TCamTree* camTree() const { return camTree_.get(); }
    std::uint32_t storage() const { return storage_; }
    QLabel* clockLabel() const { return clock_; }

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    class Receiver;

    void FormCreate();
    void FormShow();
    void FormResize();
    void LoadSkin(const QString& name);
    void btn2Click(TGraphicButton* b);
    void bottomClick(TGraphicButton* b);
    void showInfo();
    void applyMaximized();
    bool userMay(const char* right) const;
    // Whether a users and rights module exists to log in with.
    static bool hasLoginModule();
    void stage(const char* name);
    void addDemoCamera(const std::string& url, std::size_t cell);
    void camTreePopup(TSelectedItemType kind, QPoint globalPos);

    Options options_;
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<platform::WindowServer> windowServer_;
    std::unique_ptr<TCamTree> camTree_;
    std::unique_ptr<TDetection> detection_;   // goes before the tree
    TCamTreeView* camTreeView_ = nullptr;
    std::uint32_t storage_ = 0;   // the process-wide record storage instance
    TFormStartLogo* splash_ = nullptr;
    TCategoryPanelGroup* panels_ = nullptr;
    QLabel* clock_ = nullptr;
    QLabel* loginLabel_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    bool shown_ = false;
    bool closed_ = false;
    std::vector<std::string> startupTrace_;
    std::vector<std::string> shutdownTrace_;
    // The last archive player started and its launch word.
    std::optional<int> playerPid_;
    std::uint16_t playerWord_ = 0;
};

} // namespace k3
