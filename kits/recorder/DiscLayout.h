// What the disc recorder puts on a disc: every file of its list under
// "/<day directory>/<camera>/<file name>" (the last three parts of its path,
// as the archive names them), so that files of several days and cameras
// never meet; a name met twice gets "~2", "~3" before its extension. The
// files are gathered as symbolic links in a staging folder, which xorriso
// then writes (following the links) to the drive or into an ISO image.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace k3::recorder {

// The path on the disc of each file ("/day/camera/name"), in list order.
std::vector<std::string> discPaths(const std::vector<std::string>& files);

// Links every file into `stage` at its disc path; false when one cannot be linked.
bool prepareStage(const std::vector<std::string>& files, const std::filesystem::path& stage);

// xorriso's arguments: write `stage` as the root of a new disc on `target`
// (a drive's device node, or an ISO image file when `image`).
std::vector<std::string> xorrisoArguments(const std::filesystem::path& stage, const std::filesystem::path& target,
                                          bool image);

// The percentage of one line of xorriso's progress output ("... 42.1% done"), or -1.
double progressOf(const std::string& line);

} // namespace k3::recorder
