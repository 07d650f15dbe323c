// TVecServer: the Dahua VEC capture boards of this PC as one source, the
// board server of the VEC kit (libdhvecsystem.so, served through
// libdhvecserver.so). The source, its cameras and its signal watch are the
// board driver's (boardcommon/), bound to this kit by vecBoardKind().
#pragma once

#include <string>

#include "korvan3/sources/boardcommon/BoardCheckThread.h"
#include "korvan3/sources/boardcommon/BoardServer.h"

namespace k3 {

class ICamTreeSink;
class TTreeReader;

// The signal watch of the VEC boards.
using TVecCheckThread = TBoardCheckThread;

class TVecServer : public TBoardServer {
public:
    explicit TVecServer(ICamTreeSink* tree = nullptr);
    explicit TVecServer(TTreeReader& s);
};

// The board model by the type code GetBoardDetail reports ("Uncnown board"
// for codes the table does not know).
std::string VecBoardName(int type);

// The VEC kit as the board driver uses it.
TBoardKind& vecBoardKind();

// Start-up: lets the camera tree create the source (addBord) and read its
// tree-file section (btVEC).
void registerVecBoards();

} // namespace k3
