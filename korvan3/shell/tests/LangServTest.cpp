// The language registry without the main window: comma text, the items of a
// page on Qt's widgets, loading files in order, and the registration errors.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>
#include <memory>

#include "common/IniFile.h"
#include "common/LangFile.h"
#include "korvan3/shell/lang/CommaText.h"
#include "korvan3/shell/lang/LangServ.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// Registered at static initialisation, so the Qt application exists before any test below builds a
// widget or an action.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment());

// The splitting rules themselves: common/tests/CommaTextTest.cpp.
TEST(CommaText, LanguageValuesSplitAndJoinOnQtStrings) {
    // A quoted value keeps its spaces as one item.
    EXPECT_EQ(SplitCommaText("Час,\"Дата і час\""), (QStringList{"Час", "Дата і час"}));
    // Unquoted, a space splits the value just as a comma does.
    EXPECT_EQ(SplitCommaText("LOG IN"), (QStringList{"LOG", "IN"}));
    // Items with a space, empty items and items with a quote get quoted, and an inner quote is
    // doubled: b"c becomes "b""c".
    EXPECT_EQ(JoinCommaText({"LOG IN", "a", "", "b\"c"}), "\"LOG IN\",a,\"\",\"b\"\"c\"");
    // Round trips must tell one empty item {""} (joined as "") apart from the empty list {}.
    const QStringList lists[] = {{"Увійти"}, {"Caption=Увійти", "Hint=Увійти як інший"}, {""}, {}};
    for (const QStringList& l : lists) EXPECT_EQ(SplitCommaText(JoinCommaText(l)), l) << JoinCommaText(l).toStdString();
}

class LangServTest : public ::testing::Test {
protected:
    // Runs before each test; the registration itself happens only once per process, so the
    // built-in texts stay registered across tests.
    void SetUp() override { EnsureProgramTexts(); }
    // Binary mode writes the text byte for byte, with no newline translation.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path f = dir.path() / name;
        std::ofstream(f, std::ios::binary) << text;
        return f;
    }
    // A fixture member, so each test gets its own folder.
    k3::testing::TempDir dir{"k3lang"};
};

TEST_F(LangServTest, StringItemsTakeTheFirstEntryAndTheLastFileWins) {
    QString title = "built-in", word = "kept", empty = "x";
    auto owner = std::make_unique<QObject>();
    // Keys alternate with the variables they fill; the owner ties these variables to that
    // QObject's lifetime.
    RegisterLangPage("LangTestStrings", {"s_title", &title, "s_word", &word, "s_empty", &empty}, owner.get());
    // One file covers a quoted value, an unquoted two-word value and an entry with nothing after
    // "=".
    ASSERT_TRUE(LoadLanguageFile(write("first.lng", "[LangTestStrings]\ns_title=\"First title\"\ns_word=two words\n"
                                                    "s_empty=\n")));
    EXPECT_EQ(title, "First title");
    EXPECT_EQ(word, "two");          // unquoted: its first word only
    EXPECT_EQ(empty, "");            // no entry: empty text
    // The second file has only the title: the word keeps its text.
    ASSERT_TRUE(LoadLanguageFile(write("second.lng", "[langteststrings]\nS_TITLE=Second\n")));
    EXPECT_EQ(title, "Second");
    EXPECT_EQ(word, "two");
    // A missing file changes nothing.
    EXPECT_FALSE(LoadLanguageFile(dir.path() / "missing.lng"));
    EXPECT_EQ(title, "Second");
    // The owner gone, its variables are never written again.
    owner.reset();
    // The file loads, but the destroyed owner's items are gone from the page, so title keeps
    // "Second" and the page lists no names.
    ASSERT_TRUE(LoadLanguageFile(write("third.lng", "[LangTestStrings]\ns_title=Third\n")));
    EXPECT_EQ(title, "Second");
    EXPECT_TRUE(FindLangPage("LangTestStrings")->Names().isEmpty());
}

TEST_F(LangServTest, PageNamesMatchWithoutCaseAndARepeatedNameAddsToOnePage) {
    QString a, b;
    TLangPage& first = RegisterLangPage("CaseTestPage", {"s_a", &a});
    // The same page comes back for a name differing only in case, with the new item appended after
    // the first one.
    TLangPage& second = RegisterLangPage("CASETESTPAGE", {"s_b", &b});
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(FindLangPage("casetestpage"), &first);
    EXPECT_EQ(first.Names(), (QStringList{"s_a", "s_b"}));
    // An item without a key is named by the variable's text or the control's name.
    QString unnamed = "s_own_name";
    QPushButton button;
    button.setObjectName("btnNamed");
    // Entries with no key before them take their name from the object itself.
    RegisterLangPage("CaseTestPage", {&unnamed, &button});
    EXPECT_EQ(first.Names(), (QStringList{"s_a", "s_b", "s_own_name", "btnNamed"}));
}

