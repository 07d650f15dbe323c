/*
 * Tests TIniFile, which reads and writes the file on every call without caching. It creates
 * missing folders and writes the file with mode 0600. Section and key names match
 * case-insensitively. Values are trimmed unless they are quoted. Integers may be decimal, $hex or
 * 0x hex, and anything else gives the default. Writes keep comments, blank lines, line order and
 * CR LF endings. Writes refuse an empty section or a key containing '='. WriteStrings writes
 * several keys of one section all together or not at all.
 */
#include "common/IniFile.h"

#include "TestDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Binary mode keeps CR LF byte for byte, so the exact-text comparisons work.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const std::filesystem::path& p, const std::string& s) {
    std::ofstream f(p, std::ios::binary);
    f << s;
}

TEST(IniFile, RoundTripCreatesFileAndFolderPrivate) {
    k3test::TempDir dir;
    auto file = dir.path() / "Settings" / "Sub" / "a.ini";
    k3::TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Main", "Name", "def"), "def");
    EXPECT_FALSE(ini.SectionExists("Main"));
    ASSERT_TRUE(ini.WriteString("Main", "Name", "  Камера 1 "));
    ASSERT_TRUE(ini.WriteInteger("Main", "Port", -8874));
    ASSERT_TRUE(ini.WriteBool("Other", "On", true));
    EXPECT_EQ(ini.ReadString("Main", "Name", ""), "Камера 1");   // values are trimmed
    EXPECT_EQ(ini.ReadInteger("Main", "Port", 0), -8874);
    EXPECT_TRUE(ini.ReadBool("Other", "On", false));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
    // "main" finds section "Main"; the keys come back in file order.
    EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Name", "Port"}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Overwrite in place, no duplicate key.
    ASSERT_TRUE(ini.WriteInteger("MAIN", "port", 1));
    EXPECT_EQ(ini.ReadInteger("Main", "Port", 0), 1);
    EXPECT_EQ(ini.ReadSection("Main").size(), 2u);
    // No temporary files are left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(file.parent_path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, CaseInsensitiveLookupsAndParsing) {
    k3test::TempDir dir;
    auto file = dir.path() / "b.ini";
    // Uses CR LF endings, blanks around the '=' and the value, and a section name with blanks
    // inside the brackets.
    spit(file, "[Volumes]\r\nD = /srv/archive \r\nn=12\r\nhex=$1F\r\nhex2=0x10\r\nbad=12a\r\n"
               "eq=a=b\r\nq=\"  spaced \"\r\n[ Spaced Section ]\r\nK=v\r\n");
    k3::TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("volumes", "d", ""), "/srv/archive");
    EXPECT_EQ(ini.ReadString("VOLUMES", "D", ""), "/srv/archive");
    EXPECT_EQ(ini.ReadInteger("Volumes", "N", 0), 12);
    // $1F is 31 and 0x10 is 16; "12a" is not a whole number, so its read falls back to the default
    // -5.
    EXPECT_EQ(ini.ReadInteger("Volumes", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Volumes", "hex2", 0), 16);
    EXPECT_EQ(ini.ReadInteger("Volumes", "bad", -5), -5);
    EXPECT_EQ(ini.ReadInteger("Volumes", "missing", 7), 7);
    EXPECT_EQ(ini.ReadString("Volumes", "eq", ""), "a=b");   // split at the first '='
    // The quotes are removed, and the blanks inside them are kept.
    EXPECT_EQ(ini.ReadString("Volumes", "q", ""), "  spaced ");
    EXPECT_EQ(ini.ReadString("spaced section", "k", ""), "v");
    EXPECT_TRUE(ini.ValueExists("volumes", "HEX"));
    EXPECT_FALSE(ini.ValueExists("Other", "HEX"));
    // Reads see changes made behind the object's back (no cache).
    spit(file, "[volumes]\nd=/mnt\n");
    EXPECT_EQ(ini.ReadString("Volumes", "D", ""), "/mnt");
}

TEST(IniFile, WritesKeepCommentsAndOtherLines) {
    k3test::TempDir dir;
    auto file = dir.path() / "c.ini";
    const std::string before =
        "; station settings\r\n"
        "[A]\r\n"
        "x=1\r\n"
        "# keep me\r\n"
        "y=2\r\n"
        "\r\n"
        "[B]\r\n"
        "; about z\r\n"
        "z=3\r\n";
    spit(file, before);
    k3::TIniFile ini(file);
    // Writing "X" replaces the line "x=1" with "X=10". The new key goes after the section's last
    // key, before the blank line. Section C is appended after a blank line.
    ASSERT_TRUE(ini.WriteString("a", "X", "10"));
    ASSERT_TRUE(ini.WriteString("A", "new", "n"));
    ASSERT_TRUE(ini.WriteString("C", "c", "c"));
    EXPECT_EQ(slurp(file),
              "; station settings\r\n"
              "[A]\r\n"
              "X=10\r\n"
              "# keep me\r\n"
              "y=2\r\n"
              "new=n\r\n"
              "\r\n"
              "[B]\r\n"
              "; about z\r\n"
              "z=3\r\n"
              "\r\n"
              "[C]\r\n"
              "c=c\r\n");
    // The key and section are matched case-insensitively; the leading comment outside any section
    // survives both deletions.
    ASSERT_TRUE(ini.DeleteKey("a", "Y"));
    EXPECT_FALSE(ini.ValueExists("A", "y"));
    ASSERT_TRUE(ini.EraseSection("b"));
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadString("C", "C", ""), "c");
    EXPECT_NE(slurp(file).find("; station settings"), std::string::npos);
    // Nonsense keys are refused and leave the file alone.
    EXPECT_FALSE(ini.WriteString("", "k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "a=b", "v"));
    // A value with a line break cannot break the file apart.
    ASSERT_TRUE(ini.WriteString("C", "multi", "one\ntwo"));
    EXPECT_EQ(ini.ReadString("C", "multi", ""), "one two");
}

} // namespace

TEST(IniFile, SeveralKeysGoInOneWriteOrNotAtAll) {
    k3test::TempDir dir;
    auto file = dir.path() / "m.ini";
    k3::TIniFile ini(file);
    // '=' and brackets are allowed in a value because a line splits only at its first '='.
    ASSERT_TRUE(ini.WriteStrings("mark", {{"Text", "a=b [c]"}, {"Cam", "01"}, {"MarkType", "2"}}));
    EXPECT_EQ(ini.ReadString("mark", "Text", ""), "a=b [c]");
    EXPECT_EQ(ini.ReadInteger("mark", "MarkType", 0), 2);
    EXPECT_EQ(ini.ReadSection("mark").size(), 3u);
    // One bad key refuses the whole group: nothing of it is written.
    EXPECT_FALSE(ini.WriteStrings("other", {{"ok", "1"}, {"bad=key", "2"}}));
    EXPECT_FALSE(ini.SectionExists("other"));
}
