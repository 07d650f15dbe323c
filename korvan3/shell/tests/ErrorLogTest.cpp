// The log of unhandled errors: folders created on first use, one
// "<date time>\t<message>" line per error, appended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "korvan3/shell/ErrorLog.h"
#include "TestHome.h"

namespace k3 {
namespace {

// Points the documents folder at a fresh temporary home through XDG_DOCUMENTS_DIR, so the log path
// and the created folders land inside the test's own directory.
TEST(UnhandledErrorLog, AppendsTabSeparatedLinesUnderDocuments) {
    const auto home = test::makeTempHome();
    const auto docs = home / "docs";
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    EXPECT_EQ(unhandledErrorLogPath(), docs / "Korvan" / "Korvan3" / "Korvan3Baglog.txt");
    ASSERT_TRUE(appendUnhandledError("first failure"));
    ASSERT_TRUE(appendUnhandledError("second failure"));
    std::ifstream in(unhandledErrorLogPath());
    std::string a, b, rest;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_FALSE(std::getline(in, rest));
    // Each line read by getline still ends in "\r", so every entry is written with a carriage
    // return before its newline.
    EXPECT_NE(a.find("\tfirst failure\r"), std::string::npos) << a;
    EXPECT_NE(b.find("\tsecond failure\r"), std::string::npos) << b;
    // The tab sits at index 19: "dd.mm.yyyy" is 10 characters, a space makes 11, "hh:nn:ss" adds
    // 8.
    EXPECT_EQ(a.find('\t'), 19u) << "dd.mm.yyyy hh:nn:ss before the tab";
    // Removes the variable again so later tests in the same process fall back to the usual
    // documents folder.
    unsetenv("XDG_DOCUMENTS_DIR");
}

} // namespace
} // namespace k3
