// Construction, layout, buttons and shutdown of the main window.
#include "korvan3/shell/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <exception>
#include <mutex>

#include "common/K3Logger.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/MiniMonitor.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/liveview/ScreenTypeMenu.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/hik/HikServer.h"
#include "korvan3/sources/vec/VecServer.h"
#include "korvan3/devices/AddDevices.h"
#include "korvan3/sources/dvr/DVRServer.h"
#include "korvan3/sources/netboard/NetBoardClient.h"
#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/archive/MarkDialog.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/archive/BackupCommand.h"
#include "korvan3/events/K3EventsLog.h"
#include <QPixmap>

#include <QMenu>
#include "korvan3/controls/Skin.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/CheckMainState.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/MenuImageList.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "korvan3/shell/IDesktopLock.h"
#include "korvan3/shell/UserManagement.h"
#include "korvan3/shell/ClockSync.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/PlayerLaunch.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/StartLogo.h"
#include "platform/LocalWindows.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "Vaultdev.h"

namespace k3 {

using namespace k3::platform;

namespace {
constexpr int kButtonSize = 32;

constexpr int kSplashStages = 8;
QString qs(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// Receives the messages that other threads post to the main window. It dies
// with the window, so a message still queued then is dropped, never run
// against a destroyed window.
class TForm1::Receiver : public MessageTarget {
public:
    // The status thread's own messages besides the processor load.
    static constexpr std::uint32_t kClockMessage = WM_USER + 10;
    static constexpr std::uint32_t kCheckDetIconsMessage = WM_USER + 11;
    static constexpr std::uint32_t kSaveAllMessage = WM_USER + 12;
    static constexpr std::uint32_t kSyncClocksMessage = WM_USER + 13;

    explicit Receiver(TForm1& form) : form_(form) {}

    void setClock(const std::string& text) {
        {
            std::lock_guard lock(clockLock_);
            clockText_ = text;
        }
        PostMessage(targetId(), kClockMessage, 0, 0);
    }

    void handleMessage(Message& m) override {
        switch (m.msg) {
        case TK3CheckMainState::kCpuLoadMessage:
            if (form_.pb1) form_.pb1->setValue(static_cast<int>(std::min<WPARAM>(m.wParam, 100)));
            break;
        case kClockMessage: {
            std::string text;
            {
                std::lock_guard lock(clockLock_);
                text = clockText_;
            }
            if (form_.clock_) form_.clock_->setText(qs(text));
            break;
        }
        case kCheckDetIconsMessage:
            if (form_.camTree_) form_.camTree_->CheckDetIcons();
            break;
        case kSaveAllMessage:
            // The five-minute save runs on the user-interface thread, where
            // the objects it saves live, so it never reads them half-changed.
            form_.SaveAllSettings();
            break;
        case kSyncClocksMessage:
            // The source list is the user-interface thread's.
            form_.SynchronizeClocks();
            break;
        default:
            break;
        }
    }

private:
    TForm1& form_;
    std::mutex clockLock_;   // guards clockText_
    std::string clockText_;
};

TForm1::TForm1() : TForm1(Options{}) {}

TForm1::TForm1(Options options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), options_(options) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    receiver_ = std::make_unique<Receiver>(*this);
    FormCreate();
}

TForm1::~TForm1() {
    if (!closed_) FormClose(true);
}

void TForm1::stage(const char* name) { startupTrace_.emplace_back(name); }

void TForm1::FormCreate() {
    // 1. The status thread exists from the start but runs only at the end.
    TK3CheckMainState::Hooks hooks;
    hooks.showCpuUsage = [this] { return K3S.ShowCPUUsage; };
    hooks.showTime = [this] { return FShowTime; };
    hooks.mainWindow = receiver_->targetId();
    hooks.setClockText = [this](const std::string& text) { receiver_->setClock(text); };
    hooks.checkDetIcons = [this] { PostMessage(receiver_->targetId(), Receiver::kCheckDetIconsMessage, 0, 0); };
    hooks.saveAll = [this] { PostMessage(receiver_->targetId(), Receiver::kSaveAllMessage, 0, 0); };
    hooks.synchronizeTime = [this] { return K3S.synchronize_time; };
    hooks.syncIntervalHours = [this] { return K3S.sync_interval; };
    hooks.synchronizeClocks = [this] { PostMessage(receiver_->targetId(), Receiver::kSyncClocksMessage, 0, 0); };
    ts = std::make_unique<TK3CheckMainState>(std::move(hooks));
    clockSync_ = std::make_unique<TClockSync>(program("onvif.exe"), [](const auto& prog, const auto& args,
                                                                       const auto& input) {
        return platform::startProcessWithInput(prog, args, input);
    });
    stage("status thread created");

    // 2. Localized message texts: built in until the language files are read.
    EnsureProgramTexts();
    stage("texts");

    // 3. Main settings, defaults when there is no valid file.
    if (!MainSettingsFile::Load(K3S)) K3S.applyDefaults();
    // The language of this run (the command line's, else $KORVAN3_LANG, else
    // the stored one) is read now, so that the login window and the splash
    // already speak it; the window's own texts follow once it is built.
    if (options_.lang) K3S.Lang = *options_.lang;
    else if (auto env = parseLangCode(qEnvironmentVariable("KORVAN3_LANG").toStdString())) K3S.Lang = *env;
    LoadProgramLanguage(languageCode(K3S.Lang));
    stage("main settings");

    // 4. Event logging, then "program started".
    eventsLog().Start(K3S.LogEvents, K3S.LoggerIP, langCode(K3S.Lang));
    AddSystemEvent(events::evProgramStarted);
    stage("event log");

    // 5. The record storage instance, process-wide.
    storage_ = CreateVaultdev(static_cast<std::int64_t>(K3S.MinFreeSize) * 1048576, K3S.DiskLetters.c_str());
    SetDiskFullAction(storage_, K3S.DiskFullAct);
    SetEventCallBack(storage_, &TK3EventsLog::StorageEvent, nullptr);
    setVaultdevInstance(storage_);
    TArchivePanel::SetLang(K3S.Lang);
    stage("record storage");

    // 6. Clock label.
    FShowTime = K3S.ShowTime;
    clock_ = new QLabel(this);
    clock_->setObjectName("lblClock");
    clock_->setAlignment(Qt::AlignCenter);
    clock_->setVisible(FShowTime);

    // 7. Login.
    loginLabel_ = new QLabel(this);
    loginLabel_->setAlignment(Qt::AlignCenter);
    loginButton_ = new QPushButton(qs(shellText("s_Login")), this);
    loginButton_->setObjectName("loginButton");
    connect(loginButton_, &QPushButton::clicked, this, [this] { ChangeUser(); });
    FAuthorization = K3S.Authorization;
    loginLabel_->setVisible(FAuthorization);
    loginButton_->setVisible(FAuthorization);
    installRemoteRights();
    if (FAuthorization && !StartUpLogin()) {
        // Not confirmed: the program ends at once, touching no file.
        loginRefused_ = true;
        closed_ = true;
        closeUsers();
        stage("login refused");
        return;
    }
    if (FAuthorization) userLoggedIn(false);
    stage("login");

    // 8. Splash.
    LayoutMode = false;
    if (options_.showSplash) {
        splash_ = new TFormStartLogo(kSplashStages);
        splash_->show();
    }
    auto progress = [this](const char* text) {
        if (splash_) splash_->SetProcess(text);
        stage(text);
    };
    progress("Init Skins");
    LoadColorSet(qs(K3S.SkinName));
    menuImages_ = std::make_unique<TMenuImageList>();
    menuImages_->LoadSkin();

    // 9. Load bar, background, buttons.
    pb1 = new QProgressBar(this);
    pb1->setObjectName("pb1");
    pb1->setRange(0, 100);
    pb1->setValue(0);
    pb1->setTextVisible(false);
    for (int i = 0; i < 5; ++i) {
        auto* top = new TGraphicButton(this);
        top->Name = QString("control_%1").arg(i);
        top->setObjectName(top->Name);
        top->Tag = i;
        connect(top, &TGraphicButton::clicked, this, [this](TGraphicButton* b) { btn2Click(b); });
        ControlButtons[i] = top;
        auto* bottom = new TGraphicButton(this);
        bottom->Name = QString("control_bb_%1").arg(i);
        bottom->setObjectName(bottom->Name);
        bottom->Tag = i;
        connect(bottom, &TGraphicButton::clicked, this, [this](TGraphicButton* b) { bottomClick(b); });
        ControlButtonsBottom[i] = bottom;
    }
    createMiniMonitor();
    // The settings button's right-click menu: the station commands without the window.
    ControlButtons[4]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ControlButtons[4], &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (!IsAdministrator()) {
            MessageBox(shellText("s_NotAllowed"), "Korvan 3", MB_ICONWARNING);
            return;
        }
        settingsMenuPopup(ControlButtons[4]->mapToGlobal(p));
    });
    // The archive button's right-click menu: the player, and the backup of a time span.
    archiveMenu_ = new QMenu(this);
    archiveMenu_->addAction("Archive player", this, [this] { StartPlayerProgram(); });
    archiveMenu_->addAction("Archive backup", this, [this] { StartBackupProgram(); });
    ControlButtonsBottom[4]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ControlButtonsBottom[4], &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { archiveMenu_->popup(ControlButtonsBottom[4]->mapToGlobal(p)); });

    // 10. Monitor tree: the monitors with their multi-screens (the main one
    // is monitor 0's) and their layouts.
    progress("Init multi screen");
    progress("Init monitor tree");
    panels_ = new TCategoryPanelGroup(this);
    MonitorTreePanel = panels_->addPanel(LangText(QStringLiteral("Korvan3"), QStringLiteral("s2")));
    createMonitorTree();
    createMenus();

    // 11. Camera tree.
    progress("Init cam tree");
    CamTreePanel = panels_->addPanel(LangText(QStringLiteral("Korvan3"), QStringLiteral("s1")));
    camTree_ = std::make_unique<TCamTree>();
    camTree_->eventEnabled = [](int type) { return IsEventEnabled(type); };
    camTree_->addEvent = [](int type, const std::string& sender, const std::string& caption) { AddEvent(type, sender, caption); };
    camTree_->SetShowLockedCam(!FAuthorization || (users_ && users_->ShowLockedCams));
    camTreeView_ = new TCamTreeView(*camTree_);
    CamTreePanel->setContent(camTreeView_);

    // 12. Detectors: the name list, the icon strip and every camera's
    // detectors as the cameras are built.
    progress("Load Detectors");
    detection_ = attachDetection(*camTree_, nullptr);
    // Every multi-screen reaches the camera tree and shows detector icons.
    monitorTree_->camTree = camTree_.get();
    for (TK3MultiScreen* screen : monitorTree_->allMultiScreens()) wireMultiScreen(*screen);
    wireMultiScreen(*MiniMonitorForm->MiniMS);
    camTreeView_->onStartDrag = [this](TCamServer* server, TCam* cam) {
        // Names, not pointers, travel in the drag: a drop for a camera deleted
        // meanwhile finds nothing.
        auto* drag = new QDrag(camTreeView_);
        drag->setMimeData(makeCamTreeMimeData({cam != nullptr, qs(server->Name), cam ? qs(cam->Name) : QString()}));
        drag->exec(Qt::CopyAction);
    };
    camTreeView_->onCamPressed = [](TCam* cam) {
        // A displayed camera's cell becomes the selected cell of its multi-screen.
        if (!cam->Displayed) return;
        if (auto* cell = dynamic_cast<TOneScreen*>(cam->Screen.load()); cell && cell->multiScreen())
            cell->multiScreen()->SelectScreen(cell);
    };
    createContextMenus();

    // 13-14. Add-ons, the camera tree file.
    progress("Load Addons");
    LoadAddons();
    progress("Load Tree");
    registerZPlaySourceReader();
    registerZELKSources();
    registerHikBoards();
    registerVecBoards();
    registerNetBoardClients();
    // The add-device dialog creates network board sources through the driver.
    deviceAdders().AddNetClient = [](TCamTree& tree, const std::string& IPadr, const std::string& Slabel,
                                     const std::string& password, const std::string& UserName, std::uint32_t port,
                                     TBoardType boardType) -> TCamServer* {
        return AddNetClient(tree, Slabel, IPadr, static_cast<std::int32_t>(port), UserName, password, boardType);
    };
    registerDVRServers();
    // ... and DVR sources (DVRType 0 Dahua, 1 Hikvision).
    deviceAdders().AddDVR = [](TCamTree& tree, const std::string& Caption, const std::string& ServerIP, int DVRType,
                               std::uint32_t Port, const std::string& PassWord,
                               const std::string& UserName) -> TCamServer* {
        return AddDVR(tree, Caption, ServerIP, UserName, PassWord, Port, DVRType);
    };
    // Play without a cell: the first free cell of the main screen; add-ons'
    // play: the first free cell of any monitor, in monitor order.
    camTree_->freeMainCell = [this]() -> ICamCell* {
        for (TOneScreen* cell : ms->screens())
            if (!cell->Used()) return cell;
        return nullptr;
    };
    camTree_->freeCellAnyMonitor = [this]() -> ICamCell* {
        for (TK3MultiScreen* screen : MonitorScreens())
            for (TOneScreen* cell : screen->screens())
                if (!cell->Used()) return cell;
        return nullptr;
    };
    // Cameras that were shown when the tree was saved go back to their cells
    // of the monitor they were on.
    TZPlayCamServer::cellLocator = [this](int screenIndex, int windowIndex) -> ICamCell* {
        for (TK3MultiScreen* screen : MonitorScreens())
            if (screen->ScreenNum == screenIndex) return screen->screen(windowIndex);
        return nullptr;
    };
    TBoardServer::cellLocator = TZPlayCamServer::cellLocator;
    TNetBoardClient::cellLocator = TZPlayCamServer::cellLocator;
    TDVRServer::cellLocator = TZPlayCamServer::cellLocator;
    camTree_->Load();
    if (FAuthorization) applyUserCameras();
    if (camTree_->ServerList().empty() && !options_.demoRtsp.empty()) {
        // The smallest square grid that holds them all.
        std::size_t side = 1;
        while (side * side < options_.demoRtsp.size()) ++side;
        ms->SetCount(static_cast<std::int64_t>(side * side));
        for (std::size_t i = 0; i < options_.demoRtsp.size(); ++i) addDemoCamera(options_.demoRtsp[i], i);
    }

    // 15. Caption, error handler (installed by the program entry), folded panels.
    setWindowTitle(kCaption);
    WindowServer::Handlers handlers;
    handlers.bringToFront = [this] {
        // While the mini monitor stands in for this window, it comes forward instead.
        if (MiniMonitorForm && MiniMonitorForm->inUse()) return;
        WriteLog("Another start of the program: main window brought to front");
        if (isMinimized()) showNormal();
        show();
        raise();
        activateWindow();
    };
    windowServer_ = std::make_unique<WindowServer>(kCaption, std::move(handlers));
    panels_->collapseAll();
    stage("caption");

    // 16. Cameras follow the final layout.
    for (TOneScreen* cell : ms->screens())
        if (cell->Used() && cell->PlayedCam()) cell->PlayedCam()->NewPosition();
    stage("cameras placed");

    // 17. The window's texts registered and the language applied.
    registerLang();
    ReloadLang(K3S.Lang);
    stage("language");

    // 18. Finish.
    progress("Finish");
    if (splash_) {
        splash_->hide();
        splash_->deleteLater();
        splash_ = nullptr;
    }

    // 19. Threads of the camera tree, then the status thread.
    if (options_.startThreads) {
        camTree_->StartThreads();
        detection_->StartThreads();
        ts->Resume();
    }
    stage("threads started");
}

