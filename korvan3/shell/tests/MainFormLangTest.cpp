// Languages and context menus through the real main window: switching the
// language from the settings button's menu relabels the window, its hints,
// the four context menus and an open dialog; the shipped files hold every
// registered key and read as written; the menus adapt to the object they open
// for, and each command acts on it.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "common/LangFile.h"
#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/archive/MarkDialog.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/shell/MenuImageList.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/lang/LangServ.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "MainWindowTest.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::openMenu;
using test::waitFor;

void click(QMenu* menu, QAction* a) {
    ASSERT_TRUE(menu && a);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    // The menu closes before the next one opens.
    waitFor([] { return QApplication::activePopupWidget() == nullptr; }, 1000);
}

// Answers the next modal dialog (input box, mark dialog) with `fn`.
void answerNextDialog(std::function<void(QDialog*)> fn) {
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(20);
    QObject::connect(timer.get(), &QTimer::timeout, [timer, fn] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            fn(d);
        }
    });
    timer->start();
}

class MainFormLangTest : public test::MainWindowTest {
protected:
    void TearDown() override {
        TFormAddMark::setAnswer(nullptr);
        MainWindowTest::TearDown();
    }
    testing::TTestCamServer& addTestSource(const std::string& name, int cameras) {
        auto server = std::make_unique<testing::TTestCamServer>(name, cameras);
        auto* raw = server.get();
        form->camTree()->AppendServer(std::move(server));
        for (const auto& s : form->camTree()->ServerList()) s->Expanded = true;
        form->camTree()->Draw();
        return *raw;
    }
    // Right click at a row of the camera tree; the menu that opened.
    TK3PopupMenu* rightClickRow(int row) {
        QTest::mouseClick(form->camTreeView(), Qt::RightButton, {}, QPoint(80, row * TCamTreeView::kRowHeight + 10));
        return qobject_cast<TK3PopupMenu*>(openMenu());
    }
    TK3PopupMenu* rightClickCell(TOneScreen* cell) {
        QTest::mousePress(cell, Qt::RightButton, {}, cell->rect().center());
        QTest::mouseRelease(cell, Qt::RightButton, {}, cell->rect().center());
        return qobject_cast<TK3PopupMenu*>(openMenu());
    }
    // The operator's language switch: the settings button's menu (right
    // button), "Language", the language.
    void chooseLanguage(int index) {
        emit form->ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));
        QMenu* settings = openMenu();
        ASSERT_NE(settings, nullptr);
        auto* languages = settings->findChild<QMenu*>("languageMenu");
        ASSERT_NE(languages, nullptr);
        click(settings, languages->menuAction());
        ASSERT_TRUE(waitFor([&] { return languages->isVisible(); }));
        click(languages, languages->actions().at(index));
        waitFor([] { return QApplication::activePopupWidget() == nullptr; }, 1000);
    }

};

