// The users of the tests that run a station with login on: the
// administrator "admin" (password "tarvo") and the operator "op" ("pw"),
// who has no rights and sees only the cameras given.
#pragma once

#include <filesystem>
#include <vector>

#include "korvan3/shell/K3User.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/shell/UsersFile.h"

namespace k3::test {

inline std::vector<TK3User> adminAndOperator(std::vector<TAllowCamRecord> opCams = {}) {
    TK3User admin;
    admin.Login = "admin";
    admin.Pass = "tarvo";
    admin.admin = true;
    admin.addNew = true;
    TK3User op;
    op.Login = "op";
    op.Pass = "pw";
    op.Cam = std::move(opCams);
    return {admin, op};
}

// MS.o with login on and users.sec with the two users; false when a file
// could not be written.
inline bool writeLoginStation(const std::filesystem::path& home, const TUsersOptions& options,
                              std::vector<TAllowCamRecord> opCams = {}) {
    TK3MainSettingsStruct s;
    s.applyDefaults();
    s.Authorization = true;
    if (!MainSettingsFile::Save(s, home / "MS.o")) return false;
    return saveUsersFile(home / "users.sec", TUsersFileContent{options, adminAndOperator(std::move(opCams))});
}

} // namespace k3::test
