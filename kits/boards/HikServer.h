/* The streaming server of the DS-40xx boards, as the board driver binds it
 * (libHikServer.so): the driver hands it every packet to serve, the server
 * sends them over TCP to the peers that passed the password callback.
 * Wire format: ServerWire.h. Booleans are int (non-zero true).
 */
#ifndef K3_HIKSERVER_H
#define K3_HIKSERVER_H

#include "ServerTypes.h"

#if defined(HIKSERVER_BUILD)
#define HIKSERVER_API __attribute__((visibility("default")))
#else
#define HIKSERVER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* MP4_ServerStart's record: bytes 0..63 one per channel (non-zero: the
 * channel exists), byte 64 the channel count, bytes 68..71 a 32-bit value. */
enum { MP4_SERVER_START_RECORD_SIZE = 72, MP4_SERVER_MAX_CHANNELS = 64 };

/* videoPort: TCP port of the video sessions (0: any free port, see
 * BoardSim.h servingPorts); infoPort: TCP port that answers the channel
 * count. Takes effect at the next MP4_ServerStart. */
HIKSERVER_API int MP4_ServerSetNetPort(uint16_t videoPort, uint16_t infoPort);
/* Accepted and ignored: all serving is TCP. */
HIKSERVER_API int MP4_ServerSetTTL(int ttl);
HIKSERVER_API int MP4_ServerCheckPassword(SERVER_CHECK_PASSWORD_CALLBACK callback);
HIKSERVER_API int MP4_ServerSetCapIFrame(SERVER_CAP_IFRAME_CALLBACK callback);
/* Packets queued per peer before the oldest are dropped (default 80). */
HIKSERVER_API int MP4_ServerSetBufNum(int channel, int packets);
/* Peers per channel (default 30); more are refused. */
HIKSERVER_API int MP4_ServerMaxUser(int channel, int users);
/* Starts listening; non-zero on success (0 when a port is taken or the
 * record is malformed or the server runs already). */
HIKSERVER_API int MP4_ServerStart(const void* startRecord);
/* Queues one packet for the peers of channel and stream (0 main, 1 sub).
 * Copies the data; never blocks on a peer. Returns 0, -1 when not started or
 * for bad arguments. */
HIKSERVER_API int MP4_ServerWriteDataEx(int channel, const void* data, int length, int frameType, int keyFrame,
                                        int subStream);
/* Disconnects every peer and stops listening (within 40 ms). */
HIKSERVER_API int MP4_ServerStop(void);

#ifdef __cplusplus
}
#endif

#endif
