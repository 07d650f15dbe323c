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
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"
#include "korvan3/shell/MainSettings.h"
#include "platform/Messages.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QMenu;

namespace k3 {

class TGraphicButton;
class TCategoryPanel;
class TCategoryPanelGroup;
class TFormStartLogo;
class TK3CheckMainState;
class TK3MultiScreen;
class TCam;
class TCamTree;
class TCamServer;
class TCam;
class TCamTreeView;
class TDetection;
class TClockSync;
class TOneScreen;
class TK3PopupMenu;
class TMenuImageList;
class TCam;
class TMonitorTree;
class TForm3;
class TAddScreenForm;
class IMonitorScreens;
class TAuthorization;
class TUserManagement;
class IDesktopLock;
class TDesktopLock;
class TFormAddBoard;
class TFormAddIpCam;
class TFormSettings;
class TUserManagement;
struct TSettingsHost;

namespace platform { class WindowServer; }
namespace addons { class TAddonHost; }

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
        // Where a program that the window starts lives (default: the platform's
        // program table); tests put stand-ins there.
        std::function<std::filesystem::path(const std::string& windowsName)> programPath;
        // The folder dialog of settings export and import; nullopt when the
        // operator cancels. Default: the desktop's folder dialog.
        std::function<std::optional<std::filesystem::path>(const QString& title)> chooseFolder;
        // The user-interface language to switch to at start-up (the command
        // line's --lang); nullopt: $KORVAN3_LANG, else the stored one.
        std::optional<TLang> lang;
        // The folders add-ons are loaded from (default: the station home's
        // "Addons", then the add-ons shipped with the program).
        std::optional<std::vector<std::filesystem::path>> addonFolders;
        // The desktop's monitors (default: Qt's screens); tests give their own.
        IMonitorScreens* screens = nullptr;
        // The operator lock-down (default: the desktop's, TDesktopLock).
        std::function<std::unique_ptr<IDesktopLock>()> desktopLock;
    };
    TForm1();
    explicit TForm1(Options options);
    ~TForm1() override;

    // The orderly close. `force` skips the rights check (signals, logout).
    // Returns false when refused.
    bool FormClose(bool force = false);
    void SetRecAll(bool value);
    void StartPlayerProgram();
    // The backup program in its normal mode (time span, every source): the
    // archive button's right-click menu.
    void StartBackupProgram();
    QMenu* archiveMenu() const { return archiveMenu_; }
    std::optional<int> backupPid() const { return backupPid_; }
    // Saves the main settings, the monitor tree, the camera tree file and the
    // user file, in that order.
    void SaveAllSettings();
    void ComponentPlace();

    // The layout menu's choice for the main multi-screen (or, while the layout
    // dialog is open, for its preview): SetCount(value), then ms_0.o saved.
    void ApplyScreenType(int value);
    // Sets the clocks of the IP devices through the ONVIF helper (the status
    // thread's round and the operator's command).
    void SynchronizeClocks();
    // Export and import of the station's settings to and from a folder the
    // operator chooses; true when every step succeeded.
    bool ExportSettings();
    bool ImportSettings();
    // The multi-screens of the shown monitors in monitor order (the main one first).
    std::vector<TK3MultiScreen*> MonitorScreens() const;
    // Every add-on learns the language (start-up and every language change).
    void SetAddonsLang(TLang lang);
    // The add-on list of the station (null before "Load Addons" and after shutdown).
    addons::TAddonHost* addonHost() const { return addonHost_.get(); }
    // "Add Layout" of the monitor tree's menu: the new-layout dialog, modal,
    // with the grid menu acting on its preview meanwhile.
    void AddLayout();
    // Top button 2: this window hides and the mini monitor takes its cameras.
    void ShowMiniMonitor();
    TMonitorTree* monitorTree() const { return monitorTree_; }
    QMenu* monitorTreeMenu() const { return monitorTreeMenu_; }
    // The new-layout dialog while it is open.
    TAddScreenForm* layoutDialog() const { return layoutDialog_; }
    // The archive player started last, if any.
    std::optional<int> playerPid() const { return playerPid_; }

    // --- language and context menus (MainLang.cpp, MainContextMenus.cpp) ---
    // Switches the user interface to `lang` and stores it in the main
    // settings: language files, context menus, own captions, hints, the
    // event service, and every open window.
    void ReloadLang(TLang lang);
    // The context menus of a camera row, a source row, the camera tree with
    // nothing selected and a cell that shows a camera.
    TK3PopupMenu* CamMenu = nullptr;
    TK3PopupMenu* ServerMenu = nullptr;
    TK3PopupMenu* TreeMenu = nullptr;
    TK3PopupMenu* CellMenu = nullptr;

    // --- users and rights ---
    // Login off, or the logged-in user holds the right (TUserRight).
    bool HasRight(int kind) const;
    // Login off, or the logged-in user is an administrator.
    bool IsAdministrator() const;
    // The start-up login was not confirmed: the window is not usable and the
    // program ends.
    bool loginRefused() const { return loginRefused_; }
    // The user list, once login has been in use (else null).
    TAuthorization* users() const { return users_.get(); }
    // The user button: another user logs in.
    void ChangeUser();
    // The users page (settings button's menu).
    void ShowUsersPage();
    // The settings window (settings button): administrators only when login
    // is in use; events 4 and 5 around it, every settings file saved after it.
    void ShowSettings();
    // The settings window once it has been opened, else null.
    TFormSettings* settingsForm() const { return settingsForm_; }
    // The camera tree's "Add device..." and "Add board...": the add-device
    // and board dialogs (kept between openings) and the sources they add.
    void RunAddIPCam();
    void RunAddBoard();
    IDesktopLock* desktopLock() const { return desktopLock_.get(); }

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
    TForm3* MiniMonitorForm = nullptr;     // the mini monitor (owned; freed at shutdown)
    TK3MultiScreen* ms = nullptr;          // the multi-screen of monitor 0
    std::unique_ptr<TK3CheckMainState> ts;

    TCategoryPanelGroup* panelGroup() const { return panels_; }
    TCamTree* camTree() const { return camTree_.get(); }
    TCamTreeView* camTreeView() const { return camTreeView_; }
    TDetection* detection() const { return detection_.get(); }
    std::uint32_t storage() const { return storage_; }
    QLabel* clockLabel() const { return clock_; }
    QLabel* loginLabel() const { return loginLabel_; }
    QPushButton* loginButton() const { return loginButton_; }

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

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
    // Users and rights (MainUsers.cpp).
    TAuthorization& ensureUsers();
    bool StartUpLogin();
    bool runLoginWindow();
    void userLoggedIn(bool atRunTime);
    void applyUserCameras();
    void setAuthorization(bool on);
    void installRemoteRights();
    void closeUsers();
    TUserManagement& userRules();
    // A users page on the rules of userRules().
    QWidget* makeUsersPage();
    void saveUsers();
    // What the settings window reaches (MainSettingsWindow.cpp).
    TSettingsHost settingsHost();
    void stage(const char* name);
    void addDemoCamera(const std::string& url, std::size_t cell);
    // The camera tree menu's items for sharing boards between stations (MainNetBoards.cpp).
    void addNetBoardItems(QMenu* menu, TCamServer* server, TCam* cam, bool mayAdd);
    void createMenus();
    // Language and context menus (MainLang.cpp, MainContextMenus.cpp).
    void createContextMenus();
    void camTreePopup(TSelectedItemType kind, QPoint globalPos);
    void registerLang();
    static std::string languageCode(TLang lang);
    void simulatedBoardItems(TK3PopupMenu& menu, TCam* cam);
    void settingsMenuPopup(QPoint globalPos);
    // The camera tree menu's items for a ZELK server or one of its cameras.
    void addZelkItems(QMenu* menu, TCamServer* server, TCam* cam, bool mayAdd);
    void applyStorageSettings();
    void LoadAddons();
    void UnloadAddons();
    void refreshDetectorIcons();
    void showDetectorIcons(TK3MultiScreen& screen);
    void addDetectorMenu(QMenu* menu, TCam* cam);
    std::filesystem::path program(const std::string& windowsName) const;
    // The monitors (MainMonitors.cpp).
    IMonitorScreens& monitorScreens() const;
    void createMonitorTree();
    void createMiniMonitor();
    void wireMultiScreen(TK3MultiScreen& screen);
    void reportMiniMonitorEvent(int type);
    std::optional<std::filesystem::path> askFolder(const QString& title);

    Options options_;
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<platform::WindowServer> windowServer_;
    // The add-on libraries outlive the cameras whose detectors they are.
    std::unique_ptr<addons::TAddonHost> addonHost_;
    std::unique_ptr<TCamTree> camTree_;
    std::unique_ptr<TDetection> detection_;   // goes before the tree
    TCamTreeView* camTreeView_ = nullptr;
    std::uint32_t storage_ = 0;   // the process-wide record storage instance
    std::unique_ptr<TClockSync> clockSync_;
    QMenu* gridMenu_ = nullptr;       // grids and mosaics (bottom button 2)
    QMenu* screenPopup_ = nullptr;    // empty cells of the main multi-screen: full screen
    std::unique_ptr<TMenuImageList> menuImages_;   // pictures of the context menus
    QMenu* settingsMenu_ = nullptr;   // station settings commands (top button 4)
    QMenu* monitorTreeMenu_ = nullptr;   // the monitor tree's commands
    TMonitorTree* monitorTree_ = nullptr;   // in MonitorTreePanel; freed at shutdown
    TAddScreenForm* layoutDialog_ = nullptr;   // set while AddLayout's dialog runs
    TFormStartLogo* splash_ = nullptr;
    TCategoryPanelGroup* panels_ = nullptr;
    QLabel* clock_ = nullptr;
    QLabel* loginLabel_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    bool shown_ = false;
    bool closed_ = false;
    std::vector<std::string> startupTrace_;
    std::vector<std::string> shutdownTrace_;
    // The last archive player started, its launch word and the login it was
    // started for (two logins may share a word).
    std::optional<int> playerPid_;
    QMenu* archiveMenu_ = nullptr;
    std::optional<int> backupPid_;
    std::uint16_t playerWord_ = 0;
    std::optional<std::string> playerLogin_;
    // Users and rights. users_ is shared with the streaming servers' check,
    // which holds it weakly.
    std::shared_ptr<TAuthorization> users_;
    std::unique_ptr<IDesktopLock> desktopLock_;
    TDesktopLock* desktop_ = nullptr;          // desktopLock_ when it is the desktop's
    std::unique_ptr<TUserManagement> userRules_;
    QWidget* usersDialog_ = nullptr;           // the users page while it is open
    TFormSettings* settingsForm_ = nullptr;    // made at the first opening, child of this
    TFormAddIpCam* addIpCamForm_ = nullptr;    // made at the first opening, child of this
    TFormAddBoard* addBoardForm_ = nullptr;    // made at the first opening, child of this
    bool loginRefused_ = false;
};

} // namespace k3
