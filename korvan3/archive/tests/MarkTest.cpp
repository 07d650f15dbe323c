// Marks: the Mark.dat of the day directory (section names, keys, the disk
// chosen), reading back for the archive views, notes that would break an
// INI file, marks on a day without records, and the mark dialog.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "common/IniFile.h"
#include "korvan3/archive/Mark.h"
#include "korvan3/archive/MarkDialog.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "vaultdev/include/Vaultdev.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

// Gives the one QApplication held by the environment registered below; the dialog tests call it
// before making any widget.
QApplication& app() { return k3::testing::QtApplicationEnvironment::app(); }
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment);

class MarkTest : public ::testing::Test {
protected:
    // Each test gets a fresh home named from the process id and a random number, with C, D and E
    // bound to folders inside it. The current storage instance covers only C and D.
    void SetUp() override {
        home = std::filesystem::temp_directory_path() /
               ("k3mark_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
        for (const char* d : {"C", "D", "E"}) std::filesystem::create_directories(home / d);
        platform::setProgramFolder(home);
        // Clearing first drops any binding left by an earlier test, such as the remapped C in
        // CreatesTheDirectoryOnTheFirstDiskWhereItCan.
        platform::volumes().clear();
        platform::volumes().bind('C', home / "C");
        platform::volumes().bind('D', home / "D");
        platform::volumes().bind('E', home / "E");
        instance = CreateVaultdev(0, "CD");
        setVaultdevInstance(instance);
    }
    void TearDown() override {
        // On failure, every path under home is listed so the log shows where the files landed.
        if (HasFailure())
            for (const auto& e : std::filesystem::recursive_directory_iterator(home)) std::cerr << e.path() << "\n";
        // Drops the answer function installed by the dialog tests, so later AddMark calls do not
        // reuse it.
        TFormAddMark::setAnswer(nullptr);
        setVaultdevInstance(0);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream f(p);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // This is the day folder the tests expect for server "Srv" on 2026-03-02: under _RecordVideo_
    // on the given disk, named with a UTF-8 bullet, the server and the YYMMDD date.
    std::filesystem::path dayDir(const char* disk) const {
        return home / disk / "_RecordVideo_" / "\xE2\x80\xA2Srv_260302";
    }

    std::filesystem::path home;
    std::uint32_t instance = 0;
    // when is the moment being marked; created, 1 s 7 ms later, is when the mark is made and names
    // its section.
    const TDateTime when = encodeDateTime({2026, 3, 2, 10, 15, 30, 0});
    const TDateTime created = encodeDateTime({2026, 3, 2, 10, 15, 31, 7});
};

TEST_F(MarkTest, SectionNameHasMillisecondsWithoutLeadingZeros) {
    // For example, 10:15:31.007 gives "101531" and then "7", with no leading zeros on the
    // milliseconds; 999 ms gives "235959999".
    EXPECT_EQ(TMarkList::SectionNameOf(created), "VUzediz_260302 1015317");
    EXPECT_EQ(TMarkList::SectionNameOf(encodeDateTime({2026, 12, 31, 23, 59, 59, 999})), "VUzediz_261231 235959999");
}

TEST_F(MarkTest, WritesAndReadsBackOnADayWithoutRecords) {
    // Neither disk has the day folder yet, so the mark is expected on the first disk, C, together
    // with the camera folder.
    ASSERT_TRUE(TMarkList::AddMark("CD", "door opened", "Srv", "Cam1", TMarkType::mtK3Manual, when, created));
    const auto file = dayDir("C") / "Mark.dat";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::is_directory(dayDir("C") / "Cam1"));
    TIniFile ini(file);
    const std::string s = "VUzediz_260302 1015317";
    EXPECT_EQ(ini.ReadString(s, "Text", ""), "door opened");
    EXPECT_EQ(ini.ReadString(s, "Cam", ""), "Cam1");
    EXPECT_EQ(ini.ReadString(s, "Server", ""), "Srv");
    // Date holds when, not created, as dd.mm.yyyy hh:mm:ss; mtK3Manual is stored as 1.
    EXPECT_EQ(ini.ReadString(s, "Date", ""), "02.03.2026 10:15:30");
    EXPECT_EQ(ini.ReadInteger(s, "MarkType", -1), 1);

    TMarkList list;
    list.Load("CD", "Srv", when);
    ASSERT_EQ(list.Items.size(), 1u);
    EXPECT_EQ(list.Items[0].SectionName, s);
    EXPECT_EQ(list.Items[0].Text, "door opened");
    EXPECT_EQ(list.Items[0].Cam, "Cam1");
    EXPECT_EQ(list.Items[0].Server, "Srv");
    EXPECT_DOUBLE_EQ(list.Items[0].Date, when);
    EXPECT_EQ(list.Items[0].MarkType, TMarkType::mtK3Manual);
    // Asking for another camera, or for the next day (TDateTime counts in days), finds nothing.
    EXPECT_TRUE(TMarkList::MarksOfDay("CD", "Srv", when, "Cam2").empty());
    EXPECT_TRUE(TMarkList::MarksOfDay("CD", "Srv", when + 1).empty());
}

TEST_F(MarkTest, GoesToTheDiskThatHoldsTheDaysRecords) {
    // Only D already holds the day's folder, so the mark goes there and nothing is created on C.
    std::filesystem::create_directories(dayDir("D") / "Cam1");
    ASSERT_TRUE(TMarkList::AddMark("CD", "x", "Srv", "Cam1", TMarkType::mtK3Manual, when, created));
    EXPECT_TRUE(std::filesystem::exists(dayDir("D") / "Mark.dat"));
    EXPECT_FALSE(std::filesystem::exists(dayDir("C")));
}

TEST_F(MarkTest, CreatesTheDirectoryOnTheFirstDiskWhereItCan) {
    // C now points below "missing", which is made a regular file, so no folders can be created on
    // C and AddMark has to use D.
    platform::volumes().bind('C', home / "C" / "missing" / "file");
    std::ofstream(home / "C" / "missing") << "a file where a folder should be";
    ASSERT_TRUE(TMarkList::AddMark("CD", "x", "Srv", "Cam1", TMarkType::mtK3Manual, when, created));
    EXPECT_TRUE(std::filesystem::exists(dayDir("D") / "Mark.dat"));
}

TEST_F(MarkTest, SameMillisecondSharesOneSection) {
    // The same created time means the same section; the second write replaces its Text, leaving
    // one mark.
    ASSERT_TRUE(TMarkList::AddMark("C", "first", "Srv", "Cam1", TMarkType::mtK3Manual, when, created));
    ASSERT_TRUE(TMarkList::AddMark("C", "second", "Srv", "Cam1", TMarkType::mtK3Manual, when, created));
    const auto marks = TMarkList::MarksOfDay("C", "Srv", when);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].Text, "second");
}