void TForm1::addDemoCamera(const std::string& url, std::size_t cell) {
    auto server = std::make_unique<TZPlayCamServer>("Demo camera", camTree_->UniqueServerName("Demo"), "127.0.0.1",
                                                    "", "", 554, std::uint8_t{1} /*TCP*/,
                                                    std::vector<std::string>{url}, std::uint16_t{80}, camTree_.get());
    TCamServer* added = camTree_->AppendServer(std::move(server));
    if (added && !added->CamList.empty() && cell < ms->screens().size()) added->CamList.front()->Play(ms->screens()[cell]);
    WriteLog("Demo IP device added for " + url);
}

void TForm1::showEvent(QShowEvent*) {
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TForm1::FormShow() {
    applyMaximized();
    LoadSkin(qs(K3S.SkinName));
}

void TForm1::applyMaximized() {
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!scr) return;
    // Without the right to minimise, the window keeps to the work area.
    const bool whole = FMaximized && HasRight(urMinimize);
    setGeometry(whole ? scr->geometry() : scr->availableGeometry());
}

void TForm1::LoadSkin(const QString& name) {
    LoadColorSet(name);   // a skin without colour set keeps the old colours
    K3S.SkinName = name.left(20).toStdString();
    menuImages_->LoadSkin();
    FormResize();
    const auto buttons = skinFolder() / "Buttons";
    for (auto* b : ControlButtons) b->LoadSkin(buttons);
    for (auto* b : ControlButtonsBottom) b->LoadSkin(buttons);
    if (FRecAll) {
        ControlButtonsBottom[3]->Name = "control_bb_5";
        ControlButtonsBottom[3]->LoadSkin(buttons);
    }
    ms->LoadSkin();
    if (camTreeView_) camTreeView_->LoadSkin();
    if (monitorTree_) monitorTree_->LoadSkin();
    if (MiniMonitorForm) MiniMonitorForm->LoadSkin();
    const QString text = skinColor(scText).name();
    const QString accent = skinColor(scSelectionFrame).name();
    clock_->setStyleSheet(QString("color: %1; font: bold 9pt;").arg(text));
    loginLabel_->setStyleSheet(QString("color: %1;").arg(text));
    pb1->setStyleSheet(QString("QProgressBar { background: rgba(0,0,0,90); border: 1px solid rgba(255,255,255,30);"
                               " border-radius: 3px; } QProgressBar::chunk { background: %1; border-radius: 2px; }")
                           .arg(accent));
    update();
}

