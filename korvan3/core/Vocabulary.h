// The shared enumerations of the camera core. Their ordinals are stored in the
// camera tree file and the main settings file, passed to the storage library
// and to add-ons and carried in window messages: every enumeration is one
// unsigned byte, numbered from 0 in this order. Values that nothing produces
// still hold their places.
#pragma once

#include <cstdint>
#include <functional>

namespace k3 {

enum class TCamType : std::uint8_t {
    ctRunTime = 0,
    ctArchive = 1,
    ctHikBordCam = 2,
    ctIPcam = 3,
    ctVecBordCam = 4,
    ctNetHik = 5,
    ctNetVec = 6,
    ctHikSubChannel = 7,
    ctVecSubChannel = 8,
    ctZELKServerIP = 9,
    ctDVR = 10,
    ctDahuaDVR = 11,
    ctHikVisionDVR = 12,
    ctZPLAY = 13,
};

enum class TBoardType : std::uint8_t {
    btDS40xx = 0,
    btIPCam = 1,
    btVEC = 2,
    btNetHik = 3,
    btNetVec = 4,
    btZELKServer = 5,
    btDVR = 6,
    btDahuaDVR = 7,
    btHikVisionDVR = 8,
    btZPLAY = 9,
};

// Whether a source section with this tag is read back from the tree file
// (btIPCam, btDVR and unknown tags end the list).
constexpr bool boardTypeIsReadBack(std::uint8_t tag) {
    return tag <= 9 && tag != static_cast<std::uint8_t>(TBoardType::btIPCam) &&
           tag != static_cast<std::uint8_t>(TBoardType::btDVR);
}

// Ordinal 8 is reserved: no operation sets it, but a stored 8 is kept as is,
// which is why this enumeration is not range-checked on reading.
enum class TCamState : std::uint8_t {
    csNone = 0,
    csPlay = 1,
    csWrite = 2,
    csPlayWrite = 3,
    csError = 4,
    csArcive = 5,
    csArcivePlay = 6,
    csLocked = 7,
    csReserved8 = 8,
    csRefresh = 9,
};
constexpr int kCamStateCount = 10;

enum class TServerState : std::uint8_t {
    ssCollaps = 0,
    ssExpand = 1,
    ssOk = 2,
    ssError = 3,
    ssLocked = 4,
};
constexpr int kServerStateCount = 5;

enum class TRecType : std::uint8_t {
    rtNone = 0,
    rtAlarm = 1,
    rtPlaning = 2,
    rtManual = 3,
};

enum class TSelectedItemType : std::uint8_t { stCam = 0, stServer = 1, stNone = 2 };

enum class TClipPart : std::uint8_t { cpAllCam = 0, cpCamIco = 1, cpCamDet = 2 };

enum class TDeviceType : std::uint8_t {
    dtCam = 0,
    dtServer = 1,
    dtAlone = 2,
    dtPlayerCam = 3,
    dtPlayerServer = 4,
    dtPlayerAlone = 5,
};

enum class TLang : std::uint8_t { lUKR = 0, LENG = 1, lRUS = 2 };

enum class TExitType : std::uint8_t { etNormal = 0, etCrash = 1 };

// An add-on reports the camera kinds it accepts as a signed 64-bit mask
// (default -1: all). Only the low 32 bits take part, bit (kind mod 32).
constexpr std::int64_t kAllCamKinds = -1;
constexpr bool camKindAccepted(std::int64_t mask, TCamType kind) {
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(mask) & 0xFFFFFFFFu);
    return (low >> (static_cast<unsigned>(kind) % 32u)) & 1u;
}

// How decoded pictures reach add-ons: (nPort, pBuf, BufSize, BufWidth,
// BufHeight, pExtraData, ExtraDataSize). The picture format is the driver's
// (YUV 4:2:0 planar from capture boards, as the player delivers for IP
// cameras). A callable bound to its receiver.
using TImgStreamProcedure =
    std::function<void(std::int32_t nPort, const std::uint8_t* pBuf, std::int32_t BufSize,
                       std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                       std::int32_t ExtraDataSize)>;

// The same as a plain C procedure with a context pointer, for add-on libraries.
using TImgStreamProcedureC = void (*)(void* self, std::int32_t nPort, const std::uint8_t* pBuf,
                                      std::int32_t BufSize, std::int32_t BufWidth,
                                      std::int32_t BufHeight, const void* pExtraData,
                                      std::int32_t ExtraDataSize);

} // namespace k3
