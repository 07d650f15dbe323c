// A file or folder name that every file system takes (ext4, vfat, exFAT,
// NTFS, ISO 9660 with Joliet): "\/:*?"<>|" and control characters become
// "-", trailing dots and blanks (which vfat drops) too, and an empty name
// or "." / ".." becomes "-". Used wherever a name from outside (a server,
// a camera, a date in the locale's format) becomes part of a path.
#pragma once

#include <string>
#include <string_view>

namespace k3 {

std::string portableName(std::string_view name);

} // namespace k3
