// What distinguishes one kind of capture board from the other for the board
// drivers: the entry points of its board library and of its streaming server
// (bound as tables of function pointers, so that one driver implementation
// serves the DS-40xx and the VEC kits, whose entry points share their names),
// the constants that differ between the kinds, and the process-wide state of
// a kind (whether its boards are initialised, which server is current).
//
// Each kind's folder fills one TBoardKind: hik/ from DS40xxSDK.h and
// HikServer.h, vec/ from dhvecsystem.h and dhvecserver.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "kits/boards/BoardTypes.h"
#include "kits/boards/ServerTypes.h"
#include "korvan3/core/Vocabulary.h"

namespace k3 {

class ICamTreeSink;
class TBoardCam;
class TBoardServer;

// The entry points of a board library, in the kit's own order. Filled with
// BoardSdkBinding.inc after including one face header.
struct TBoardSdk {
#define K3_BOARD_ENTRY(result, name, params) result(*name) params;
#include "kits/boards/BoardEntries.inc"
#undef K3_BOARD_ENTRY
};

// The entry points of a board streaming server (MP4_Server... / DH_Server...).
struct TBoardStreamServerApi {
    int (*SetNetPort)(std::uint16_t videoPort, std::uint16_t infoPort);
    int (*SetTTL)(int ttl);
    int (*CheckPassword)(SERVER_CHECK_PASSWORD_CALLBACK callback);
    int (*SetCapIFrame)(SERVER_CAP_IFRAME_CALLBACK callback);
    int (*SetBufNum)(int channel, int packets);
    int (*MaxUser)(int channel, int users);
    int (*Start)(const void* startRecord);
    int (*WriteDataEx)(int channel, const void* data, int length, int frameType, int keyFrame, int subStream);
    int (*Stop)();
};

// The constants in which the kinds differ.
struct TBoardProfile {
    TBoardType boardType;
    TCamType camType;                 // main stream of a channel
    TCamType subCamType;              // its sub-stream
    const char* initialName;          // the server's name before the board model is known
    int videoStandard;                // SetDefaultVideoStandard
    // Whether a negative InitDSPs result still means "boards present" (the
    // DS-40xx driver takes any non-zero result; only a positive one marks
    // the boards initialised).
    bool negativeInitMeansPresent;
    // GetTotalChannels instead of GetTotalDSPs for the channel count.
    bool countWithGetTotalChannels;
    std::int32_t defaultPort;
    // The server's name for the board model code of board 0.
    std::string (*boardName)(int type);
    const char* detLabelPrefix;       // + channel number
    const char* subDetLabelPrefix;    // + channel number
    int playPreviewFormat;            // StartVideoPreview format of Play
    std::array<int, 5> resolutionFormats;   // resolution 0..4 -> encoder picture format
    int constructionFormat;           // SetEncoderPictureFormat at channel construction, -1 none
    int osdTranslucent;               // SetOsdDisplayMode's translucency
    int motionBottom;                 // bottom of the motion detection rectangle
    std::size_t startRecordSize;      // MP4_ServerStart / DH_ServerStart record
    std::size_t startRecordChannels;  // channel bytes at its start
    bool iFrameCallbackCaptures;      // a client's key-frame request reaches CaptureIFrame
    bool screenshotErrorBox;          // a failed snapshot is shown to the operator
    const char* incorrectCamText;     // tree file: a camera of a foreign kind
    std::size_t incorrectCamTextMax;  // whole message, characters
};

// One kind of board: its tables, constants and process-wide state.
struct TBoardKind {
    const TBoardProfile& profile;
    const TBoardSdk& sdk;
    const TBoardStreamServerApi& net;
    // The kind's own callbacks (BoardCallbacks<> instantiated for the kind).
    STREAM_DIRECT_READ_CALLBACK streamCallback;
    IMAGE_STREAM_CALLBACK imageCallback;
    SERVER_CHECK_PASSWORD_CALLBACK passwordCallback;
    SERVER_CAP_IFRAME_CALLBACK iFrameCallback;
    // The kind's camera classes: a channel's main stream, and its sub-stream
    // sharing the main stream's handle.
    std::unique_ptr<TBoardCam> (*makeCam)(TBoardKind& kind, TBoardServer* server, std::string Name,
                                          std::string Caption, std::int32_t channel, ICamTreeSink* tree);
    std::unique_ptr<TBoardCam> (*makeSubCam)(TBoardKind& kind, TBoardServer* server, std::string Name,
                                             std::string Caption, std::int32_t Handle, std::int32_t channel,
                                             ICamTreeSink* tree);

    // The current board server of the kind: set by the server being
    // constructed, cleared by its destruction. Callbacks run under a shared
    // hold of `gate` and find the server through `current`; the server clears
    // `current` under an exclusive hold, so no callback touches it after its
    // destruction began. No board-library call is ever made under `gate`.
    std::shared_mutex gate;
    TBoardServer* current = nullptr;   // guarded by gate

    // Whether InitDSPs has marked the boards initialised, and its result.
    // User-interface thread only.
    bool initialised = false;
    int initResult = 0;
};

} // namespace k3