TEST_F(MarkTest, NothingIsWrittenWithoutDisksOrWithABadCameraName) {
    // An empty disk list, a camera name that climbs out of the folder, and an empty camera name
    // are each refused before any folder is made.
    EXPECT_FALSE(TMarkList::AddMark("", "x", "Srv", "Cam1", TMarkType::mtK3Manual, when, created));
    EXPECT_FALSE(TMarkList::AddMark("C", "x", "Srv", "../../../../escape", TMarkType::mtK3Manual, when, created));
    EXPECT_FALSE(TMarkList::AddMark("C", "x", "Srv", "", TMarkType::mtK3Manual, when, created));
    EXPECT_FALSE(std::filesystem::exists(home / "C" / "_RecordVideo_"));
}

TEST_F(MarkTest, NotesThatWouldBreakTheFileReadBackIntact) {
    const std::string texts[] = {
        "a = b",           "[VUzediz_x]\nText=evil",     "line1\nline2\r\nline3", " leading and trailing ",
        "\"quoted\"",      "back\\slash \\n not a break", "'single'",             "; not a comment",
        "",                "=",                            "\\",                   "tab\tinside",
    };
    TDateTime t = created;
    for (const auto& text : texts) {
        // One millisecond apart per note, so each note gets its own section and they read back in
        // order.
        t += 1.0 / kMsPerDay;
        ASSERT_TRUE(TMarkList::AddMark("C", text, "Srv", "Cam1", TMarkType::mtK3Manual, when, t)) << text;
    }
    const auto marks = TMarkList::MarksOfDay("C", "Srv", when);
    ASSERT_EQ(marks.size(), std::size(texts));
    for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].Text, texts[i]) << i;
    // The file keeps one line per key.
    const std::string body = slurp(dayDir("C") / "Mark.dat");
    std::size_t textLines = 0;
    // Counts "Text=" at the start of a line after the first; the line below adds the file's first
    // line, so each note must take exactly one line.
    for (std::size_t pos = 0; (pos = body.find("\nText=", pos)) != std::string::npos; ++pos) ++textLines;
    EXPECT_EQ(textLines + (body.rfind("Text=", 0) == 0 ? 1 : 0), std::size(texts));
}