TEST_F(MainFormLangTest, SwitchingTheLanguageRelabelsTheWindowItsMenusAndAnOpenDialog) {
    TForm1& f = start();
    auto& a = addTestSource("A", 1);
    a.cam(0).Play(f.ms->screen(0));
    struct Case {
        int menuIndex;
        TLang lang;
        QString panel, exitHint, show, recordAll, addBoard, hide, markTitle, detectors;
    };
    const Case cases[] = {
        {0, TLang::lUKR, "Камери", "Вихід", "Сховати", "Почати запис", "Додати плату...", "Сховати", "ПОЗНАЧКА",
         "Детектори"},
        {2, TLang::lRUS, "Камеры", "Выход", "Скрыть", "Начать запись", "Добавить плату...", "Скрыть", "МЕТКА",
         "Детекторы"},
        {1, TLang::LENG, "Cameras", "Exit", "Hide", "Start recording", "Add board...", "Hide", "MARK", "Detectors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel.toStdString());
        chooseLanguage(c.menuIndex);
        EXPECT_EQ(f.K3S.Lang, c.lang);
        EXPECT_EQ(f.CamTreePanel->caption(), c.panel);
        EXPECT_EQ(f.ControlButtons[0]->toolTip(), c.exitHint);
        // The four menus: camera, source, tree, cell.
        TK3PopupMenu* cam = rightClickRow(1);
        ASSERT_EQ(cam, f.CamMenu);
        EXPECT_EQ(cam->item(5)->text(), c.show);
        QAction* detectors = test::itemOf(cam, c.detectors);   // an item the menu adds for its camera
        ASSERT_NE(detectors, nullptr);
        EXPECT_NE(detectors->menu(), nullptr);
        cam->close();
        TK3PopupMenu* source = rightClickRow(0);
        ASSERT_EQ(source, f.ServerMenu);
        EXPECT_EQ(source->item(5)->text(), c.recordAll);
        source->close();
        f.TreeMenu->Popup(QPoint(10, 10), {});
        EXPECT_EQ(f.TreeMenu->item(0)->text(), c.addBoard);
        f.TreeMenu->close();
        TK3PopupMenu* cell = rightClickCell(f.ms->screen(0));
        ASSERT_EQ(cell, f.CellMenu);
        EXPECT_EQ(cell->item(0)->text(), c.hide);
        cell->close();
    }
    // The stored language follows the switch.
    f.SaveAllSettings();
    TK3MainSettingsStruct saved;
    ASSERT_TRUE(MainSettingsFile::Load(saved));
    EXPECT_EQ(saved.Lang, TLang::LENG);

    // A dialog that is open when the language changes takes the new texts.
    QString titleBefore, titleAfter;
    answerNextDialog([&](QDialog* d) {
        titleBefore = d->windowTitle();
        f.ReloadLang(TLang::lUKR);
        titleAfter = d->windowTitle();
        d->reject();
    });
    TK3PopupMenu* cell = rightClickCell(f.ms->screen(0));
    click(cell, cell->item(5));   // add mark
    EXPECT_TRUE(waitFor([&] { return !titleAfter.isEmpty(); }));
    EXPECT_EQ(titleBefore, "MARK");
    EXPECT_EQ(titleAfter, "ПОЗНАЧКА");
}

TEST_F(MainFormLangTest, TheShippedFilesHoldEveryRegisteredKeyAndReadAsWritten) {
    TForm1& f = start();
    f.clockLabel()->setText("12:00:00");
    for (const char* code : {"UKR", "ENG", "RUS"}) {
        SCOPED_TRACE(code);
        const auto window = TLangFile::Open(platform::findLangFile(std::string("Korvan3.") + code));
        const auto global = TLangFile::Open(platform::findLangFile(std::string("GLOBAL.") + code));
        ASSERT_TRUE(window && global);
        for (TLangPage* page : LangPages())
            for (const QString& key : page->Names()) {
                const std::string p = page->Name().toStdString(), k = key.toStdString();
                const auto value = global->ValueExists(p, k) ? global->Value(p, k) : window->Value(p, k);
                EXPECT_TRUE(value && !value->empty()) << p << "." << k;
            }
    }
    // The files' keys are found without regard to letter case: two keys of a
    // page that differ only in case would share one text.
    for (TLangPage* page : LangPages()) {
        std::map<QString, QString> seen;
        for (const QString& key : page->Names()) {
            const auto [it, added] = seen.emplace(key.toLower(), key);
            EXPECT_TRUE(added || it->second == key) << page->Name().toStdString() << ": " << key.toStdString()
                                                    << " and " << it->second.toStdString();
        }
    }
    const auto menus = TLangFile::Open(platform::findLangFile("Menus.lng"));
    const auto calendar = TLangFile::Open(platform::findLangFile("Calendar.ini"));
    const auto events = TLangFile::Open(platform::findLangFile("Events.lng"));
    ASSERT_TRUE(menus && calendar && events);
    for (const std::string code : {"UKR", "ENG", "RUS"}) {
        for (int tag : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 26, 27})
            EXPECT_FALSE(menus->ReadText("K3Menus_" + code, "PM_" + std::to_string(tag), "").empty()) << code << tag;
        for (int i = 1; i <= 7; ++i)
            EXPECT_FALSE(calendar->ReadText("Calendar_" + code, "Days_" + std::to_string(i), "").empty()) << code << i;
        for (int i = 1; i <= 12; ++i)
            EXPECT_FALSE(calendar->ReadText("Calendar_" + code, "Month_" + std::to_string(i), "").empty()) << code << i;
        for (int i = 0; i <= 16; ++i)
            EXPECT_FALSE(events->ReadText("Event_" + code, "ET_" + std::to_string(i), "").empty()) << code << i;
    }

    // Read through the real reader, the values come out as written.
    f.ReloadLang(TLang::lUKR);
    EXPECT_EQ(shellText("s_ClearFilter"), "СКИНУТИ ФІЛЬТР");                    // a quoted text with a blank
    EXPECT_EQ(shellText("s_Minimize"), "Згорнути");
    EXPECT_EQ(f.loginButton()->text(), "Увійти");                                 // a caption and hint pair
    EXPECT_EQ(f.loginButton()->toolTip(), "Увійти як інший користувач");
    EXPECT_EQ(f.clockLabel()->text(), "12:00:00");                                // "Hint=" only: caption kept
    EXPECT_EQ(f.clockLabel()->toolTip(), "Час станції");
    EXPECT_EQ(f.s[13], "хв тому");
    EXPECT_EQ(f.ControlButtonsBottom[3]->toolTip(), "Запис усіх камер");
    EXPECT_EQ(TK3PopupMenu::Caption(20), "Поточна назва");
    f.ReloadLang(TLang::lRUS);
    EXPECT_EQ(shellText("s_ClearFilter"), "СБРОСИТЬ ФИЛЬТР");
    EXPECT_EQ(f.loginButton()->toolTip(), "Войти под другим пользователем");
    EXPECT_EQ(f.clockLabel()->text(), "12:00:00");

    // Without language files the English built into the program answers: no
    // caption is ever empty.
    platform::setResourceFolder(home / "no-resources");
    f.ReloadLang(TLang::lUKR);
    EXPECT_EQ(TK3PopupMenu::Caption(1), "Show");
    EXPECT_EQ(f.CamMenu->item(5)->text(), "Show");
    EXPECT_EQ(shellText("s_ClearFilter"), "СБРОСИТЬ ФИЛЬТР");   // a missing file leaves the texts as they were
    platform::setResourceFolder({});
    // An operator's own file in the home's "lang" folder wins, found without regard to case.
    fs::create_directories(home / "lang");
    std::ofstream(home / "lang" / "menus.lng") << "[K3Menus_ENG]\nPM_1=Watch\n";
    f.ReloadLang(TLang::LENG);
    EXPECT_EQ(TK3PopupMenu::Caption(1), "Watch");
    EXPECT_EQ(TK3PopupMenu::Caption(2), "Hide");   // a key the file lacks: the built-in English
    EXPECT_TRUE(f.CamMenu->item(3)->isSeparator());
    EXPECT_TRUE(f.CamMenu->item(3)->text().isEmpty());   // a line, whatever the file says
}

