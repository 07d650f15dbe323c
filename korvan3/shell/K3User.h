// TK3User: one user of the station with its rights and the cameras it may
// see. The names in the camera list are kept as the user file keeps them
// (at most 20 characters in the station's code page), so a longer source or
// camera name never matches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace k3 {

// Capacity of every text of the user file (login, password, source, camera).
inline constexpr std::size_t kUserTextLength = 20;

// One allowed camera: the source's name and the camera's name, each cut to
// kUserTextLength code-page bytes as they are stored.
struct TAllowCamRecord {
    std::string server;
    std::string cam;
    TAllowCamRecord() = default;
    TAllowCamRecord(std::string_view server, std::string_view cam);
    bool operator==(const TAllowCamRecord&) const = default;
};

// Kinds of HasRight.
enum TUserRight : int { urAddCam = 0, urExit = 1, urMinimize = 2 };

class TK3User {
public:
    std::string Login;
    std::string Pass;
    bool admin = false;      // every right, every camera
    bool addNew = false;     // may add, delete and edit users
    bool addCam = false;     // may add and delete boards, cameras and other tree items
    bool exit = false;       // may close the program
    bool minimize = false;   // may restore, minimise and hide the main window
    std::vector<TAllowCamRecord> Cam;   // ignored for administrators

    // The pair is in the camera list.
    bool CheckAllowed(std::string_view Server, std::string_view CamName) const;
    // Appends the pair unless it is there; true when appended.
    bool AddCam_f(std::string_view server, std::string_view CamName);
    // Removes the first matching entry (the last entry takes its place);
    // true when removed.
    bool DelCam_f(std::string_view server, std::string_view CamName);
    // The right of a kind (TUserRight); an administrator has them all.
    bool Right(int kind) const;
};

} // namespace k3
