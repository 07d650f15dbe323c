/* The Dahua network client library as the network board driver binds it
 * (libdhvecclient.so, "dhvecclient.dll"): shows and records the VEC boards
 * that another station serves (dhvecserver.h). Entry points as in
 * hikclient.h with DH_Client names and DH_ClientStart for the start; the
 * differences: the data callback's first argument is the remote channel
 * (m_bRemoteChannel of the connection), not the handle, and stream headers
 * arrive as ordinary packets without a signature. Default ports 5060, 5070. */
#ifndef K3_DHVECCLIENT_H
#define K3_DHVECCLIENT_H

#include "NetClientTypes.h"

#if defined(DHVECCLIENT_BUILD)
#define DHVECCLIENT_API __attribute__((visibility("default")))
#else
#define DHVECCLIENT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define K3_CLIENT_ENTRY(result, name, params) DHVECCLIENT_API result DH_Client##name params;
#include "ClientEntries.inc"
#undef K3_CLIENT_ENTRY
DHVECCLIENT_API int32_t DH_ClientStart(const CLIENT_VIDEOINFO* info, CLIENT_DATA_CALLBACK callback);

#ifdef __cplusplus
}
#endif

#endif
