// libdhvecserver.so: the streaming server face of the VEC boards.
#include "dhvecserver.h"

#include "BoardSim.h"
#include "StreamServer.h"

#define K3_FACE(name) DH_##name
#define K3_FACE_CHANNELS 128
#define K3_FACE_PORTS vecServingPorts
#define K3_FACE_SECTION "VEC"
#include "ServerFace.inc"
