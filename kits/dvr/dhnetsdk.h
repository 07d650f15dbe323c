/* The Dahua DVR network library as the DVR driver binds it (libdhnetsdk.so,
 * "dhnetsdk.dll"): log-in to a recorder, live streams drawn into a video
 * surface, the raw stream and decoded pictures through a data callback,
 * snapshots, and a callback when a recorder's connection is lost. It speaks
 * to recorders such as k3dvrsim (wire format DvrWire.h).
 *
 * Handles: log-in and stream handles are small positive numbers (1..256);
 * 0 means failure. Widths: a window is a 32-bit video surface handle
 * (platform/VideoSurface.h) widened to uintptr_t; user values are passed
 * back unchanged at native pointer width (uintptr_t), so a caller may give a
 * pointer or a number. NET_DEVICEINFO keeps its 53-byte layout; only the
 * serial number and byChanNum are filled.
 *
 * CLIENT_Init(disconnect, user): non-zero on success. The disconnect
 *     callback runs once per lost log-in, on a thread of the library; the
 *     log-in stays until CLIENT_Logout.
 * CLIENT_SetConnectTime(waitMs, tries): for the next log-ins.
 * CLIENT_SetSnapRevCallBack(callback, user): accepted; snapshots of the
 *     recorder itself are not served (nothing is ever called).
 * CLIENT_Login(address, port, user, password, info, error): the log-in
 *     handle, or 0 with *error set (1 wrong name or password, 2 the recorder
 *     refuses log-ins now, 3 no answer, 4 too many log-ins).
 * CLIENT_StartRealPlay(login, channel, window, type, data, disconnect, user,
 *     waitMs): type 0 main stream, 3 second stream (1 and 2 also name the
 *     second stream); waits at most waitMs for the recorder. data, when
 *     given, receives the raw stream as CLIENT_SetRealDataCallBackEx with
 *     flags 1 would; the disconnect argument is not called. The stream
 *     handle, or 0. The live picture is drawn into window while it exists.
 * CLIENT_SetRealDataCallBackEx(stream, callback or NULL, user, flags):
 *     flags 1: the raw stream (data type 0: a timing SEI and an H.264 access
 *     unit per call, starting at a key frame); flags 4: decoded pictures (data
 *     type 2: planar I420, param = the address of a 36-byte DH_PICTURE_PARAM
 *     starting with width and height); NULL or flags 0 stops delivery.
 *     Callbacks run on the stream's thread; none runs after
 *     CLIENT_StopRealPlay returns (unless called from inside one).
 * CLIENT_CapturePicture(stream, path): writes the stream's next picture as a
 *     24-bit BMP file (waits up to 3 s); non-zero on success.
 * CLIENT_StopRealPlay(stream), CLIENT_Logout(login): non-zero when the handle
 *     was open. CLIENT_Cleanup(): ends every stream and log-in. */
#ifndef K3_DHNETSDK_H
#define K3_DHNETSDK_H

#include <stdint.h>

#if defined(DHNETSDK_BUILD)
#define DHNETSDK_API __attribute__((visibility("default")))
#else
#define DHNETSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NET_DEVICEINFO {
    uint8_t sSerialNumber[48]; /* zero-terminated */
    uint8_t byAlarmInPortNum;
    uint8_t byAlarmOutPortNum;
    uint8_t byDiskNum;
    uint8_t byDVRType;
    uint8_t byChanNum;         /* offset 52 */
} NET_DEVICEINFO;

/* The parameter record of a decoded picture (data type 2). */
typedef struct DH_PICTURE_PARAM {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nStride;           /* of the Y plane; U and V use (width+1)/2 */
    int32_t nFormat;           /* 0: I420 */
    int32_t reserved[5];
} DH_PICTURE_PARAM;

#define DH_DATA_RAW 0
#define DH_DATA_YUV 2
#define DH_FLAG_RAW 1
#define DH_FLAG_YUV 4

typedef void (*fDisConnect)(int32_t lLoginID, const char* pchDVRIP, int32_t nDVRPort, uintptr_t dwUser);
typedef void (*fRealDataCallBackEx)(int32_t lRealHandle, uint32_t dwDataType, const uint8_t* pBuffer,
                                    uint32_t dwBufSize, intptr_t param, uintptr_t dwUser);
typedef void (*fSnapRev)(int32_t lLoginID, const uint8_t* pBuf, uint32_t RevLen, uint32_t EncodeType,
                         uint32_t CmdSerial, uintptr_t dwUser);
typedef void (*fRealPlayDisConnect)(int32_t lOperateHandle, int32_t dwEventType, void* param, uintptr_t dwUser);

DHNETSDK_API int CLIENT_Init(fDisConnect cbDisConnect, uintptr_t dwUser);
DHNETSDK_API void CLIENT_Cleanup(void);
DHNETSDK_API void CLIENT_SetConnectTime(int32_t nWaitTime, int32_t nTryTimes);
DHNETSDK_API void CLIENT_SetSnapRevCallBack(fSnapRev OnSnapRevMessage, uintptr_t dwUser);
DHNETSDK_API int32_t CLIENT_Login(const char* pchDVRIP, uint16_t wDVRPort, const char* pchUserName,
                                  const char* pchPassword, NET_DEVICEINFO* lpDeviceInfo, int32_t* error);
DHNETSDK_API int CLIENT_Logout(int32_t lLoginID);
DHNETSDK_API int32_t CLIENT_StartRealPlay(int32_t lLoginID, int32_t nChannelID, uintptr_t hWnd, int32_t rType,
                                          fRealDataCallBackEx cbRealData, fRealPlayDisConnect cbDisconnect,
                                          uintptr_t dwUser, uint32_t dwWaitTime);
DHNETSDK_API int CLIENT_StopRealPlay(int32_t lRealHandle);
DHNETSDK_API int CLIENT_SetRealDataCallBackEx(int32_t lRealHandle, fRealDataCallBackEx cbRealData,
                                              uintptr_t dwUser, uint32_t dwFlag);
DHNETSDK_API int CLIENT_CapturePicture(int32_t hPlayHandle, const char* pchPicFileName);

#ifdef __cplusplus
}
#endif

#endif
