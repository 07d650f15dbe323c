/* The control client library of the ZELK relay servers, as the station's
 * ZELK driver binds it. One client per server: requests are 8-bit text
 * (lines ending in CR LF), each answered by one reply text. Callbacks run on
 * the client's own thread; the owner given at creation is passed back.
 *
 * Transport (this stand-in's choice): TCP; every request and every reply is
 * framed as a 4-byte little-endian length followed by that many bytes. A
 * lost connection is reported (connect callback, kind 1, ok 0) and connected
 * again in the background; the recovery is reported with ok 1. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KS_NOTICE_CALLBACK)(int client, const char* text);
typedef void (*KS_CONNECT_CALLBACK)(int client, void* owner, int kind, int ok);
typedef void (*KS_REPLY_CALLBACK)(int client, void* owner, const char* reply);

/* A client for address:port; -1 when none could be made. */
int KSClient_Create(const char* address, int port, void* owner, KS_NOTICE_CALLBACK notice);
/* Starts connecting; the connect callback reports the result (kind 1). */
int KSClient_Connect(int handle, int timeoutMs, KS_CONNECT_CALLBACK callback);
/* Queues one request; the reply callback gets the reply text. A request
 * that cannot be delivered gets no reply. */
int KSClient_DoRequest(int handle, const char* request, int timeoutMs, KS_REPLY_CALLBACK callback);
int KSClient_Disconnect(int handle, int flags);
/* Ends the client; no callback runs after it returns. */
int KSClient_Destroy(int handle);

/* The framing limit: longer requests are refused, longer replies end the connection. */
#define KS_MAX_MESSAGE (1 << 20)

#ifdef __cplusplus
}
#endif
