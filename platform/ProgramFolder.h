// The station home ("program folder" of the station files) and the shipped
// read-only resources. Home: --home DIR, else $KORVAN3_HOME, else
// ~/.local/share/korvan3. A program given --home exports KORVAN3_HOME so that
// the libraries it loads agree with it.
#pragma once

#include <filesystem>
#include <string>

namespace k3::platform {

// The station home; created on first use.
std::filesystem::path programFolder();
// Sets the home for this process and exports KORVAN3_HOME.
void setProgramFolder(const std::filesystem::path& home);
// Scans argv for "--home DIR" / "--home=DIR" and applies it; returns true when found.
bool applyHomeArgument(int argc, char** argv);

// Folder of the shipped resources (<binary dir>/../share/korvan3, or
// $KORVAN3_RESOURCES).
std::filesystem::path resourceFolder();
void setResourceFolder(const std::filesystem::path& dir);
// A resource by its relative name ("Skins/SKIN_Gray/ColorSet.bmp"): the copy in
// the home when it exists, else the shipped one (which may not exist either).
std::filesystem::path findResource(const std::filesystem::path& relative);
// A language file by its name ("Korvan3.UKR", "Menus.lng") in the one "Lang"
// folder: the home's, else the shipped one. The folder and the file are
// matched without regard to ASCII letter case ("lang/global.ukr" serves
// "Lang/GLOBAL.UKR"). The result need not exist.
std::filesystem::path findLangFile(const std::string& fileName);

// The folder holding the running executable.
std::filesystem::path binaryFolder();

} // namespace k3::platform