TEST_F(MarkTest, ReadersTakeOnlyVUzedizSectionsAndDefaultTheType) {
    const auto file = dayDir("C") / "Mark.dat";
    std::filesystem::create_directories(file.parent_path());
    // Only sections whose name contains VUzediz are read: [Other] is skipped. The unreadable Date
    // becomes 0, a missing MarkType becomes mtNone, 2 maps to mtKPManual and 77 falls back to
    // mtNone.
    std::ofstream(file) << "[Other]\nText=no\n[VUzediz_260302 101500]\nText=yes\nDate=garbage\n"
                           "[xVUzediz]\nText=also\nMarkType=2\n[VUzediz_bad]\nMarkType=77\n";
    const auto marks = TMarkList::ReadFile(file);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].Text, "yes");
    EXPECT_EQ(marks[0].MarkType, TMarkType::mtNone);
    EXPECT_EQ(marks[0].Date, 0.0);
    EXPECT_EQ(marks[1].MarkType, TMarkType::mtKPManual);
    EXPECT_EQ(marks[2].MarkType, TMarkType::mtNone);
    // A file that does not exist gives an empty list.
    EXPECT_TRUE(TMarkList::ReadFile(home / "nope" / "Mark.dat").empty());
}

TEST_F(MarkTest, DialogConfirmsTheTypedText) {
    app();
    TFormAddMark dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "MARK");
    // btn1 accepts the dialog and copies mmo1's text, line break included, into MarkText.
    EXPECT_EQ(dlg.size(), QSize(568, 301));
    EXPECT_TRUE(dlg.MarkText.empty());
    dlg.mmo1->setPlainText("gate\nleft open");
    dlg.btn1->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.MarkText, "gate\nleft open");
}

TEST_F(MarkTest, DialogFormOfAddMarkWritesTheAnswer) {
    app();
    // The answer function stands in for the dialog in this form of AddMark. The test expects it to
    // return false, yet still write the mark.
    TFormAddMark::setAnswer([] { return std::optional<std::string>("from the dialog"); });
    EXPECT_FALSE(TMarkList::AddMark("C", "Srv", "Cam1", TMarkType::mtK3Manual, when));
    const auto marks = TMarkList::MarksOfDay("C", "Srv", when);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].Text, "from the dialog");
    // An empty optional means the dialog was cancelled, so no mark is written for Cam2.
    TFormAddMark::setAnswer([] { return std::optional<std::string>(); });   // cancelled
    TMarkList::AddMark("C", "Srv", "Cam2", TMarkType::mtK3Manual, when);
    EXPECT_TRUE(TMarkList::MarksOfDay("C", "Srv", when, "Cam2").empty());
}

} // namespace
} // namespace k3
