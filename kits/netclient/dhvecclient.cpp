// libdhvecclient.so: the Dahua face of the network board client.
#include "dhvecclient.h"

#include "ClientLibrary.h"

namespace {
constexpr k3::netclient::FaceProfile kDahuaFace{5060, 5070, nullptr, false};
}

#define K3_FACE(name) DH_Client##name
#define K3_FACE_START DH_ClientStart
#define K3_FACE_PROFILE kDahuaFace
#include "ClientFace.inc"
