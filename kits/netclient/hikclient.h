/* The Hikvision network client library as the network board driver binds it
 * (libhikclient.so, "hikclient.dll"): shows and records the DS-40xx boards
 * that another station serves (HikServer.h). Records and callbacks:
 * NetClientTypes.h.
 *
 * MP4_ClientSetNetPort(videoPort, infoPort): the serving station's ports for
 *     the next connections and channel queries (default 5050, 5060).
 * MP4_ClientStartup(message, receiver): non-zero on success; nothing is ever
 *     posted to the receiver. Cleanup stops every connection.
 * MP4_ClientGetServerChanNum(address): channels served there, 0 when none or
 *     unreachable (waits at most about 2 s).
 * MP4_ClientStart_Other(info, callback): opens a connection (in the
 *     background: the call never waits for the network); handle 0..255, -1
 *     when not started or all 256 are in use. A refused login or a lost
 *     connection ends the connection silently: no more data arrives.
 * MP4_ClientStartCapture / StopCapture(handle): the encoded stream goes to
 *     the callback, or no longer. Stream headers arrive as one packet that
 *     begins with "4HKH" followed by the header.
 * MP4_ClientSetCapPicCallBack(handle, callback or NULL): decoded pictures.
 * MP4_ClientStop(handle): closes the connection; no callback of it runs after
 *     the call returns (unless it is made from inside such a callback).
 * MP4_ClientSavePicFile(handle, path): the latest decoded picture as JPEG;
 *     0 when there is none. Functions returning int give non-zero on
 *     success unless said otherwise. */
#ifndef K3_HIKCLIENT_H
#define K3_HIKCLIENT_H

#include "NetClientTypes.h"

#if defined(HIKCLIENT_BUILD)
#define HIKCLIENT_API __attribute__((visibility("default")))
#else
#define HIKCLIENT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define K3_CLIENT_ENTRY(result, name, params) HIKCLIENT_API result MP4_Client##name params;
#include "ClientEntries.inc"
#undef K3_CLIENT_ENTRY
HIKCLIENT_API int32_t MP4_ClientStart_Other(const CLIENT_VIDEOINFO* info, CLIENT_DATA_CALLBACK callback);

#ifdef __cplusplus
}
#endif

#endif
