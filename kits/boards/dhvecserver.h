/* The streaming server of the Dahua VEC boards, as the board driver binds it
 * (libdhvecserver.so): the DH_Server entry points mirror HikServer.h's
 * MP4_Server ones with a larger start record; same server, same wire format
 * (ServerWire.h).
 */
#ifndef K3_DHVECSERVER_H
#define K3_DHVECSERVER_H

#include "ServerTypes.h"

#if defined(DHVECSERVER_BUILD)
#define DHVECSERVER_API __attribute__((visibility("default")))
#else
#define DHVECSERVER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* DH_ServerStart's record: bytes 0..127 one per channel, byte 128 the channel
 * count, bytes 132..135 a 32-bit value. */
enum { DH_SERVER_START_RECORD_SIZE = 136, DH_SERVER_MAX_CHANNELS = 128 };

DHVECSERVER_API int DH_ServerSetNetPort(uint16_t videoPort, uint16_t infoPort);
DHVECSERVER_API int DH_ServerSetTTL(int ttl);
DHVECSERVER_API int DH_ServerCheckPassword(SERVER_CHECK_PASSWORD_CALLBACK callback);
DHVECSERVER_API int DH_ServerSetCapIFrame(SERVER_CAP_IFRAME_CALLBACK callback);
DHVECSERVER_API int DH_ServerSetBufNum(int channel, int packets);
DHVECSERVER_API int DH_ServerMaxUser(int channel, int users);
DHVECSERVER_API int DH_ServerStart(const void* startRecord);
DHVECSERVER_API int DH_ServerWriteDataEx(int channel, const void* data, int length, int frameType, int keyFrame,
                                         int subStream);
DHVECSERVER_API int DH_ServerStop(void);

#ifdef __cplusplus
}
#endif

#endif
