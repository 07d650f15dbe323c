// libdhvecsystem.so: the Dahua VEC face of the simulated boards; its entry
// points are exported under "dhvec_" names (dhvecsystem.h).
#include "dhvecsystem.h"

#include <cstring>
#include <span>
#include <vector>

#include "BoardSystem.h"
#include "Jpeg.h"
#include "MotionData.h"
#include "common/LittleEndian.h"

namespace {

bool vecFormatSize(int code, int& w, int& h) {
    switch (code) {
    case VEC_QCIF_FORMAT: w = 176, h = 144; return true;
    case VEC_CIF_FORMAT: w = 352, h = 288; return true;
    case VEC_DCIF_FORMAT: w = 528, h = 384; return true;
    case VEC_2CIF_FORMAT: w = 704, h = 288; return true;
    case VEC_4CIF_FORMAT: w = 704, h = 576; return true;
    default: return false;
    }
}

k3::boards::BoardSystem& faceSystem() {
    static k3::boards::BoardSystem system({"VEC", 17, &vecFormatSize});
    return system;
}

} // namespace

k3::boards::BoardSim& k3::boards::vecBoardSim() { return faceSystem(); }

#include "BoardFace.inc"