void TForm1::resizeEvent(QResizeEvent*) { FormResize(); }

void TForm1::FormResize() {
    if (width() <= 0 || height() <= 0) return;
    buffer = QImage(size(), QImage::Format_RGB32);
    paintBackgroundGradient(buffer);
    ComponentPlace();
    for (auto* b : ControlButtons) if (b) { b->setParentBackground(&buffer); b->Draw(); }
    for (auto* b : ControlButtonsBottom) if (b) { b->setParentBackground(&buffer); b->Draw(); }
    update();
}

void TForm1::ComponentPlace() {
    const int w = width(), h = height();
    const int right = K3S.RightOffset > 0 ? K3S.RightOffset : 170;
    for (int i = 0; i < 5; ++i) {
        if (ControlButtons[i]) ControlButtons[i]->setGeometry(w - kButtonSize * i - 37, 0, kButtonSize, kButtonSize);
        if (ControlButtonsBottom[i])
            ControlButtonsBottom[i]->setGeometry(w - kButtonSize * i - 37, h - 37, kButtonSize, kButtonSize);
    }
    if (ms) ms->setGeometry(0, 0, w - right, h);
    const int left = w - right + 4, colWidth = right - 8;
    int y = kButtonSize + 4;
    pb1->setVisible(K3S.ShowCPUUsage);
    if (K3S.ShowCPUUsage) { pb1->setGeometry(left, y, colWidth, 17); y += 17 + 4; }
    if (FShowTime) { clock_->setGeometry(left, y, colWidth, 18); y += 18 + 4; }
    if (FAuthorization) {
        loginButton_->setGeometry(left, y, 60, 20);
        loginLabel_->setGeometry(left + 64, y, colWidth - 64, 20);
        y += 20 + 4;
    }
    if (panels_) panels_->setGeometry(left, y, colWidth, std::max(0, h - 37 - 4 - y));
    if (monitorTree_) monitorTree_->SetParentBack(&buffer);
}

