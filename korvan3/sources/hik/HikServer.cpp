// THikServer, THikCam, THikSubCam and the binding of the board driver to
// the DS-40xx kit: its entry points, its streaming server, its constants.
#include "korvan3/sources/hik/HikServer.h"

#include "kits/boards/DS40xxSDK.h"
#include "kits/boards/HikServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/hik/HikCam.h"

namespace k3 {

namespace {

// The kit's SDK entry points, filled from the board driver's shared binding list; hikBoardKind
// hands this table to the board driver as the kit's SDK.
const TBoardSdk kSdk{
#include "korvan3/sources/boardcommon/BoardSdkBinding.inc"
};

// Positional aggregate initialisation, so these streaming-server entry points must stay in the
// member order of TBoardStreamServerApi.
const TBoardStreamServerApi kNet{
    &MP4_ServerSetNetPort, &MP4_ServerSetTTL, &MP4_ServerCheckPassword, &MP4_ServerSetCapIFrame,
    &MP4_ServerSetBufNum,  &MP4_ServerMaxUser, &MP4_ServerStart,        &MP4_ServerWriteDataEx,
    &MP4_ServerStop,
};

// Designated initialisers must follow the declaration order of TBoardProfile. The labels are a
// prefix plus the channel index: channel 0 gets "_Hik¤0", and the sub-stream of channel 1 gets
// "_HikS¤1". The resolution is an index into resolutionFormats: 3 picks CIF (352 wide) and 4 picks
// QCIF (176 wide). initialName is also HikBoardName's fallback.
const TBoardProfile kProfile{
    .boardType = TBoardType::btDS40xx,
    .camType = TCamType::ctHikBordCam,
    .subCamType = TCamType::ctHikSubChannel,
    .initialName = "DS40xx",
    .videoStandard = StandardPAL,
    .negativeInitMeansPresent = true,
    .countWithGetTotalChannels = false,
    .defaultPort = 5050,
    .boardName = &HikBoardName,
    .detLabelPrefix = "_Hik\u00A4",
    .subDetLabelPrefix = "_HikS\u00A4",
    .playPreviewFormat = 128,
    .resolutionFormats = {ENC_4CIF_FORMAT, ENC_2CIF_FORMAT, ENC_DCIF_FORMAT, ENC_CIF_FORMAT, ENC_QCIF_FORMAT},
    .constructionFormat = -1,
    .osdTranslucent = 0,
    .motionBottom = 575,
    .startRecordSize = MP4_SERVER_START_RECORD_SIZE,
    .startRecordChannels = MP4_SERVER_MAX_CHANNELS,
    .iFrameCallbackCaptures = true,
    .screenshotErrorBox = false,
    .incorrectCamText = "Incorrect cam at HikBoard Server! ",
    .incorrectCamTextMax = 54,
};

// The factory the board driver calls for each main-stream channel. The channel number becomes the
// camera's HikIndex, and the kit argument is unused because THikCam binds itself to
// hikBoardKind().
std::unique_ptr<TBoardCam> makeCam(TBoardKind&, TBoardServer* server, std::string Name, std::string Caption,
                                   std::int32_t channel, ICamTreeSink* tree) {
    return std::make_unique<THikCam>(std::move(Name), std::move(Caption), channel, server, tree);
}

// Builds the served-only sub-stream camera through the constructor THikSubCam inherits. The
// argument order is TBoardSubCam's, not that of THikCam's protected sub-stream constructor.
std::unique_ptr<TBoardCam> makeSubCam(TBoardKind&, TBoardServer* server, std::string Name, std::string Caption,
                                      std::int32_t Handle, std::int32_t channel, ICamTreeSink* tree) {
    return std::make_unique<THikSubCam>(std::move(Name), std::move(Caption), Handle, channel, server, tree);
}

} // namespace

// Indexed by the board type code. For example, code 4 is "DS4016HC", which then names the source.
const std::array<const char*, 37> BoardNames = {
    "DS400XM",      "DS400XH",      "DS4004HC",     "DS4008HC",  "DS4016HC",  "DS4001HF",  "DS4004HF",
    "DS4002MD",     "DS4004MD",     "DS4016HCS",    "DS4002HT",  "DS4004HT",  "DS4008HT",  "DS4004HC_PLU",
    "DS4008HC_PLU", "DS4016HC_PLU", "DS4008HF",     "DS4008MD",  "DS4008HS",  "DS4016HS",  "DS4108HCV",
    "DS4116HCV",    "DS5016HC",     "DS4208HFV",    "DS4216HC",  "DS4216HFV", "DS5008HF",  "DS5116HF",
    "DS5216HC",     "DS5208HF",     "DS5216HF",     "DS4101HD",  "DS4102HD",  "DS4104HD",  "DS4002MD_PLU",
    "DS4004MD_PLU", "DS4204HFV",
};

// Both bounds are checked before indexing, and the cast to size_t happens only after type is known
// to be non-negative. So -1 and 37 both fall back to "DS40xx".
std::string HikBoardName(int type) {
    return type >= 0 && static_cast<std::size_t>(type) < BoardNames.size() ? BoardNames[static_cast<std::size_t>(type)]
                                                                            : kProfile.initialName;
}

// A function-local static: it is built once, on the first call, with C++11-safe initialisation.
// Every THikServer and THikCam constructor passes through here, so they all share one kind, whose
// current source the tests inspect.
TBoardKind& hikBoardKind() {
    static TBoardKind kind = makeBoardKind<hikBoardKind>(kProfile, kSdk, kNet, &makeCam, &makeSubCam);
    return kind;
}

// Both constructors bind to the same kind: this one starts a fresh source, and the next one reads
// a saved tree-file section.
THikServer::THikServer(ICamTreeSink* tree) : TBoardServer(hikBoardKind(), tree) {}
THikServer::THikServer(TTreeReader& s) : TBoardServer(hikBoardKind(), s) {}

// The main stream: HikIndex is the zero-based board channel, which is also what HikIndex()
// returns.
THikCam::THikCam(std::string Name, std::string Caption, std::int32_t HikIndex, TBoardServer* server,
                 ICamTreeSink* tree)
    : TBoardCam(hikBoardKind(), server, std::move(Name), std::move(Caption), HikIndex, tree) {}

// The sub-stream form, reached only through TBoardSubCam. It takes the main camera's Handle, so
// both streams address the same channel.
THikCam::THikCam(SubStreamTag tag, TBoardServer* server, std::string Name, std::string Caption,
                 std::int32_t Handle, std::int32_t channel, ICamTreeSink* tree)
    : TBoardCam(tag, hikBoardKind(), server, std::move(Name), std::move(Caption), Handle, channel, tree) {}

// Nothing happens when a move starts; only StopMove acts.
void THikCam::StartMove() {}
// The board's preview is placed again once the picture has moved.
void THikCam::StopMove() { NewPosition(); }

// Must run before the camera tree can add or load a DS40xx source. Both callbacks are keyed by
// btDS40xx and are removed again with unregisterBoardCreator and unregisterSourceReader.
void registerHikBoards() {
    // The name string given to the creator is ignored; the board model supplies the source's name.
    TCamTree::registerBoardCreator(TBoardType::btDS40xx, [](const std::string&) -> std::unique_ptr<TCamServer> {
        return std::make_unique<THikServer>();
    });
    // Reading a section goes through the board driver with this kit; the inner lambda only builds
    // the THikServer from the reader positioned at the section.
    registerSourceReader(TBoardType::btDS40xx, [](TTreeReader& r) {
        return TBoardServer::readTreeSection(hikBoardKind(), r, [](TTreeReader& s) -> std::unique_ptr<TCamServer> {
            return std::make_unique<THikServer>(s);
        });
    });
}

} // namespace k3
