// The main window's language: its registered texts and the switch of the
// whole user interface to another language.
#include "korvan3/shell/MainForm.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/BackupCommand.h"
#include "korvan3/archive/MarkDialog.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/devices/AddBoardForm.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/lang/LangBuiltIn.h"
#include "korvan3/shell/lang/LangServ.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "common/LangFile.h"
#include "platform/ProgramFolder.h"

namespace k3 {

void TForm1::registerLang() {
    // The window's captions s1 ... s14 and its controls by component name.
    std::vector<TLangEntry> entries;
    for (std::size_t i = 0; i < s.size(); ++i) {
        entries.emplace_back("s" + QString::number(i + 1));
        entries.emplace_back(&s[i]);
    }
    // The user button keeps the name the window knows it by; its texts are
    // the language files' "btn12".
    entries.emplace_back("btn12");
    entries.emplace_back(loginButton_);
    for (QObject* control : std::initializer_list<QObject*>{pb1, clock_}) entries.emplace_back(control);
    TLangPage& page = RegisterLangPage(QStringLiteral("Korvan3"), entries, this);
    // No built-in texts of their own: the shipped English ones until a
    // language file is read.
    for (auto which : {TBuiltInLangFile::Korvan3, TBuiltInLangFile::Global})
        page.Load(BuiltInLangFile(which), page.Name());
    // The mark dialog takes its texts from the global labels.
    TFormAddMark::setLangText([](const std::string& key, const std::string&) { return shellText(key); });
}

std::string TForm1::languageCode(TLang lang) {
    // A value out of the three gives no code, and so no file.
    const bool known = lang == TLang::lUKR || lang == TLang::LENG || lang == TLang::lRUS;
    return known ? langCode(lang) : std::string();
}

void TForm1::ReloadLang(TLang lang) {
    // 1. The language is the station's from now on.
    K3S.Lang = lang;

    // 2. The window's file, then the global one.
    LoadProgramLanguage(languageCode(lang));

    // 3. The four context menus: screen, source, camera, tree.
    for (TK3PopupMenu* menu : {CellMenu, ServerMenu, CamMenu, TreeMenu})
        if (menu) menu->ReloadLang(lang);

    // 4. The window's own captions.
    if (CamTreePanel) CamTreePanel->setCaption(s[0]);
    if (MonitorTreePanel) MonitorTreePanel->setCaption(s[1]);
    if (screenPopup_ && !screenPopup_->actions().isEmpty())
        screenPopup_->actions().front()->setText(
            QString::fromStdString(shellText(ms && ms->FullScreen() ? "s_NormalMode" : "s_FullScreenMode")));

    // 5. Add-ons and the archive views follow the language.
    SetAddonsLang(lang);
    TArchivePanel::SetLang(lang);

    // 6. The hints of the two button rows.
    static const char* const kTopHints[] = {"s_Exit", "s_Maximize", "s_mms", "s_Info", "s_settings"};
    static const char* const kBottomHints[] = {"s_AddMark", "s_Capture_picture", "s_MS_type", "s_rec_all",
                                               "s_play_archive"};
    for (int i = 0; i < 5; ++i) {
        if (ControlButtons[i]) ControlButtons[i]->setToolTip(QString::fromStdString(shellText(kTopHints[i])));
        if (ControlButtonsBottom[i])
            ControlButtonsBottom[i]->setToolTip(QString::fromStdString(shellText(kBottomHints[i])));
    }

    // 7. The add-device and board dialogs, which the window keeps once made.
    if (addIpCamForm_) addIpCamForm_->ReloadLang();
    if (addBoardForm_) addBoardForm_->ReloadLang();

    // 8. The event-log service shows its texts in the same language.
    eventsLog().PostLanguage(static_cast<int>(lang));

    // Windows that are open now (dialogs, the settings pages) take their
    // texts again, the way Qt tells widgets of a new language.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this) continue;
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(w, &change);
    }
}

} // namespace k3