void TForm1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!buffer.isNull()) p.drawImage(0, 0, buffer);
    // A hairline between the screen and the right-hand column.
    const int right = K3S.RightOffset > 0 ? K3S.RightOffset : 170;
    p.setPen(QColor(255, 255, 255, 22));
    p.drawLine(width() - right, 0, width() - right, height());
}

void TForm1::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::AltModifier) && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        ms->SetFullScreen(!ms->FullScreen());
        return;
    }
    QWidget::keyPressEvent(e);
}

void TForm1::btn2Click(TGraphicButton* b) {
    switch (b->Tag) {
    case 0:
        close();
        break;
    case 1:
        if (!HasRight(urMinimize)) {
            MessageBox(shellText("s_NotAllowed"), "Korvan 3", MB_ICONWARNING);
            return;
        }
        FMaximized = !FMaximized;
        applyMaximized();
        AddSystemEvent(events::evFullScreen, FMaximized ? "Full screen" : "Client");
        break;
    case 2:
        if (!HasRight(urMinimize)) {
            MessageBox(shellText("s_NotAllowed"), "Korvan 3", MB_ICONWARNING);
            return;
        }
        ShowMiniMonitor();
        break;
    case 3:
        showInfo();
        break;
    case 4:
        ShowSettings();
        break;
    default:
        break;
    }
}

