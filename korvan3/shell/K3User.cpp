/*
 * Holds a user's allowed source-and-camera pairs and answers right queries, and an administrator
 * passes every right check.
 */
#include "korvan3/shell/K3User.h"

#include "common/ShortString.h"

namespace k3 {

// Both names are cut to kUserTextLength on construction, but CheckAllowed compares the arguments
// uncut.
TAllowCamRecord::TAllowCamRecord(std::string_view server_, std::string_view cam_)
    : server(cutToAnsiLength(server_, kUserTextLength)), cam(cutToAnsiLength(cam_, kUserTextLength)) {}

bool TK3User::CheckAllowed(std::string_view Server, std::string_view CamName) const {
    for (const auto& c : Cam)
        if (c.server == Server && c.cam == CamName) return true;
    return false;
}

bool TK3User::AddCam_f(std::string_view server, std::string_view CamName) {
    if (CheckAllowed(server, CamName)) return false;
    Cam.emplace_back(server, CamName);
    return true;
}

bool TK3User::DelCam_f(std::string_view server, std::string_view CamName) {
    for (std::size_t i = 0; i < Cam.size(); ++i) {
        if (Cam[i].server == server && Cam[i].cam == CamName) {
            // The last entry is moved into the hole, so removal is O(1) and list order is not
            // kept.
            Cam[i] = Cam.back();
            Cam.pop_back();
            return true;
        }
    }
    return false;
}

bool TK3User::Right(int kind) const {
    // Checked before the kind, so an administrator also gets true for unknown kinds.
    if (admin) return true;
    switch (kind) {
    case urAddCam: return addCam;
    case urExit: return exit;
    case urMinimize: return minimize;
    default: return false;
    }
}

} // namespace k3
