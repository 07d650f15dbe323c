// The user file "users.sec": a 144-byte header with the station's login
// options, then one 52-byte record per user, each followed (for a user who
// is not an administrator) by its 52-byte camera records. Little-endian,
// texts as String[20] in the station's code page.
//
// The file holds the passwords as the login check needs them, so it is
// written owner-read/write only and replaced atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/shell/K3User.h"

namespace k3 {

namespace usersfile {
constexpr std::size_t kHeaderSize = 144, kUserSize = 52, kCamSize = 52;
constexpr std::uint8_t kVersion = 2;
constexpr const char* kSignature = "K3 users";
constexpr std::size_t kSignatureCapacity = 8;
// Header.
constexpr std::size_t Signature = 0, Version = 9, UserCount = 12, AutoLogin = 16, ShowLockedCams = 17,
                      AutoLiginUser = 18, ExtraLock = 39;
// User record.
constexpr std::size_t Login = 0, Pass = 21, Admin = 42, AddNew = 43, AddCam = 44, Exit = 45, Minimize = 46,
                      CamCount = 48;
// Camera record.
constexpr std::size_t Server = 0, Cam = 21;
static_assert(ExtraLock < kHeaderSize && CamCount + 4 == kUserSize && Cam + 21 <= kCamSize);
} // namespace usersfile

// The station-wide options kept with the users.
struct TUsersOptions {
    bool AutoLogin = false;
    std::string AutoLiginUser;
    bool ShowLockedCams = true;
    bool ExtraLock = false;
};

struct TUsersFileContent {
    TUsersOptions options;
    std::vector<TK3User> users;
};

enum class TUsersLoad { Ok, Missing, Damaged };

struct TUsersLoadResult {
    TUsersLoad status = TUsersLoad::Missing;
    TUsersFileContent content;   // empty unless Ok
    std::string why;             // what was wrong with a damaged file
};

// The bytes of a user file. Texts longer than 20 characters are cut; an
// administrator is written with no camera records.
std::vector<std::uint8_t> usersFileBytes(const TUsersFileContent& content);
// Parses a whole file: all or nothing, so a damaged file gives no users.
TUsersLoadResult parseUsersFile(const std::vector<std::uint8_t>& bytes);
TUsersLoadResult loadUsersFile(const std::filesystem::path& file);
// Atomically, owner read/write only. False for an empty list (nothing is
// written) or a failed write.
bool saveUsersFile(const std::filesystem::path& file, const TUsersFileContent& content);
// Moves a damaged file aside (file + ".damaged", numbered when that exists),
// so that nothing overwrites it; the new name, or nullopt.
std::optional<std::filesystem::path> keepDamagedFileAside(const std::filesystem::path& file);

} // namespace k3