void TForm1::showInfo() {
    const auto v = QString("v%1.%2.%3.%4 ")
                       .arg(PROJECT_VERSION_MAJOR).arg(PROJECT_VERSION_MINOR)
                       .arg(PROJECT_VERSION_PATCH).arg(PROJECT_VERSION_TWEAK);
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString text = v + "\n" + exe.lastModified().toString("dd.MM.yyyy hh:mm:ss");
    MessageBox(text.toStdString(), "Korvan 3", MB_ICONINFORMATION);
}

void TForm1::bottomClick(TGraphicButton* b) {
    switch (b->Tag) {
    case 0: {
        TOneScreen* cell = TK3MultiScreen::programSelectedScreen();
        TCam* cam = cell ? cell->PlayedCam() : nullptr;
        if (cam && detection_) markCamera(*cam, detection_->DiskLetters(), this);
        break;
    }
    case 1:
        // A snapshot of every camera of every source, off this thread: one
        // camera may keep a snapshot waiting for seconds.
        camTree_->ScreenShotAllAsync();
        break;
    case 2:
        gridMenu_->popup(QCursor::pos());
        break;
    case 3:
        SetRecAll(!FRecAll);
        break;
    case 4:
        StartPlayerProgram();
        break;
    default:
        break;
    }
}