TEST_F(MainFormLangTest, MenusAdaptToTheirObjectAsTheTablesSay) {
    TForm1& f = start();
    f.ApplyScreenType(4);
    f.camTree()->SetShowLockedCam(true);
    auto& a = addTestSource("A", 2);
    auto& empty = addTestSource("E", 0);
    (void)empty;
    TMenuImageList pictures;
    pictures.LoadSkin();
    ASSERT_GE(pictures.count(), 20);
    auto picture = [](QAction* action) { return action->icon().pixmap(16).toImage(); };
    auto expected = [&](int index) { return pictures.icon(index).pixmap(16).toImage(); };

    // Rows: A, A's cameras 0 and 1, E.
    struct CamCase {
        const char* what;
        std::function<void()> set;
        QString show, record, proportional;
        int showPicture, recordPicture;
        bool commands, fastView, adding;
    };
    TCam& cam = a.cam(0);
    const CamCase camCases[] = {
        {"idle", [] {}, "Show", "Start recording", "Proportional picture", 5, 7, true, true, true},
        {"shown and recording", [&] { cam.Play(f.ms->screen(0)); cam.StartRec(TRecType::rtManual); cam.SetProportional(true); },
         "Hide", "Stop recording", "Full cell picture", 6, 8, true, true, true},
        // A locked camera is no longer shown.
        {"locked", [&] { cam.SetLocked(true); }, "Show", "Stop recording", "Full cell picture", 5, 8, false, false, true},
        {"rights off", [&] { cam.SetLocked(false); f.FAuthorization = true; }, "Show", "Stop recording",
         "Full cell picture", 5, 8, true, true, false},
        {"with fast view", [&] { f.FAuthorization = false; addArchiveCam(a, cam, 10); f.camTree()->Draw(); },
         "Show", "Stop recording", "Full cell picture", 5, 8, true, false, true},
    };
    for (const CamCase& c : camCases) {
        SCOPED_TRACE(c.what);
        c.set();
        TK3PopupMenu* m = rightClickRow(1);
        ASSERT_EQ(m, f.CamMenu);
        EXPECT_EQ(m->item(5)->text(), c.show);
        EXPECT_EQ(m->item(6)->text(), c.record);
        EXPECT_EQ(m->item(9)->text(), c.proportional);
        EXPECT_EQ(picture(m->item(5)), expected(c.showPicture));
        EXPECT_EQ(picture(m->item(6)), expected(c.recordPicture));
        for (int pos : {5, 6, 7, 10}) EXPECT_EQ(m->item(pos)->isEnabled(), c.commands) << pos;
        EXPECT_EQ(m->item(8)->isEnabled(), c.fastView);
        for (int pos : {0, 1, 2}) EXPECT_EQ(m->item(pos)->isEnabled(), c.adding) << pos;
        EXPECT_TRUE(m->item(3)->isSeparator());
        m->close();
    }
    f.camTree()->DelCam(cam.ArchiveCam);
    f.camTree()->Draw();

    // Source: record-all while one camera does not record, stop-all when all do.
    TK3PopupMenu* m = rightClickRow(0);
    ASSERT_EQ(m, f.ServerMenu);
    EXPECT_EQ(m->item(5)->text(), "Start recording");
    click(m, m->item(5));
    EXPECT_TRUE(a.cam(0).Rec && a.cam(1).Rec);
    EXPECT_EQ(a.cam(0).RecType.load(), TRecType::rtManual);
    m = rightClickRow(0);
    EXPECT_EQ(m->item(5)->text(), "Stop recording");
    click(m, m->item(5));
    EXPECT_FALSE(a.cam(0).Rec || a.cam(1).Rec);
    // A camera the user may not see is left alone.
    a.cam(1).SetLocked(true);
    f.camTree()->SetShowLockedCam(true);
    m = rightClickRow(0);
    click(m, m->item(5));
    EXPECT_TRUE(a.cam(0).Rec);
    EXPECT_FALSE(a.cam(1).Rec);
    a.cam(0).StopRec(TRecType::rtManual);
    a.cam(1).SetLocked(false);
    // A source without cameras: stop-all, and the command does nothing.
    m = rightClickRow(3);
    ASSERT_EQ(m, f.ServerMenu);
    EXPECT_EQ(m->item(5)->text(), "Stop recording");
    click(m, m->item(5));

    // Tree menu: both items follow the right to add cameras.
    for (bool rights : {true, false}) {
        f.FAuthorization = !rights;
        f.TreeMenu->Popup(QPoint(10, 10), {});
        EXPECT_EQ(f.TreeMenu->item(0)->isEnabled(), rights);
        EXPECT_EQ(f.TreeMenu->item(1)->isEnabled(), rights);
        f.TreeMenu->close();
    }
    f.FAuthorization = false;

    // Cell: archive or live, full screen or back.
    TOneScreen* cell = f.ms->screen(0);
    cam.Play(cell);
    m = rightClickCell(cell);
    ASSERT_EQ(m, f.CellMenu);
    EXPECT_EQ(m->item(3)->text(), "Fast view");
    EXPECT_EQ(picture(m->item(3)), expected(4));
    EXPECT_EQ(m->item(7)->text(), "Full screen");
    EXPECT_EQ(picture(m->item(7)), expected(12));
    EXPECT_TRUE(m->item(6)->isSeparator());
    click(m, m->item(3));
    ASSERT_EQ(cell->PlayedCam(), cam.ArchiveCam);
    m = rightClickCell(cell);
    EXPECT_EQ(m->item(3)->text(), "Live");
    EXPECT_EQ(picture(m->item(3)), expected(19));
    click(m, m->item(7));
    EXPECT_TRUE(f.ms->FullScreen());
    m = rightClickCell(cell);
    EXPECT_EQ(m->item(7)->text(), "Exit full screen");
    click(m, m->item(3));
    EXPECT_EQ(cell->PlayedCam(), &cam);
    f.ms->SetFullScreen(false);
}

