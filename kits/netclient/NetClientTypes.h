/* Records and callbacks shared by both faces of the network board client
 * library (hikclient.h, dhvecclient.h): a client connects to the board
 * streaming server of another station (kits/boards, wire format
 * ServerWire.h), logs in per channel, draws the live picture into a video
 * surface and hands out the encoded stream and decoded pictures.
 *
 * Pointers: CLIENT_VIDEOINFO keeps the field order of the 32-bit record and
 * carries native pointers (so it is 48 bytes on 64-bit Linux, not 24); the
 * window is a 32-bit video surface handle (platform/VideoSurface.h) widened
 * to uintptr_t. The record and the texts it points to are copied by the start
 * call: the caller may change or free them afterwards. */
#ifndef K3_NETCLIENTTYPES_H
#define K3_NETCLIENTTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CLIENT_VIDEOINFO {
    uint8_t m_bRemoteChannel;  /* remote channel, 0-based */
    uint8_t m_bSendMode;       /* 1: TCP (the only mode served) */
    uint8_t m_nImgFormat;      /* 0 main stream, 1 sub stream */
    uint8_t m_reserved;
    const char* m_sIPAddress;  /* serving station: address or host name */
    const char* m_sUserName;   /* login name: the two-digit channel name */
    const char* m_sUserPassword; /* password text: "user|password" */
    int32_t m_bUserCheck;      /* Hikvision -1 (all bits), Dahua 1 */
    uintptr_t m_hShowVideo;    /* video surface to draw into, 0 none */
} CLIENT_VIDEOINFO;

/* The encoded stream of a connection while its capture runs: one packet per
 * call (a stream header or an H.264 access unit with its timing SEI). id is
 * the connection handle (Hikvision) or the remote channel (Dahua). Runs on
 * the connection's thread; no lock of the library is held. */
typedef void (*CLIENT_DATA_CALLBACK)(int32_t id, const char* data, uint32_t size);

/* A decoded picture of a connection: planar YUV 4:2:0 (I420), size bytes,
 * width x height; timeStamp in ms of the capture clock; type 0; received 1.
 * Runs on the connection's thread. */
typedef void (*CLIENT_CAPPIC_CALLBACK)(int32_t handle, const char* picture, uint32_t size, int32_t width,
                                       int32_t height, uint32_t timeStamp, int32_t type, int32_t received);

#ifdef __cplusplus
}
#endif

#endif