void TForm1::SetRecAll(bool value) {
    FRecAll = value;
    if (camTree_) {
        if (value) camTree_->StartRecAll(TRecType::rtManual);
        else camTree_->StopRecAll(TRecType::rtManual);
    }
    auto* b = ControlButtonsBottom[3];
    b->Name = value ? "control_bb_5" : "control_bb_3";
    b->LoadSkin(skinFolder() / "Buttons");
}

void TForm1::StartPlayerProgram() {
    const std::optional<std::string> login =
        FAuthorization ? std::optional<std::string>(K3S.login) : std::nullopt;
    const std::uint16_t word = playerLaunchWord(login);
    if (FindWindow("Korvan Player")) {
        // The word alone cannot tell two logins apart ("ab" and "ba" share
        // one): the player is reused only for the very login it was started for.
        if (playerPid_ && word == playerWord_ && login == playerLogin_) {
            BringWindowToFront("Korvan Player");
            return;
        }
        if (playerPid_) terminateProcess(*playerPid_, 1);
    }
    PlayerLaunchInput in;
    in.maximized = FMaximized;
    in.lang = K3S.Lang;
    if (storage_) {
        const char* letters = GetDiskLetters(storage_);
        in.diskLetters = letters ? letters : "";
    }
    in.captureFolder = camTree_->CaptureFolder();
    in.skinName = K3S.SkinName;
    in.screenType = ms->ScreenType;
    in.cellCount = ms->Count();
    in.login = login;
    for (const auto& server : camTree_->ServerList()) {
        PlayerLaunchInput::Source src;
        const bool local = server->BoardType == TBoardType::btDS40xx || server->BoardType == TBoardType::btVEC;
        src.key = local ? "local" : server->Name;
        src.name = server->Name;
        src.label = server->SLabel();
        for (const auto& cam : server->CamList)
            src.cameras.push_back({cam->Name, cam->Caption, !cam->Locked() && cam->CType != TCamType::ctArchive});
        in.sources.push_back(std::move(src));
    }
    const std::vector<std::string> args = buildPlayerArguments(in);
    const auto path = program("VUzediz.exe");
    const auto pid = startProcess(path, args);
    if (!pid) {
        WriteLog("Archive player not started: " + path.string() + " " + playerArgumentsText(args));
        MessageBox(shellText("s_PlayerNotStarted"), "Korvan 3", MB_ICONERROR);
        return;
    }
    playerPid_ = *pid;
    playerWord_ = word;
    playerLogin_ = login;
    AddSystemEvent(events::evArchivePlayerStarted);
}