TEST_F(MainFormLangTest, EachCommandActsOnItsCameraAndNeverOnADeletedOne) {
    TForm1& f = start();
    f.ApplyScreenType(4);
    auto& a = addTestSource("A", 2);
    TCam& cam = a.cam(0);
    cam.Caption = "Front";

    // Rename: the box's title and prompt, an empty field; OK takes the answer.
    QString title, prompt, field = "untouched";
    answerNextDialog([&](QDialog* d) {
        auto* box = qobject_cast<QInputDialog*>(d);
        title = box->windowTitle();
        prompt = box->labelText();
        field = box->textValue();
        box->setTextValue("Gate");
        box->accept();
    });
    TK3PopupMenu* m = rightClickRow(1);
    click(m, m->item(4));
    EXPECT_EQ(title, "Rename");
    EXPECT_EQ(prompt, "Current name :Front");
    EXPECT_EQ(field, "");
    EXPECT_EQ(cam.Caption, "Gate");
    // Cancelled: the caption stays.
    answerNextDialog([](QDialog* d) { d->reject(); });
    m = rightClickRow(1);
    click(m, m->item(4));
    EXPECT_EQ(cam.Caption, "Gate");
    // A source's label.
    answerNextDialog([](QDialog* d) {
        qobject_cast<QInputDialog*>(d)->setTextValue("Yard side");
        d->accept();
    });
    m = rightClickRow(0);
    click(m, m->item(4));
    EXPECT_EQ(a.SLabel(), "Yard side");

    // Show in the first free cell, record, proportional, then hide (the
    // snapshot of a live picture: MainFormCommandsTest's cell menu).
    f.ms->screen(0)->SetUsed(false);
    a.cam(1).Play(f.ms->screen(0));
    auto choose = [&](int pos) {
        TK3PopupMenu* menu = rightClickRow(1);
        ASSERT_EQ(menu, f.CamMenu);
        click(menu, menu->item(pos));
    };
    choose(5);
    EXPECT_EQ(cam.Screen.load(), f.ms->screen(1));
    choose(6);
    EXPECT_TRUE(cam.Rec);
    choose(6);
    EXPECT_FALSE(cam.Rec);
    choose(9);
    EXPECT_TRUE(cam.Proportional());
    choose(5);
    EXPECT_FALSE(cam.Displayed);

    // Add mark on a camera that does not record: recording first, then the dialog.
    bool asked = false, recordingWhenAsked = false;
    TFormAddMark::setAnswer([&] {
        asked = true;
        recordingWhenAsked = cam.Rec;
        return std::optional<std::string>("note");
    });
    choose(10);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(recordingWhenAsked);
    cam.StopRec(TRecType::rtManual);

    // Fast view: an archive pseudo-camera, selected; the item is then disabled.
    choose(8);
    ASSERT_NE(cam.ArchiveCam, nullptr);
    EXPECT_EQ(f.camTree()->selectedCam(), cam.ArchiveCam);
    f.camTree()->DelCam(cam.ArchiveCam);

    // A camera deleted while its menu is open is never touched.
    m = rightClickRow(2);
    ASSERT_EQ(std::get<TCam*>(m->LastObject), &a.cam(1));
    const std::size_t before = a.CamList.size();
    f.camTree()->DelCam(&a.cam(1));
    ASSERT_EQ(a.CamList.size(), before - 1);
    m->Click(6);   // record
    m->Click(4);   // rename: no box opens
    m->Click(2);   // delete
    EXPECT_EQ(a.CamList.size(), before - 1);
    m->close();

    // Delete the selection.
    choose(2);
    EXPECT_TRUE(a.CamList.empty());
}

