// libHikServer.so: the streaming server face of the DS-40xx boards.
#include "HikServer.h"

#include "BoardSim.h"
#include "StreamServer.h"

#define K3_FACE(name) MP4_##name
#define K3_FACE_CHANNELS 64
#define K3_FACE_PORTS hikServingPorts
#define K3_FACE_SECTION "DS40xx"
#include "ServerFace.inc"
