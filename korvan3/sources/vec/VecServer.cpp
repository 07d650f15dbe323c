// TVecServer, TVecCam, TVecSubCam and the binding of the board driver to the
// VEC kit: its entry points, its streaming server, its constants.
#include "korvan3/sources/vec/VecServer.h"

#include "kits/boards/dhvecserver.h"
#include "kits/boards/dhvecsystem.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/vec/VecCam.h"

namespace k3 {

namespace {

// Its initializers come from the shared binding file, and the entry-point names in that file
// resolve against the VEC kit headers included above.
const TBoardSdk kSdk{
#include "korvan3/sources/boardcommon/BoardSdkBinding.inc"
};

// The streaming-server entry points are given by position, so their order must match the member
// order of TBoardStreamServerApi. Reordering them would silently bind the wrong function to a slot
// whenever the signatures happen to agree.
const TBoardStreamServerApi kNet{
    &DH_ServerSetNetPort, &DH_ServerSetTTL, &DH_ServerCheckPassword, &DH_ServerSetCapIFrame,
    &DH_ServerSetBufNum,  &DH_ServerMaxUser, &DH_ServerStart,        &DH_ServerWriteDataEx,
    &DH_ServerStop,
};

// Designated initializers must follow the declaration order of TBoardProfile. The tests show some
// of these values at work: defaultPort becomes a new source's Port (5060), and detLabelPrefix
// followed by the zero-based channel gives labels such as "_VecIndex¤0". The camera name is
// appended to incorrectCamText in the tree-file error box.
const TBoardProfile kProfile{
    .boardType = TBoardType::btVEC,
    .camType = TCamType::ctVecBordCam,
    .subCamType = TCamType::ctVecSubChannel,
    .initialName = "Vec",
    .videoStandard = StandardNone,
    .negativeInitMeansPresent = false,
    .countWithGetTotalChannels = true,
    .defaultPort = 5060,
    .boardName = &VecBoardName,
    .detLabelPrefix = "_VecIndex\u00A4",
    .subDetLabelPrefix = "_VecS\u00A4",
    .playPreviewFormat = 16,
    .resolutionFormats = {VEC_4CIF_FORMAT, VEC_2CIF_FORMAT, VEC_DCIF_FORMAT, VEC_CIF_FORMAT, VEC_QCIF_FORMAT},
    .constructionFormat = VEC_4CIF_FORMAT,
    .osdTranslucent = -1,
    .motionBottom = 479,
    .startRecordSize = DH_SERVER_START_RECORD_SIZE,
    .startRecordChannels = DH_SERVER_MAX_CHANNELS,
    .iFrameCallbackCaptures = false,
    .screenshotErrorBox = true,
    .incorrectCamText = "Incorrect cam at VecBoard Server! \n",
    .incorrectCamTextMax = 55,
};

// The board driver calls this for each main channel. The channel index becomes the camera's
// VecIndex, and the TBoardKind argument is not used here.
std::unique_ptr<TBoardCam> makeCam(TBoardKind&, TBoardServer* server, std::string Name, std::string Caption,
                                   std::int32_t channel, ICamTreeSink* tree) {
    return std::make_unique<TVecCam>(std::move(Name), std::move(Caption), channel, server, tree);
}

// The sub-stream is built through TVecSubCam's inherited TBoardSubCam constructor, which takes the
// handle as well as the channel.
std::unique_ptr<TBoardCam> makeSubCam(TBoardKind&, TBoardServer* server, std::string Name, std::string Caption,
                                      std::int32_t Handle, std::int32_t channel, ICamTreeSink* tree) {
    return std::make_unique<TVecSubCam>(std::move(Name), std::move(Caption), Handle, channel, server, tree);
}

} // namespace

// Only the listed codes have names: -1 gives "INVALID_BOARD_TYPE", and any other code, such as 0
// or 20, falls to the default text.
std::string VecBoardName(int type) {
    switch (type) {
    case -1: return "INVALID_BOARD_TYPE";
    case 17: return "DHVEC0404";
    case 18: return "DHVEC0804";
    case 19: return "DHVEC1604";
    case 24: return "DHVEC0804L";
    case 26: return "DHVEC0804LA";
    case 28: return "DHVEC0804LC";
    case 29: return "DHVEC0804HA";
    case 30: return "DHVEC1604LC";
    case 34: return "DHVEC0804E";
    case 35: return "DHVEC1604E";
    case 36: return "DHVEC8004HD";
    case 37: return "DHVEC8008HB";
    case 38: return "DHVEC8016HB";
    case 39: return "DHVEC8004HB";
    default: return "Uncnown board";
    }
}

// A function-local static, so it is built once on the first call, and every VEC server and camera
// shares the same kind and its state.
TBoardKind& vecBoardKind() {
    static TBoardKind kind = makeBoardKind<vecBoardKind>(kProfile, kSdk, kNet, &makeCam, &makeSubCam);
    return kind;
}

// Both constructors bind to the same kind. One builds a fresh source from the boards; the other
// rebuilds one from a tree-file section.
TVecServer::TVecServer(ICamTreeSink* tree) : TBoardServer(vecBoardKind(), tree) {}
TVecServer::TVecServer(TTreeReader& s) : TBoardServer(vecBoardKind(), s) {}

// The main camera passes VecIndex to the board camera as its channel.
TVecCam::TVecCam(std::string Name, std::string Caption, std::int32_t VecIndex, TBoardServer* server,
                 ICamTreeSink* tree)
    : TBoardCam(vecBoardKind(), server, std::move(Name), std::move(Caption), VecIndex, tree) {}

// This constructor is protected and reached only through TBoardSubCam, which is declared a friend
// in VecCam.h.
TVecCam::TVecCam(SubStreamTag tag, TBoardServer* server, std::string Name, std::string Caption,
                 std::int32_t Handle, std::int32_t channel, ICamTreeSink* tree)
    : TBoardCam(tag, vecBoardKind(), server, std::move(Name), std::move(Caption), Handle, channel, tree) {}

// There are two registrations: the creator ignores its name argument and always builds a fresh
// server, and the reader hands each btVEC section to the board driver with a factory for the
// reading constructor.
void registerVecBoards() {
    TCamTree::registerBoardCreator(TBoardType::btVEC, [](const std::string&) -> std::unique_ptr<TCamServer> {
        return std::make_unique<TVecServer>();
    });
    registerSourceReader(TBoardType::btVEC, [](TTreeReader& r) {
        return TBoardServer::readTreeSection(vecBoardKind(), r, [](TTreeReader& s) -> std::unique_ptr<TCamServer> {
            return std::make_unique<TVecServer>(s);
        });
    });
}

} // namespace k3