void TForm1::StartBackupProgram() {
    // Without parameters: normal mode. The station home goes with the environment.
    const auto program = programPath("arcsaver.exe");
    const auto pid = startProcess(program, {});
    if (!pid) {
        WriteLog("Backup program not started: " + program.string());
        MessageBox("Can not run " + program.string(), "Korvan 3", MB_ICONERROR);
        return;
    }
    backupPid_ = *pid;
}

void TForm1::SaveAllSettings() {
    SettingsSaveContext ctx;
    // The login options live in the user file; MS.o keeps a copy in step.
    K3S.Authorization = FAuthorization;
    if (users_) {
        K3S.showLockedCam = users_->ShowLockedCams;
        K3S.autoLogin = users_->AutoLogin;
        if (const TK3User* cur = users_->CurrentUser) {
            const std::string login = cur->Login;
            ctx.currentLogin = [login] { return login; };
        }
    }
    if (storage_) {
        ctx.diskLetters = [this] { const char* l = GetDiskLetters(storage_); return std::string(l ? l : ""); };
        ctx.diskFullAction = [this] { return GetDiskFullAction(storage_); };
    }
    if (!MainSettingsFile::Save(K3S, ctx)) WriteLog("Main settings could not be saved to " + MainSettingsFile::defaultPath().string());
    // The monitor tree writes the multi-screen files of its monitors beside
    // its own. The user file follows later.
    if (monitorTree_ && !monitorTree_->Save()) WriteLog("Monitor tree could not be saved");
    if (camTree_ && !camTree_->Save()) WriteLog("Camera tree could not be saved");
    saveUsers();
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (closed_ || FormClose(false)) e->accept();
    else e->ignore();
}

bool TForm1::FormClose(bool force) {
    if (closed_) return true;
    if (!force && !HasRight(urExit)) {
        MessageBox(shellText("s_NotAllowed"), "Korvan 3", MB_ICONWARNING);
        return false;
    }
    closed_ = true;
    auto step = [this](const char* name, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            WriteLog(std::string("Error while terminating ") + e.what());
        } catch (...) {
            WriteLog("Error while terminating");
        }
        shutdownTrace_.emplace_back(name);
    };
    step("status thread", [this] { ts->Terminate(); ts->WaitFor(); });
    step("settings saved", [this] { SaveAllSettings(); });
    step("camera tree", [this] {
        // The settings window refers to the sources and cameras.
        // A window still open (the station ends under it) saves its frame
        // first and then lets go of them; it goes once its loop has ended.
        if (settingsForm_) {
            if (settingsForm_->isVisible()) settingsForm_->reject();
            settingsForm_->Detach();
            settingsForm_->deleteLater();
            settingsForm_ = nullptr;
        }
        // No picture reaches an add-on from here on; then every detector is
        // switched off (add-ons deactivate) and the plan checker ends.
        if (addonHost_) addonHost_->StopDelivery();
        detection_.reset();
        if (addonHost_) addonHost_->DetachTree();
        // The view goes first: it refers to the tree.
        if (CamTreePanel) CamTreePanel->setContent(nullptr);
        delete camTreeView_;
        camTreeView_ = nullptr;
        camTree_.reset();
    });
    step("monitor tree", [this] {
        // The tour stops and the other monitors' windows close; monitor 0's
        // multi-screen stays with this window.
        if (MonitorTreePanel) MonitorTreePanel->setContent(nullptr);
        delete monitorTree_;
        monitorTree_ = nullptr;
    });
    step("mini monitor", [this] {
        delete MiniMonitorForm;
        MiniMonitorForm = nullptr;
    });
    step("login", [this] { closeUsers(); });
    step("addons", [this] { UnloadAddons(); });
    step("event log", [] { eventsLog().Exit(); });
    windowServer_.reset();
    return true;
}

} // namespace k3
