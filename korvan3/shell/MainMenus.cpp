// The main window's own menus: the layout menu of the screen-grid button, the
// full-screen menu of the main multi-screen's empty cells and the station
// commands of the settings button (with the language switch). The context
// menus of cameras, sources and cells are in MainContextMenus.cpp.
#include "korvan3/shell/MainForm.h"

#include <QMenu>
#include <QTimer>

#include <utility>
#include <vector>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/devices/AddBoardForm.h"
#include "korvan3/devices/AddDevices.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/liveview/AddScreenForm.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/MultiScreenPreview.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/liveview/ScreenTypeMenu.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/hik/HikServer.h"
#include "korvan3/sources/vec/VecServer.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

void TForm1::createMenus() {
    gridMenu_ = makeScreenTypeMenu(this, [this](int value) { ApplyScreenType(value); });
    gridMenu_->setObjectName("gridMenu");
    // Empty cells of the main screen: the one command that needs no camera.
    screenPopup_ = new QMenu(this);
    screenPopup_->setObjectName("screenPopup");
    QAction* full = screenPopup_->addAction(QString::fromStdString(shellText("s_FullScreenMode")));
    connect(full, &QAction::triggered, this, [this] { ms->SetFullScreen(!ms->FullScreen()); });
    connect(screenPopup_, &QMenu::aboutToShow, this, [this, full] {
        full->setText(QString::fromStdString(shellText(ms->FullScreen() ? "s_NormalMode" : "s_FullScreenMode")));
    });
    ms->PopupMenu = screenPopup_;
}

void TForm1::ApplyScreenType(int value) {
    if (LayoutMode) {
        // The layout dialog takes the choice for its preview.
        if (layoutDialog_) layoutDialog_->preview()->SetCount(value);
        return;
    }
    ms->SetCount(value);
    for (TOneScreen* cell : ms->screens())
        if (cell->Used() && cell->PlayedCam()) cell->PlayedCam()->NewPosition();
    ms->Save();
}

void TForm1::RunAddIPCam() {
    if (!addIpCamForm_) addIpCamForm_ = new TFormAddIpCam(this);
    AddIPCam(*camTree_, *addIpCamForm_);
}

void TForm1::RunAddBoard() {
    if (!addBoardForm_)
        addBoardForm_ = new TFormAddBoard([] { return BoardsPresent(hikBoardKind()); },
                                          [] { return BoardsPresent(vecBoardKind()); }, this);
    AddBoard(*camTree_, *addBoardForm_);
}

void TForm1::settingsMenuPopup(QPoint globalPos) {
    if (!settingsMenu_) {
        settingsMenu_ = new QMenu(this);
        settingsMenu_->setObjectName("settingsMenu");
        QAction* exportItem = settingsMenu_->addAction(QString(), this, [this] { ExportSettings(); });
        QAction* importItem = settingsMenu_->addAction(QString(), this, [this] { ImportSettings(); });
        settingsMenu_->addSeparator();
        QAction* syncItem = settingsMenu_->addAction(QString(), this, [this] { SynchronizeClocks(); });
        settingsMenu_->addSeparator();
        QAction* usersItem = settingsMenu_->addAction(QString(), this, [this] { ShowUsersPage(); });
        settingsMenu_->addSeparator();
        // The language switch; each language is named in its own language.
        QMenu* language = settingsMenu_->addMenu(QString());
        language->setObjectName("languageMenu");
        std::vector<std::pair<TLang, QAction*>> languages;
        for (const auto& [lang, name] : {std::pair{TLang::lUKR, u"Українська"}, std::pair{TLang::LENG, u"English"},
                                         std::pair{TLang::lRUS, u"Русский"}}) {
            QAction* a = language->addAction(QString::fromUtf16(name), this, [this, lang] { ReloadLang(lang); });
            a->setCheckable(true);
            languages.emplace_back(lang, a);
        }
        // Texts in the language of the moment, every time the menu opens.
        connect(settingsMenu_, &QMenu::aboutToShow, this, [=, this] {
            exportItem->setText(QString::fromStdString(shellText("s_Export_settings")) + "...");
            importItem->setText(QString::fromStdString(shellText("s_Import_settings")) + "...");
            syncItem->setText(QString::fromStdString(shellText("s_sync_cam_time_now")));
            usersItem->setText(QString::fromStdString(shellText("s_UsersPage")));
            language->setTitle(QString::fromStdString(shellText("s_Language")));
            for (const auto& [lang, a] : languages) a->setChecked(lang == K3S.Lang);
        });
        // Whatever was changed is saved as the menu closes, as after the
        // settings window.
        connect(settingsMenu_, &QMenu::aboutToHide, this, [this] {
            QTimer::singleShot(0, this, [this] { if (!closed_) SaveAllSettings(); });
        });
    }
    settingsMenu_->popup(globalPos);
}

} // namespace k3