TEST_F(MainFormLangTest, AddingADeviceAndABoardAndTheSimulatedBoardsTestItems) {
    fs::create_directories(home / "Settings");
    std::ofstream(home / "Settings" / "CaptureBoards.ini") << "[DS40xx]\nBoards=1\nChannels=1\n";
    TForm1& f = start();
    // Add device: the tree menu's second item opens the add-device dialog.
    answerNextDialog([](QDialog* d) {
        auto* kind = d->findChild<QComboBox*>("cb_Device");
        kind->setCurrentIndex(kind->findText("Custom RTSP Device"));
        d->findChild<QLineEdit*>("edt_Custom_Name")->setText("Gate");
        d->findChild<QLineEdit*>("edt_rtsp_uri")->setText("rtsp://127.0.0.1:9/gate");
        QTest::mouseClick(d->findChild<QPushButton*>("btn1"), Qt::LeftButton);
    });
    f.TreeMenu->Popup(QPoint(10, 10), {});
    click(f.TreeMenu, f.TreeMenu->item(1));
    ASSERT_EQ(f.camTree()->ServerList().size(), 1u);

    // The simulated board (its dialog is the devices tests').
    ASSERT_NE(f.camTree()->addBord("DS40xx", "Boards", TBoardType::btDS40xx), nullptr);
    ASSERT_EQ(f.camTree()->ServerList().size(), 2u);
    EXPECT_EQ(f.camTree()->ServerList()[1]->BoardType, TBoardType::btDS40xx);
    for (const auto& s : f.camTree()->ServerList()) s->Expanded = true;
    f.camTree()->Draw();

    // The "Test" submenu shows for the simulated board's camera only.
    TK3PopupMenu* m = rightClickRow(1);   // the IP device's camera
    ASSERT_EQ(m, f.CamMenu);
    EXPECT_EQ(f.CamMenu->findChild<QMenu*>("testMenu"), nullptr);
    m->close();
    m = rightClickRow(3);                 // the board's camera
    ASSERT_EQ(m, f.CamMenu);
    auto* test = f.CamMenu->findChild<QMenu*>("testMenu");
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->menuAction()->isVisible());
    EXPECT_EQ(test->actions().size(), 2);
    m->close();

    // The board source's menu offers serving its boards to other stations,
    // once however often it opens, in the station's language; the IP
    // device's source has no such item. The add-device dialog the window
    // keeps takes the language too, its choice and values as they were.
    auto* dialog = f.findChild<TFormAddIpCam*>();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        TLang lang;
        const char *serve, *title, *kindLabel, *kind;
    };
    const Case cases[] = {
        {TLang::LENG, "Serve to other stations...", "Add device", "Device", "Custom RTSP Device"},
        {TLang::lUKR, "Надавати іншим станціям...", "Додати пристрій", "Пристрій", "Довільний RTSP-пристрій"},
        {TLang::lRUS, "Предоставлять другим станциям...", "Добавить устройство", "Устройство",
         "Произвольное RTSP-устройство"},
    };
    for (const auto& [lang, serve, title, kindLabel, kind] : cases) {
        SCOPED_TRACE(serve);
        f.ReloadLang(lang);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(title));
        EXPECT_EQ(dialog->lbl4->text(), QString::fromUtf8(kindLabel));
        EXPECT_EQ(dialog->cb_Device->currentText(), QString::fromUtf8(kind));
        EXPECT_EQ(dialog->kind(), TFormAddIpCam::kCustomRtsp);
        EXPECT_EQ(dialog->edt_Custom_Name->text(), "Gate");
        for (int opening = 0; opening < 2; ++opening) {
            m = rightClickRow(2);
            ASSERT_EQ(m, f.ServerMenu);
            const auto items = m->actions();
            EXPECT_EQ(std::count_if(items.begin(), items.end(),
                                    [&](QAction* a) { return a->text() == QString::fromUtf8(serve); }),
                      1);
            m->close();
        }
        m = rightClickRow(0);
        ASSERT_EQ(m, f.ServerMenu);
        EXPECT_EQ(test::itemOf(m, QString::fromUtf8(serve)), nullptr);
        m->close();
    }
}

} // namespace
} // namespace k3
