#include "common/PortableName.h"

#include <gtest/gtest.h>

namespace {

TEST(PortableName, KeepsWhatEveryFileSystemTakes) {
    const std::pair<std::string, std::string> cases[] = {
        {"Bk_01/31/24_(\xE2\x80\xA2Srv)", "Bk_01-31-24_(\xE2\x80\xA2Srv)"},   // a date format's "/" nests nothing
        {"Srv:1 \"a\" <b>|c?*\\", "Srv-1 -a- -b--c---"},
        {"cam.", "cam-"},
        {"..", ".-"},   // no longer the parent folder
        {"", "-"},
        {"tab\there", "tab-here"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(k3::portableName(in), out) << in;
}

} // namespace
