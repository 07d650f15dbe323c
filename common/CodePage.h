// The 8-bit "ANSI" text of files, wire protocols and kit calls. The code page
// is the locale's character set (UTF-8 when the locale is C/POSIX or unset),
// overridable with KORVAN3_CODEPAGE (any iconv name, e.g. CP1251).
#pragma once

#include <string>
#include <string_view>

namespace k3 {

// The iconv name in use; decided once per process.
const std::string& codePageName();
bool codePageIsUtf8();

// UTF-8 -> code page. Characters the code page cannot hold become '?'.
std::string toAnsi(std::string_view utf8);
// Code page -> UTF-8. Invalid bytes become U+FFFD.
std::string fromAnsi(std::string_view ansi);

// For tests: use this code page instead of the environment's choice.
void setCodePageForTesting(const std::string& iconvName);

} // namespace k3
