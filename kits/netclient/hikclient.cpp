// libhikclient.so: the Hikvision face of the network board client.
#include "hikclient.h"

#include "ClientLibrary.h"

namespace {
constexpr k3::netclient::FaceProfile kHikFace{5050, 5060, "4HKH", true};
}

#define K3_FACE(name) MP4_Client##name
#define K3_FACE_START MP4_ClientStart_Other
#define K3_FACE_PROFILE kHikFace
#include "ClientFace.inc"
