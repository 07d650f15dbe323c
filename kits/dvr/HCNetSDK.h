/* The Hikvision DVR network library as the DVR driver binds it
 * (libHCNetSDK.so, "HCNetSDK.dll"): log-in to a recorder, live streams drawn
 * into a video surface, the raw stream through a data callback, snapshots,
 * and an exception callback when a recorder's connection is lost. It speaks
 * to recorders such as k3dvrsim (wire format DvrWire.h); it is the second
 * face of the client core behind dhnetsdk.h.
 *
 * Handles: log-in and stream handles are 0..255; -1 means failure. Widths:
 * NET_DVR_CLIENTINFO keeps its field order with native widths: the window is
 * a 32-bit video surface handle widened to uintptr_t and the multicast
 * address a native pointer (24 bytes on 64-bit Linux). The data callback's
 * user value is 32 bits wide: give a number (a handle), not a pointer.
 * NET_DVR_DEVICEINFO_V30 keeps its 80-byte layout; only the serial number
 * and byChanNum are filled.
 *
 * NET_DVR_Init / NET_DVR_Cleanup: start the library / end every stream and
 *     log-in. Non-zero on success.
 * NET_DVR_SetConnectTime(waitMs, tries): for the next log-ins.
 * NET_DVR_SetExceptionCallBack_V30(message, window, callback, user): the
 *     callback runs once per lost log-in (type EXCEPTION_EXCHANGE, the
 *     log-in handle, handle -1) on a thread of the library; message and
 *     window are not used.
 * NET_DVR_Login_V30(address, port, user, password, info): the log-in handle,
 *     or -1 (NET_DVR_GetLastError tells why: 1 wrong name or password, 2 the
 *     recorder refuses log-ins now, 3 no answer, 4 too many log-ins).
 * NET_DVR_RealPlay(login, info): opens the live stream of channel
 *     info->lChannel (1-based) drawn into info->hPlayWnd; bit 31 of lLinkMode
 *     asks for the sub stream. Waits at most 3 s for the recorder. The
 *     stream handle, or -1.
 * NET_DVR_SetRealDataCallBack(stream, callback or NULL, user): the raw
 *     stream (data type NET_DVR_STREAMDATA: a timing SEI and an H.264 access
 *     unit per call, starting at a key frame; no system header is sent).
 *     Not among the entries the driver resolved at first: recording needs it.
 *     Callbacks run on the stream's thread; none runs after
 *     NET_DVR_StopRealPlay returns (unless called from inside one).
 * NET_DVR_CapturePicture(stream, path): the stream's next picture as a
 *     24-bit BMP file (waits up to 3 s).
 * NET_DVR_StopRealPlay(stream), NET_DVR_Logout(login): non-zero when the
 *     handle was open. */
#ifndef K3_HCNETSDK_H
#define K3_HCNETSDK_H

#include <stdint.h>

#if defined(HCNETSDK_BUILD)
#define HCNETSDK_API __attribute__((visibility("default")))
#else
#define HCNETSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NET_DVR_DEVICEINFO_V30 {
    uint8_t sSerialNumber[48]; /* zero-terminated */
    uint8_t byAlarmInPortNum;
    uint8_t byAlarmOutPortNum;
    uint8_t byDiskNum;
    uint8_t byDVRType;
    uint8_t byChanNum;         /* offset 52 */
    uint8_t byStartChan;
    uint8_t byAudioChanNum;
    uint8_t byIPChanNum;
    uint8_t byRes1[24];
} NET_DVR_DEVICEINFO_V30;

typedef struct NET_DVR_CLIENTINFO {
    int32_t lChannel;          /* 1-based */
    int32_t lLinkMode;         /* 0 TCP; bit 31: the sub stream */
    uintptr_t hPlayWnd;        /* video surface handle, 0 none */
    const char* sMultiCastIP;  /* not used */
} NET_DVR_CLIENTINFO;

#define NET_DVR_SYSHEAD 1
#define NET_DVR_STREAMDATA 2
#define EXCEPTION_EXCHANGE 0x8000
#define NET_DVR_SUBSTREAM_BIT 0x80000000u

typedef void (*REALDATACALLBACK)(int32_t lRealHandle, uint32_t dwDataType, const uint8_t* pBuffer, uint32_t dwBufSize,
                                 uint32_t dwUser);
typedef void (*EXCEPTIONCALLBACK)(uint32_t dwType, int32_t lUserID, int32_t lHandle, void* pUser);

HCNETSDK_API int NET_DVR_Init(void);
HCNETSDK_API int NET_DVR_Cleanup(void);
HCNETSDK_API int NET_DVR_SetConnectTime(uint32_t dwWaitTime, uint32_t dwTryTimes);
HCNETSDK_API int NET_DVR_SetExceptionCallBack_V30(uint32_t nMessage, uintptr_t hWnd, EXCEPTIONCALLBACK cb,
                                                  void* pUser);
HCNETSDK_API uint32_t NET_DVR_GetLastError(void);
HCNETSDK_API int32_t NET_DVR_Login_V30(const char* sDVRIP, uint16_t wDVRPort, const char* sUserName,
                                       const char* sPassword, NET_DVR_DEVICEINFO_V30* lpDeviceInfo);
HCNETSDK_API int NET_DVR_Logout(int32_t lUserID);
HCNETSDK_API int32_t NET_DVR_RealPlay(int32_t lUserID, const NET_DVR_CLIENTINFO* lpClientInfo);
HCNETSDK_API int NET_DVR_StopRealPlay(int32_t lRealHandle);
HCNETSDK_API int NET_DVR_SetRealDataCallBack(int32_t lRealHandle, REALDATACALLBACK cb, uint32_t dwUser);
HCNETSDK_API int NET_DVR_CapturePicture(int32_t lRealHandle, const char* sPicFileName);

#ifdef __cplusplus
}
#endif

#endif
