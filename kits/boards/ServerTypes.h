/* Callbacks and records shared by both faces of the simulated streaming
 * server (HikServer.h, dhvecserver.h). */
#ifndef K3_SERVERTYPES_H
#define K3_SERVERTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every peer is checked before anything is sent to it. name: the channel name
 * the peer asked for ("01" ...), password: its password text; neither is
 * zero-terminated. Returns 0 to accept, -1 to refuse. Runs on a thread of the
 * server (one per peer), without a lock of the server held. */
typedef int (*SERVER_CHECK_PASSWORD_CALLBACK)(const char* name, int nameLength, const char* password,
                                              int passwordLength);
/* A peer asks for a key frame of channel. */
typedef int (*SERVER_CAP_IFRAME_CALLBACK)(int channel);

#ifdef __cplusplus
}
#endif

#endif
