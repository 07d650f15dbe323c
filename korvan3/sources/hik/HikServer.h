// THikServer: the Hikvision DS-40xx capture boards of this PC as one source,
// the board server of the DS-40xx kit (libDS40xxSDK.so, served through
// libHikServer.so). The source, its cameras and its signal watch are the
// board driver's (boardcommon/), bound to this kit by hikBoardKind().
#pragma once

#include <array>
#include <string>

#include "korvan3/sources/boardcommon/BoardCheckThread.h"
#include "korvan3/sources/boardcommon/BoardServer.h"

namespace k3 {

class ICamTreeSink;
class TTreeReader;

// The signal watch of the DS-40xx boards.
using TCheckThread = TBoardCheckThread;

class THikServer : public TBoardServer {
public:
    explicit THikServer(ICamTreeSink* tree = nullptr);
    explicit THikServer(TTreeReader& s);
};

// The board models by the type code GetBoardDetail reports.
extern const std::array<const char*, 37> BoardNames;
// BoardNames[type], or "DS40xx" for a code outside the table.
std::string HikBoardName(int type);

// The DS-40xx kit as the board driver uses it.
TBoardKind& hikBoardKind();

// Start-up: lets the camera tree create the source (addBord) and read its
// tree-file section (btDS40xx).
void registerHikBoards();

} // namespace k3
