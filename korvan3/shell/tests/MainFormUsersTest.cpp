// Login and rights through the real main window: the start-up login (good,
// wrong, cancelled), the automatic login, the first administrator when no
// user file exists, a change of user that locks cameras and takes rights
// away, the users page reached from the settings button, the lock-down
// through a stand-in desktop, and a network client of a served simulated
// board with the right and the wrong password.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/IDesktopLock.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/UsersFile.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/boardcommon/testing/WireClient.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "LoginStation.h"
#include "MainWindowTest.h"
#include "TestHome.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// The same global environment as the other window tests: the Qt platform layer is installed before
// any window is built.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::slurp;
using test::waitFor;


// Answers each modal window as it appears, in order, with the next action.
class ModalScript : public QObject {
public:
    // A 10 ms timer polls for the active modal window and hands each new one the next step. A
    // window answered before is ignored when it becomes active again, so returning from a nested
    // window does not use up a step.
    explicit ModalScript(std::vector<std::function<void(QWidget*)>> steps) : steps_(std::move(steps)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || next_ >= steps_.size()) return;
            for (const auto& done : answered_)
                if (done == w) return;   // a window answered before, active again
            // answered_ holds QPointers. A window that has been deleted turns into null, so a
            // later window created at the same address is never mistaken for one already answered.
            answered_.emplace_back(w);
            // `seen` records each answered window's objectName, in order, for the tests to
            // compare.
            seen.push_back(w->objectName().toStdString());
            // Run outside this timer's handler: a step may open a modal
            // window of its own, which this timer must see.
            QTimer::singleShot(0, this, [step = steps_[next_++], w = QPointer<QWidget>(w)] {
                if (w) step(w);
            });
        });
        timer_.start();
    }
    std::vector<std::string> seen;

private:
    std::vector<std::function<void(QWidget*)>> steps_;
    std::size_t next_ = 0;
    std::vector<QPointer<QWidget>> answered_;
    QTimer timer_;
};

// The step fills the login field "edt1" and the password field "edt2", then presses "btn1";
// cancelLogin presses "btn2" instead.
std::function<void(QWidget*)> typeLogin(const QString& login, const QString& pass) {
    return [login, pass](QWidget* w) {
        w->findChild<QLineEdit*>("edt1")->setText(login);
        w->findChild<QLineEdit*>("edt2")->setText(pass);
        QTest::mouseClick(w->findChild<QPushButton*>("btn1"), Qt::LeftButton);
    };
}
std::function<void(QWidget*)> cancelLogin() {
    return [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("btn2"), Qt::LeftButton); };
}

// Each call is appended to the caller's vector through a raw pointer, so that vector must outlive
// every lock the form creates.
struct FakeLock : IDesktopLock {
    std::vector<std::string>* calls;
    bool on = false;
    explicit FakeLock(std::vector<std::string>* c) : calls(c) {}
    void Engage() override { calls->push_back("engage"); on = true; }
    void Release() override { calls->push_back("release"); on = false; }
    bool Engaged() const override { return on; }
};

class MainFormUsersTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        answer = platform::IDYES;
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        // The rights check of TBoardServer is static, process-wide state, so it is cleared here to
        // keep it from reaching later tests.
        TBoardServer::setRightsCheck(nullptr);
    }
    // A station with login on and two users: the administrator and "op",
    // who may see camera Cam1 of source "S" and nothing more.
    void writeStation(bool autoLogin = false, const std::string& autoUser = "admin", bool lock = false) {
        // The rights list lets "op" see camera Cam1 of source "S" and camera "01" of board
        // "DS4016HC".
        ASSERT_TRUE(test::writeLoginStation(home, {autoLogin, autoUser, false, lock},
                                            {{"S", "Cam1"}, {"DS4016HC", "01"}}));
    }
    // Splash and threads are always forced off. A window whose login was refused is neither sized
    // nor shown, because its construction ended early.
    TForm1& start(TForm1::Options options = {}) {
        options.showSplash = false;
        options.startThreads = false;
        form = std::make_unique<TForm1>(options);
        if (!form->loginRefused()) {
            form->resize(1280, 800);
            form->show();
            QApplication::processEvents();
        }
        return *form;
    }
    void clickTop(int i) {
        QTest::mouseClick(form->ControlButtons[static_cast<std::size_t>(i)], Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(MainFormUsersTest, StartUpLoginAcceptsRefusesAndEndsWithoutOk) {
    writeStation();
    {
        ModalScript script({typeLogin("op", "pw")});
        TForm1& f = start();
        // Exactly one modal window appeared: the login window, whose objectName is spelled
        // "FormAuthirization".
        EXPECT_EQ(script.seen, std::vector<std::string>{"FormAuthirization"});
        ASSERT_FALSE(f.loginRefused());
        EXPECT_EQ(f.loginLabel()->text(), "op");
        EXPECT_TRUE(f.loginButton()->isVisible());
        EXPECT_EQ(f.users()->CurrentUser->Login, "op");
        // Destroying the form writes MS.o; its content becomes the baseline that every refused
        // start below must leave unchanged.
        form.reset();
    }
    const std::string saved = slurp(home / "MS.o");
    struct Case {
        const char* what;
        std::function<void(QWidget*)> answer;
        std::vector<std::string> boxes;
    } cases[] = {
        {"wrong password", typeLogin("op", "PW"), {"Incorrect login or password!"}},
        {"letter case of the login", typeLogin("Op", "pw"), {"Incorrect login or password!"}},
        {"cancelled", cancelLogin(), {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        ModalScript script({c.answer});
        TForm1& f = start();
        EXPECT_TRUE(f.loginRefused());
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(f.camTree(), nullptr) << "the program ends before anything else is built";
        form.reset();
        EXPECT_EQ(slurp(home / "MS.o"), saved) << "nothing is written";
    }
}

TEST_F(MainFormUsersTest, AutomaticLoginShowsNoWindowUnlessItsUserIsGone) {
    writeStation(true, "op");
    {
        // The cancel step only comes into play if a login window appears. A non-empty `seen` would
        // show that the automatic login still asked.
        ModalScript script({cancelLogin()});
        TForm1& f = start();
        ASSERT_FALSE(f.loginRefused());
        EXPECT_TRUE(script.seen.empty());
        EXPECT_EQ(f.loginLabel()->text(), "op");
        form.reset();
    }
    // The automatic user no longer exists, so the login window is shown and the administrator logs
    // in by hand.
    writeStation(true, "deleted");
    ModalScript script({typeLogin("admin", "tarvo")});
    TForm1& f = start();
    EXPECT_EQ(script.seen, std::vector<std::string>{"FormAuthirization"});
    ASSERT_FALSE(f.loginRefused());
    EXPECT_EQ(f.loginLabel()->text(), "admin");
}

TEST_F(MainFormUsersTest, WithoutAUserFileTheFirstAdministratorMustLogIn) {
    writeStation();
    {   // damaged: kept aside, never read as users
        // A file that cannot be read as users: start-up must warn once, move it aside unchanged,
        // and have the first administrator log in.
        std::ofstream f(home / "users.sec", std::ios::binary | std::ios::trunc);
        f << "not a user file";
    }
    ModalScript script({typeLogin("admin", "tarvo")});
    TForm1& f = start();
    ASSERT_FALSE(f.loginRefused());
    EXPECT_EQ(script.seen, std::vector<std::string>{"FormAuthirization"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("damaged"), std::string::npos) << boxes[0];
    EXPECT_EQ(slurp(home / "users.sec.damaged"), "not a user file");
    EXPECT_NE(slurp(home / "Log.txt").find("the administrator \"admin\""), std::string::npos);
    f.SaveAllSettings();
    struct stat st {};
    ASSERT_EQ(::stat((home / "users.sec").c_str(), &st), 0);
    // The saved users file may be read and written by its owner only (mode 0600).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The log names the administrator but must never contain the password.
    EXPECT_EQ(slurp(home / "Log.txt").find("tarvo"), std::string::npos);
}

TEST_F(MainFormUsersTest, AnotherUserGetsOnlyItsCamerasAndRights) {
    writeStation(true, "admin");
    TForm1& f = start();
    // A reference is taken before the server is moved into the tree, so its cameras can still be
    // checked after the tree owns it.
    auto server = std::make_unique<testing::TTestCamServer>("S", 3);
    testing::TTestCamServer& s = *server;
    f.camTree()->AppendServer(std::move(server));
    // The camera panel is expanded so that the tree view lays out the rows counted below.
    f.panelGroup()->expand(f.CamTreePanel);

    // The user button: "op" logs in.
    {
        ModalScript script({typeLogin("op", "pw")});
        QTest::mouseClick(f.loginButton(), Qt::LeftButton);
        EXPECT_EQ(script.seen, std::vector<std::string>{"FormAuthirization"});
    }
    EXPECT_EQ(f.loginLabel()->text(), "op");
    EXPECT_FALSE(s.cam(0).Locked());
    // Only Cam1 is allowed for "op", so the other two cameras of "S" are locked.
    EXPECT_TRUE(s.cam(1).Locked());
    EXPECT_TRUE(s.cam(2).Locked());
    EXPECT_EQ(f.camTree()->VisibleRows().size(), 2u) << "locked cameras are hidden";

    // Record all and snapshot all leave the hidden cameras alone.
    QTest::mouseClick(f.ControlButtonsBottom[3], Qt::LeftButton);
    EXPECT_TRUE(s.cam(0).Rec);
    EXPECT_FALSE(s.cam(1).Rec || s.cam(2).Rec);
    QTest::mouseClick(f.ControlButtonsBottom[3], Qt::LeftButton);

    // No right to exit, to leave the maximised window, to open the settings.
    boxes.clear();
    // The refused close, together with the three top buttons, should produce exactly four "not
    // allowed" boxes.
    EXPECT_FALSE(f.close());
    clickTop(1);
    clickTop(2);
    clickTop(4);
    EXPECT_EQ(boxes, std::vector<std::string>(4, shellText("s_NotAllowed")));
    // A refused button must not leave its popup menu open.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(f.HasRight(urAddCam));

    // The camera's menu offers no adding or deleting (add board, add device,
    // delete: positions 0, 1 and 2).
    f.camTree()->SelectCam(&s.cam(0));
    QTest::mouseClick(f.camTreeView(), Qt::RightButton, {}, QPoint(60, 30));
    QMenu* menu = nullptr;
    // The camera menu opens as a popup, so the test waits for it by running the event loop.
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    ASSERT_EQ(menu, f.CamMenu);
    // Positions 0, 1 and 2 are adding a board, adding a device and deleting; all three are
    // disabled for a user without the right.
    for (int pos : {0, 1, 2}) EXPECT_FALSE(f.CamMenu->item(pos)->isEnabled()) << pos;
    EXPECT_TRUE(f.CamMenu->item(5)->isEnabled());   // showing its own camera stays allowed
    // Nor does it switch detectors.
    int detectors = 0;
    // The loop counts the "Detectors" entries, so that a missing entry or a second, enabled one is
    // caught as well as an enabled single one.
    for (QAction* a : menu->actions())
        if (a->text() == "Detectors") {
            ++detectors;
            EXPECT_FALSE(a->isEnabled());
        }
    EXPECT_EQ(detectors, 1);
    // The menu is closed so that it does not hold on to the mouse for the login click that
    // follows.
    menu->close();

    // Back to the administrator: everything again.
    {
        ModalScript script({typeLogin("admin", "tarvo")});
        QTest::mouseClick(f.loginButton(), Qt::LeftButton);
    }
    EXPECT_FALSE(s.cam(1).Locked());
    EXPECT_TRUE(f.HasRight(urExit));
}

TEST_F(MainFormUsersTest, UsersPageSwitchesLoginOnAndAddsAUser) {
    TForm1& f = start();   // login off
    EXPECT_FALSE(f.loginButton()->isVisible());
    int listed = 0;
    bool loginOnWhilePageOpen = false;
    // Three steps for three nested modal windows, in order: the users page, the login window
    // opened by "Enable", and the new-user dialog opened by "add".
    ModalScript script({
        [&](QWidget* page) {
            // "Enable": no users yet, so the first administrator logs in.
            page->findChild<QCheckBox*>("Enable")->click();
            // Read right after the click: the nested login window has already closed by the time
            // the click returns, so login is on while the page is still open.
            loginOnWhilePageOpen = f.FAuthorization;
            // "add": the new-user dialog (answered below).
            page->findChild<QPushButton*>("add")->click();
            // Two users are listed: the first administrator and the newly added "night".
            listed = page->findChild<QListWidget*>("users")->count();
            // Rejecting the page still saves the users, as the file check at the end shows.
            static_cast<QDialog*>(page)->reject();
        },
        typeLogin("admin", "tarvo"),
        [](QWidget* dlg) {
            dlg->findChild<QLineEdit*>("edtLogin")->setText("night");
            dlg->findChild<QLineEdit*>("edtPass")->setText("n1");
            dlg->findChild<QLineEdit*>("edtPass2")->setText("n1");
            dlg->findChild<QCheckBox*>("exit")->setChecked(true);
            QTest::mouseClick(dlg->findChild<QPushButton*>("ok"), Qt::LeftButton);
        },
    });
    // Queued before the menu is requested, so it runs from the event loop while the menu is open.
    // It finds the users-page entry by its translated text, closes the menu and triggers the
    // entry.
    QTimer::singleShot(0, [&] {
        QMenu* m = nullptr;
        waitFor([&] { return (m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000);
        for (QAction* a : m ? m->actions() : QList<QAction*>{})
            if (a->text() == QString::fromStdString(shellText("s_UsersPage"))) {
                m->close();
                a->trigger();
            }
    });
    // The signal is emitted directly, in place of a right click on the settings button.
    emit form->ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));   // the settings button's menu
    // The wait ends only once all three windows have been answered and none is still open.
    ASSERT_TRUE(waitFor([&] { return script.seen.size() == 3 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(script.seen, (std::vector<std::string>{"UsersDialog", "FormAuthirization", "FormAddNewUser"}));
    EXPECT_TRUE(loginOnWhilePageOpen);
    EXPECT_TRUE(f.FAuthorization);
    EXPECT_TRUE(f.loginButton()->isVisible());
    EXPECT_EQ(f.loginLabel()->text(), "admin");
    EXPECT_EQ(listed, 2);
    // Leaving the page saved the users.
    TUsersLoadResult r = loadUsersFile(home / "users.sec");
    ASSERT_EQ(r.status, TUsersLoad::Ok);
    ASSERT_EQ(r.content.users.size(), 2u);
    EXPECT_EQ(r.content.users[1].Login, "night");
    EXPECT_TRUE(r.content.users[1].exit);
}

TEST_F(MainFormUsersTest, LoginAndUserWindowsSpeakTheStationsLanguageAndFollowASwitch) {
    writeStation();
    // The start-up login already speaks the language of the run.
    QString loginButtons, loginLabels;
    ModalScript login({[&](QWidget* w) {
        loginButtons = w->findChild<QPushButton*>("btn1")->text() + "|" + w->findChild<QPushButton*>("btn2")->text();
        for (QLabel* l : w->findChildren<QLabel*>()) loginLabels += l->text() + "|";
        typeLogin("admin", "tarvo")(w);
    }});
    TForm1::Options o;
    o.lang = TLang::lUKR;
    TForm1& f = start(o);
    ASSERT_FALSE(f.loginRefused());
    // The start-up login window already carries the Ukrainian texts for the language chosen in the
    // options.
    EXPECT_EQ(loginButtons, "OK|Скасувати");
    EXPECT_TRUE(loginLabels.contains("ЛОГІН|") && loginLabels.contains("ПАРОЛЬ|")) << loginLabels.toStdString();

    // The users page and the new-user dialog in Ukrainian; switched to
    // English while both are open, both relabel.
    QString pageBefore, pageAfter, dialogBefore, dialogAfter;
    ModalScript script({
        [&](QWidget* page) {
            auto* add = page->findChild<QPushButton*>("add");
            pageBefore = add->text() + "|" + page->findChild<QCheckBox*>("exit")->text();
            add->click();
            pageAfter = add->text() + "|" + page->findChild<QCheckBox*>("exit")->text();
            static_cast<QDialog*>(page)->reject();
        },
        [&](QWidget* dlg) {
            auto* tabs = dlg->findChild<QTabWidget*>();
            dialogBefore = tabs->tabText(0) + "|" + dlg->findChild<QCheckBox*>("exit")->text();
            // The language is switched while the page and the dialog are both open, so both
            // existing windows must relabel themselves.
            f.ReloadLang(TLang::LENG);
            dialogAfter = tabs->tabText(0) + "|" + dlg->findChild<QCheckBox*>("exit")->text();
            static_cast<QDialog*>(dlg)->reject();
        },
    });
    // The users page runs modally, so everything the script captured is ready once this call
    // returns.
    f.ShowUsersPage();
    EXPECT_EQ(pageBefore, "Додати|Виходити з програми");
    EXPECT_EQ(dialogBefore, "Користувач|Виходити з програми");
    EXPECT_EQ(dialogAfter, "User|Exit the program");
    // Read after the nested dialog closed, so the page shows the English texts too.
    EXPECT_EQ(pageAfter, "Add|Exit the program");
}

TEST_F(MainFormUsersTest, LockDownIsEngagedAtStartAndReleasedAtExit) {
    writeStation(true, "admin", /*lock=*/true);
    std::vector<std::string> calls;
    TForm1::Options o;
    // The factory builds a new lock for each start, and every lock records into the same `calls`
    // vector.
    o.desktopLock = [&] { return std::make_unique<FakeLock>(&calls); };
    TForm1& f = start(o);
    EXPECT_EQ(calls, std::vector<std::string>{"engage"});
    // A forced close releases the lock-down.
    EXPECT_TRUE(f.FormClose(true));
    EXPECT_EQ(calls, (std::vector<std::string>{"engage", "release"}));
    form.reset();
    start(o);
    EXPECT_EQ(calls, (std::vector<std::string>{"engage", "release", "engage"}));
    // The window goes while `calls` lives: its end releases the lock-down too.
    form.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"engage", "release", "engage", "release"}));
}

TEST_F(MainFormUsersTest, ServedBoardAdmitsAClientOnlyWithTheRightPassword) {
    {
        fs::create_directories(home / "Settings");
        std::ofstream f(home / "Settings" / "CaptureBoards.ini");
        // One capture board with two channels; addBord reads it from the Settings directory of
        // this home.
        f << "[DS40xx]\nBoards=1\nChannels=2\nBoardType=4\nFrameRate=25\n";
    }
    writeStation(true, "admin");
    TForm1& f = start();
    // dynamic_cast yields null if addBord returned something other than a board server, and the
    // assertion then stops the test.
    auto* board = dynamic_cast<TBoardServer*>(f.camTree()->addBord("DS40xx", "Boards", TBoardType::btDS40xx));
    ASSERT_NE(board, nullptr);
    ASSERT_EQ(board->Name, "DS4016HC");
    static std::mt19937 rng(std::random_device{}());
    // A random port between 20000 and 45000 makes a clash with another run less likely.
    board->Port = std::uniform_int_distribution<int>(20000, 45000)(rng);
    board->SetServer(true);
    ASSERT_TRUE(board->Server());
    struct Case {
        int channel;
        const char* password;
        bool accepted;
    } cases[] = {
        {0, "op|pw", true},        // op may see camera 01 of this board
        {0, "op|wrong", false},
        {1, "op|pw", false},       // but not 02
        {1, "admin|tarvo", true},
        {0, "stranger|pw", false},
    };
    for (const auto& c : cases) {
        // A new client for every case, so that one case's login state cannot carry over to the
        // next.
        boardtest::WireClient client;
        ASSERT_TRUE(client.connect(board->Port));
        char name[8];
        // "%.2d" pads the channel number to two digits, so channel 0 becomes "01" and channel 1
        // becomes "02".
        std::snprintf(name, sizeof name, "%.2d", c.channel + 1);
        // The password field carries the login and the password joined by '|'.
        ASSERT_TRUE(client.login(c.channel, 0, name, c.password));
        const auto result = client.loginResult();
        ASSERT_TRUE(result) << c.password;
        // A case passes only when the reply is kLoginAccepted exactly for the cases marked as
        // accepted.
        EXPECT_EQ(*result == boards::wire::kLoginAccepted, c.accepted) << c.password << " " << name;
    }
    // Serving is stopped before the form and the board are destroyed.
    board->SetServer(false);
}

} // namespace
} // namespace k3
