/* The IP camera player library (libZPlay.so, "ZPlay.dll" to its callers):
 * RTSP connections that stream on their own threads, reconnect by themselves,
 * deliver encoded access units and decoded pictures through callbacks and
 * draw into video surfaces. Handles and integers are 32-bit; a handle of -1
 * means none. Callbacks run on the connection's thread; none runs after
 * Logout returns. Removing a frame or picture callback does not wait for a
 * call already under way (the caller may hold its own lock that the callback
 * takes). */
#ifndef K3_ZPLAY_H
#define K3_ZPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZPLAY_BUILD)
#define ZPLAY_API __attribute__((visibility("default")))
#else
#define ZPLAY_API
#endif

/* Where a connection draws: WND is a video surface handle (0 = nowhere);
 * the rectangle is relative to it. 20 bytes. */
typedef struct TOutInfo {
    int32_t WND;
    int32_t Left;
    int32_t Top;
    int32_t Width;
    int32_t Height;
} TOutInfo;

/* Status codes of StatusCallback. */
enum {
    ZP_STATUS_LOST = 3,     /* the stream stopped; the library keeps reconnecting */
    ZP_STATUS_RESTORED = 4  /* pictures arrive again after a loss */
};

/* Transports of Login. */
enum { ZP_PROTOCOL_AUTO = 0, ZP_PROTOCOL_TCP = 1, ZP_PROTOCOL_UDP = 2, ZP_PROTOCOL_HTTP = 3 };

typedef void (*StatusCallback)(void* user, int32_t code);
/* One access unit: header = one timing SEI NAL unit (Annex B), data = the
 * unit in Annex B with SPS and PPS before every key frame. Both buffers are
 * valid only during the call. */
typedef void (*FrameCallback)(void* user, const uint8_t* header, int32_t headerSize, const uint8_t* data,
                              int32_t dataSize);
/* One decoded picture, YUV 4:2:0 planar (I420), planes tightly packed. */
typedef void (*PictureCallback)(void* user, const uint8_t* pBuf, int32_t BufSize, int32_t BufWidth,
                                int32_t BufHeight);
/* Unused by this library's callers; kept for the entry table. */
typedef void (*PacketCallback)(void* user, const uint8_t* data, int32_t size);

ZPLAY_API int32_t Init(void);
ZPLAY_API void DeInit(void);
/* uri: rtsp://[user:password@]host[:port]/path in the system code page;
 * protocol ZP_PROTOCOL_*; mode must be 1. Returns a handle or -1. */
ZPLAY_API int32_t Login(const char* uri, int32_t protocol, int32_t mode, void* user, StatusCallback status);
/* Not supported: returns -1. */
ZPLAY_API int32_t LoginEx(const char* uri, int32_t protocol, int32_t mode, void* user, StatusCallback status,
                          int32_t timeoutMs);
/* The size of the stream's pictures once known; nonzero on success. */
ZPLAY_API int32_t GetInfo(int32_t handle, int32_t* width, int32_t* height);
/* Starts drawing into outInfo->WND (nothing when 0); mode must be 1. Nonzero on success. */
ZPLAY_API int32_t Play(int32_t handle, const TOutInfo* outInfo, int32_t mode);
ZPLAY_API int32_t SetOutParams(int32_t handle, const TOutInfo* outInfo);
/* Not supported: return 0. */
ZPLAY_API int32_t StartRecord(int32_t handle, const char* path);
ZPLAY_API int32_t StopRecord(int32_t handle);
ZPLAY_API int32_t SetImgStreamCallBack(int32_t handle, PictureCallback callback);
ZPLAY_API int32_t SetImgStreamParams(int32_t handle, int32_t width, int32_t height);
ZPLAY_API int32_t SetFrameCallBack(int32_t handle, FrameCallback callback);
ZPLAY_API int32_t SetPacketCallBack(int32_t handle, PacketCallback callback);
/* Ends streaming (joins the connection's thread); the handle stays until Logout. */
ZPLAY_API int32_t Stop(int32_t handle);
ZPLAY_API int32_t Logout(int32_t handle);
/* Writes the current picture as a JPEG file; nonzero on success. Waits up to
 * 3 s for a picture when the connection was not decoding. */
ZPLAY_API int32_t CapturePicture(int32_t handle, const char* path);

/* File playback is the record-file player's job: these fail. */
ZPLAY_API int32_t _zpOpen(const char* path, const TOutInfo* outInfo);
ZPLAY_API int32_t _zpGetFileTime(int32_t handle);
ZPLAY_API int32_t _zpGetPlayedTime(int32_t handle);
ZPLAY_API int32_t _zpSetPlayedTime(int32_t handle, int32_t timeMs);
ZPLAY_API int32_t _zpSetPause(int32_t handle, int32_t pause);
ZPLAY_API int32_t _zpOneByOne(int32_t handle);
ZPLAY_API int32_t _zpOneByOneBack(int32_t handle);
ZPLAY_API int32_t _zpOneByOneBackKey(int32_t handle);
ZPLAY_API int32_t _zpFast(int32_t handle);
ZPLAY_API int32_t _zpSlow(int32_t handle);
ZPLAY_API int32_t _zpSetImgStreamCallBack(int32_t handle, PictureCallback callback);
ZPLAY_API int32_t _zpClose(int32_t handle);

#ifdef __cplusplus
}
#endif

#endif
