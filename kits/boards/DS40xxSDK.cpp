// libDS40xxSDK.so: the DS-40xx face of the simulated boards.
#include "DS40xxSDK.h"

#include <cstring>
#include <span>
#include <vector>

#include "BoardSystem.h"
#include "Jpeg.h"
#include "MotionData.h"
#include "common/LittleEndian.h"

namespace {

// Maps a picture-format code to its pixel size, for example ENC_4CIF_FORMAT to 704 x 576. An
// unknown code returns false and leaves w and h untouched.
bool hikFormatSize(int code, int& w, int& h) {
    switch (code) {
    case ENC_CIF_FORMAT: w = 352, h = 288; return true;
    case ENC_QCIF_FORMAT: w = 176, h = 144; return true;
    case ENC_2CIF_FORMAT: w = 704, h = 288; return true;
    case ENC_4CIF_FORMAT: w = 704, h = 576; return true;
    case ENC_DCIF_FORMAT: w = 528, h = 384; return true;
    default: return false;
    }
}

// A function-local static, so it is built on the first call and every later caller in this library
// shares the same system.
k3::boards::BoardSystem& faceSystem() {
    static k3::boards::BoardSystem system({"DS40xx", 4, &hikFormatSize});
    return system;
}

} // namespace

// Hands out that same shared system, seen as a BoardSim.
k3::boards::BoardSim& k3::boards::hikBoardSim() { return faceSystem(); }

#include "BoardFace.inc"