TEST_F(LangServTest, ControlsTakeCaptionAndHintOfTheirKindAndAHintAloneKeepsTheCaption) {
    QWidget form;
    form.setWindowTitle("form");
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel("label", &form);
    auto* button = new QPushButton("button", &form);
    auto* tool = new QToolButton(&form);
    auto* check = new QCheckBox("check", &form);
    auto* box = new QGroupBox("box", &form);
    auto* radios = new QGroupBox("radios", &form);
    new QRadioButton("one", radios);
    auto* tabs = new QTabWidget(&form);
    // The page has no parent until addTab; registered as "page", its caption and hint go to the
    // tab's text and tooltip.
    auto* page = new QWidget;
    tabs->addTab(page, "page");
    auto* plain = new QWidget(&form);
    QAction action("action");
    for (QWidget* w : std::initializer_list<QWidget*>{label, button, tool, check, box, radios, tabs, plain}) layout->addWidget(w);
    RegisterLangPage("ControlTestPage", {"form", &form, "label", label, "button", button, "tool", tool, "check", check,
                                         "box", box, "radios", radios, "page", page, "plain", plain, "action", &action});
    // Values mix quoted items, a single unquoted item ("Caption=Tool") and two unquoted
    // comma-separated items ("Caption=Box,Hint=boxhint").
    const fs::path file = write("controls.lng", "[ControlTestPage]\n"
                                                "form=\"Caption=Form title\"\n"
                                                "label=\"Hint=only a hint\"\n"
                                                "button=\"Caption=Push me\",\"Hint=a button\"\n"
                                                "tool=Caption=Tool\n"
                                                "check=\"Caption=Check it\"\n"
                                                "box=Caption=Box,Hint=boxhint\n"
                                                "radios=Caption=Radios\n"
                                                "page=\"Caption=First page\",\"Hint=tab hint\"\n"
                                                "plain=\"Caption=ignored\",\"Hint=plain hint\"\n"
                                                "action=\"Caption=Do it\",\"Hint=does it\"\n");
    ASSERT_TRUE(LoadLanguageFile(file));
    EXPECT_EQ(form.windowTitle(), "Form title");
    EXPECT_EQ(label->text(), "label");                 // no caption entry: kept
    EXPECT_EQ(label->toolTip(), "only a hint");
    EXPECT_EQ(button->text(), "Push me");
    EXPECT_EQ(button->toolTip(), "a button");
    EXPECT_EQ(tool->text(), "Tool");
    EXPECT_EQ(check->text(), "Check it");
    EXPECT_EQ(box->title(), "Box");
    EXPECT_EQ(box->toolTip(), "boxhint");
    EXPECT_EQ(radios->title(), "Radios");
    EXPECT_EQ(tabs->tabText(0), "First page");
    EXPECT_EQ(tabs->tabToolTip(0), "tab hint");
    // A plain widget has no caption of its own, so only its hint is checked.
    EXPECT_EQ(plain->toolTip(), "plain hint");
    EXPECT_EQ(action.text(), "Do it");
    EXPECT_EQ(action.toolTip(), "does it");

    // Save writes what Load reads back.
    TIniFile out(dir.path() / "saved.lng");
    ASSERT_TRUE(FindLangPage("ControlTestPage")->Save(out, "ControlTestPage"));
    const auto saved = TLangFile::Open(dir.path() / "saved.lng");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Value("ControlTestPage", "button"), "\"Caption=Push me\",\"Hint=a button\"");
    // Save writes both items even when only one came from a file; "label" has no space and goes
    // unquoted, the hint has spaces and is quoted.
    EXPECT_EQ(saved->Value("ControlTestPage", "label"), "Caption=label,\"Hint=only a hint\"");
    // Changing the text and loading the saved file proves the saved value reads back as the same
    // caption.
    button->setText("changed");
    ASSERT_TRUE(LoadLanguageFile(dir.path() / "saved.lng"));
    EXPECT_EQ(button->text(), "Push me");
}

TEST_F(LangServTest, AnEntryThatIsNoTextTargetIsRefusedWithItsNumber) {
    QString ok;
    QTimer timer;
    struct Case {
        std::vector<TLangEntry> entries;
        std::string message;
    };
    // Numbers count keys and objects together from zero: in the first case "s_ok"=0, &ok=1,
    // "s_timer"=2, &timer=3, hence "#3"; a null pointer after its key is "#1"; an entry that is
    // neither is "#0".
    const Case cases[] = {
        {{"s_ok", &ok, "s_timer", &timer}, "TLangPage.AddObjects: Unsupported object #3(QTimer)"},
        {{"s_null", static_cast<QString*>(nullptr)}, "TLangPage.AddObjects: Object #1. What this it???"},
        {{"s_null", static_cast<QObject*>(nullptr)}, "TLangPage.AddObjects: Object #1. What this it???"},
        {{TLangEntry::Other()}, "TLangPage.AddObjects: Object #0. What this it???"},
    };
    // Every case must throw std::invalid_argument with exactly its message; a case that registers
    // without throwing is reported as a failure.
    for (const Case& c : cases) {
        try {
            RegisterLangPage("ErrorTestPage", c.entries);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Entries before the bad one stay registered.
    EXPECT_EQ(FindLangPage("ErrorTestPage")->Names(), QStringList{"s_ok"});
}

TEST_F(LangServTest, ProgramTextsStartAsTheirBuiltInEnglish) {
    // The global labels' own built-in texts, as the program has always shown them...
    EXPECT_EQ(GlobalText("s_Minimize"), "Minimaize");
    EXPECT_EQ(GlobalText("s_ClearFilter"), "CLEAR FILTER");
    EXPECT_EQ(LangText("MainSett", "s_stopRec"), "stop Rec");
    // ...and the shipped English file's where there is none of its own.
    EXPECT_EQ(GlobalText("s_NotAllowed"), "Not allowed for this user");
    EXPECT_EQ(LangText("ScreenLayout", "s_monitor"), "Monitor");
    // A key registered nowhere comes back as the key itself.
    EXPECT_EQ(GlobalText("no_such_key"), "no_such_key");
    // Letter case is ignored; a code outside UKR, ENG and RUS gives nullopt.
    EXPECT_EQ(parseLangCode("ukr"), TLang::lUKR);
    EXPECT_EQ(parseLangCode("RUS"), TLang::lRUS);
    EXPECT_EQ(parseLangCode("DEU"), std::nullopt);
}

} // namespace
} // namespace k3
