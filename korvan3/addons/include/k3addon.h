/* k3addon.h - the interface between the Korvan3 station and its add-on
 * libraries, for Linux on x86-64. Plain C (C99 or later, or C++); the one
 * header an add-on writer compiles against.
 *
 * WHAT AN ADD-ON IS
 * An add-on is a shared library with the extension ".k3a" in the station's
 * "Addons" folder (<station home>/Addons, then the folder of the add-ons
 * shipped with the program; a file in the home replaces a shipped one of the
 * same name). The station loads them at start-up in the order of their file
 * names (byte order), so the order is the same on every start. A camera
 * add-on (K3_DT_CAM) becomes a detector of every camera whose kind it accepts:
 * it receives the camera's decoded pictures and can raise alarms, record and
 * show the camera. Any add-on may ask for a folding panel in the main window.
 *
 * HOW THE STATION CALLS IT
 * Loading, in this order: GetIco, GetInfo, Init (a false answer drops the
 * add-on, after its Destroy), then the station looks every other export up,
 * then GetInfoEx (when present) for indices 0, 1, 2 and 3. Every required
 * export is looked up before Init runs, so a library that lacks one is never
 * initialised; the station logs "INCORRECT ADDON! Can`t find procedure "
 * followed by the export's name, shows it in a box "Error : LoadAddons | ..."
 * and loads the others. Add-ons of the archive player's kinds (device type 3
 * or more) are initialised and then unloaded again at start-up.
 * At shutdown: picture delivery stops, every active detector is deactivated
 * (Deactivate), queued ExecuteInMainThread procedures are dropped, Destroy is
 * called, the library is unloaded. Nothing calls into an add-on after that.
 *
 * THREADS
 * GetIco, GetInfo, GetInfoEx, Init, Show, Hide, SetColor, Select, SetLang and
 * Destroy run on the station's user-interface thread. Activate and Deactivate
 * run on whichever thread switches the detector - usually the detector plan
 * checker's thread, sometimes the user-interface thread. Picture receivers run
 * on the camera's delivery thread. An add-on must accept all of these.
 *
 * CHOICES FOR x86-64 (where the 32-bit Windows interface had other details)
 * - Calling convention: the platform's C convention everywhere (System V
 *   AMD64). There is no stdcall, register convention or method pointer: where
 *   the 32-bit interface passed a method (code address + object address), a
 *   plain C function pointer is passed together with a context pointer, which
 *   is handed back as the first argument of the function.
 * - Booleans are one byte (K3BOOL): 0 false, anything else true.
 * - Service names are NUL-terminated UTF-16 strings (char16_t), as before.
 * - The information record (124 bytes) and the GetInfoEx sizes (1, 1, 1, 8)
 *   are byte-exact as before; text in the records is 8-bit text in the
 *   station's code page (UTF-8 on most systems; KORVAN3_CODEPAGE names
 *   another), stored as a length byte followed by the characters.
 * - GetIco returns a small pixel record (K3AddonIcon: width, height, stride,
 *   BGRA pixels) that the station copies at once; the add-on keeps ownership
 *   of its memory.
 * - The camera face (K3SimpleCam) is a C struct that starts with its size and
 *   a version. It carries 32-bit numbers from the station's handle table, never
 *   a pointer to a station object: a K3SimpleCam pointer or camera number that
 *   is not a live camera is refused.
 * - Window handles (K3WND) are the native window ids of the desktop (X11
 *   window ids; QWidget::winId() in a Qt program). A Qt add-on in the same
 *   process adopts a panel window with QWidget::find(Wnd) and builds its
 *   widgets as children of it; an add-on with another toolkit may use the id
 *   as a foreign parent window. An add-on that can do neither draws nothing;
 *   the station goes on.
 * - Pictures handed to receivers are YUV 4:2:0 planar (I420): a Y plane of
 *   BufWidth x BufHeight bytes, then a U and a V plane of (BufWidth / 2) x
 *   (BufHeight / 2) bytes each, no row padding; BufSize = BufWidth x BufHeight
 *   x 3 / 2. The buffer belongs to the camera and is valid only during the call.
 * - Everything the add-on hands to the station (buffers, strings, records) is
 *   read only within the size the add-on gave; strings without a size are read
 *   up to their NUL, at most K3_MAX_NAME_CHARS characters.
 * - Exports are looked up by their plain C names (build with hidden
 *   visibility and K3ADDON_EXPORT on the exports). A C++ add-on built with GCC
 *   should use -fno-gnu-unique: a unique symbol keeps the library in memory
 *   after the station has unloaded it.
 */
#ifndef KORVAN3_K3ADDON_H
#define KORVAN3_K3ADDON_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define K3ADDON_EXPORT __attribute__((visibility("default")))
#else
#define K3ADDON_EXPORT
#endif

/* A one-byte truth value: 0 false, anything else true. */
typedef uint8_t K3BOOL;

/* A native window id of the desktop. */
typedef uint64_t K3WND;

/* Strings handed over without a size are read up to this many characters. */
#define K3_MAX_NAME_CHARS 256

/* ---- What an add-on attaches to (device type of the information record) - */
enum {
    K3_DT_CAM = 0,            /* camera add-on: a detector of every camera it accepts */
    K3_DT_SERVER = 1,
    K3_DT_ALONE = 2,          /* only a panel of its own */
    K3_DT_PLAYER_CAM = 3,     /* 3, 4, 5: the archive player's kinds, dropped by the station */
    K3_DT_PLAYER_SERVER = 4,
    K3_DT_PLAYER_ALONE = 5
};

/* ---- Languages (SetLang) ------------------------------------------------- */
enum { K3_LANG_UKR = 0, K3_LANG_ENG = 1, K3_LANG_RUS = 2 };

/* ---- Camera kinds (the bits of the camera-kind mask) --------------------- */
/* A camera of kind k accepts an add-on when bit (k mod 32) of the low 32
 * bits of the add-on's mask is set; the default mask -1 accepts all. */
enum {
    K3_CT_RUNTIME = 0, K3_CT_ARCHIVE = 1, K3_CT_HIK_BOARD = 2, K3_CT_IPCAM = 3, K3_CT_VEC_BOARD = 4,
    K3_CT_NET_HIK = 5, K3_CT_NET_VEC = 6, K3_CT_HIK_SUBCHANNEL = 7, K3_CT_VEC_SUBCHANNEL = 8,
    K3_CT_ZELK = 9, K3_CT_DVR = 10, K3_CT_DAHUA_DVR = 11, K3_CT_HIKVISION_DVR = 12, K3_CT_ZPLAY = 13
};

/* ---- The information record (GetInfo), 124 bytes ------------------------ */
/* offset 0: DeviceType (1 byte); 1: ShowPanel (0/1); 2: Name, String[20]
 * (a length byte, then up to 20 characters); 23: Description, String[100].
 * All members are bytes, so the struct has no padding. */
#define K3_ADDON_INFO_SIZE 124
typedef struct K3AddonInfo {
    uint8_t DeviceType;
    uint8_t ShowPanel;
    uint8_t Name[21];
    uint8_t Description[101];
} K3AddonInfo;

/* ---- GetInfoEx indices and the sizes the station passes ----------------- */
#define K3_INFOEX_SHOW_IN_SETTINGS 0 /* 1 byte, default 1: offered in the camera settings */
#define K3_INFOEX_NEED_IMG_STREAM 1  /* 1 byte, default 1: wants decoded pictures */
#define K3_INFOEX_AUTO_ACTIVATE 2    /* 1 byte, default 0: detectors on regardless of plans */
#define K3_INFOEX_CAM_TYPE 3         /* 8 bytes, little-endian int64, default -1: camera-kind mask */

/* ---- The icon (GetIco) --------------------------------------------------- */
/* Width x Height pixels, 1 to 256 each; Stride bytes per row (at least
 * Width x 4); each pixel B, G, R, A (straight alpha). The station reads
 * Height x Stride bytes from Pixels and copies them before GetIco's caller
 * goes on; it shows the icon at 16 x 16. NULL or a bad record: a blank icon. */
typedef struct K3AddonIcon {
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    const uint8_t *Pixels;
} K3AddonIcon;

/* ---- Host services (GetFunction) ----------------------------------------- */
/* Any station function is looked up by its NUL-terminated UTF-16 name; an
 * unknown name gives NULL. Cast the result to the type named beside it. */
typedef void (*K3Proc)(void);
typedef K3Proc (*K3GetFunction)(void *Context, const char16_t *Name);

/* "GetTree": the cameras of every source in tree order (archive cameras
 * included). When Buffer is not NULL, record i (K3_TREE_RECORD_SIZE bytes) is
 * written at Buffer + i x 162 while BufSize >= (i + 1) x 162: offset 0, source
 * name String[50]; offset 51, camera name String[10]; bytes 62..161 are left
 * as they were. Returns the number of all cameras, also when fewer records fit. */
#define K3_TREE_RECORD_SIZE 162
typedef int32_t (*K3GetTreeProc)(void *Buffer, int32_t BufSize);

/* "Who": which program hosts the add-on: 0, the station. */
typedef int32_t (*K3WhoProc)(void);

/* "ExternalCamAction": Action 2 shows camera CamName of source ServerName in
 * the add-on's window Wnd (it moves there when it is shown elsewhere); 3 stops
 * showing it; 4 tells it that Wnd changed its size. Names compare exactly.
 * Returns 0 done, -1 not done (unknown camera, Action outside 2..4, Wnd not a
 * window of this process). Reserved is not used. */
enum { K3_CAM_ACTION_SHOW = 2, K3_CAM_ACTION_STOP = 3, K3_CAM_ACTION_RESIZE = 4 };
typedef int32_t (*K3ExternalCamActionProc)(int32_t Action, const char16_t *ServerName, const char16_t *CamName,
                                           int32_t Reserved, K3WND Wnd);

/* "ExecuteInMainThread": Proc(Data) runs later on the user-interface thread
 * (always queued, also when called there). Nonzero when queued; 0 once the
 * station shuts down (queued procedures are then dropped, never run). */
typedef void (*K3MainThreadProc)(void *Data);
typedef intptr_t (*K3ExecuteInMainThreadProc)(void *Data, K3MainThreadProc Proc);

/* "ExecuteInMainThread_function": Func(Data) runs on the user-interface
 * thread and its result is returned; called on that thread it runs at once.
 * The caller waits, so never call it from a picture receiver while the
 * user-interface thread may wait for that receiver (removing it, for
 * example). Once the station has begun to shut down it returns 0 without
 * running Func, also to callers already waiting. */
typedef intptr_t (*K3MainThreadFunc)(void *Data);
typedef intptr_t (*K3ExecuteInMainThreadFunctionProc)(void *Data, K3MainThreadFunc Func);

/* "GetCamInfo": fills Size bytes of Out with 0, then by InfoType: 0 camera
 * name, 1 source name, 3 user name, 4 password of the source (3 and 4 only
 * for IP cameras, K3_CT_ZPLAY) as a length byte and the characters - false
 * when empty or when length + 1 > Size; 2: the source's RTSP port as 16 bits
 * (IP cameras, Size >= 2). Cam is the Data number of a K3SimpleCam; another
 * number gives false. */
enum { K3_CAMINFO_NAME = 0, K3_CAMINFO_SOURCE = 1, K3_CAMINFO_PORT = 2, K3_CAMINFO_USER = 3,
       K3_CAMINFO_PASSWORD = 4 };
typedef K3BOOL (*K3GetCamInfoProc)(int32_t InfoType, uint32_t Cam, void *Out, int32_t Size);

/* ---- Pictures ----------------------------------------------------------- */
/* One decoded picture (I420, see above). nPort is the driver's channel
 * number (0 where it has none); pExtraData/ExtraDataSize are NULL/0. */
typedef void (*K3ImgStreamProc)(void *Context, int32_t nPort, const uint8_t *pBuf, int32_t BufSize,
                                int32_t BufWidth, int32_t BufHeight, const void *pExtraData,
                                int32_t ExtraDataSize);

/* ---- The camera face ----------------------------------------------------- */
/* Handed to Activate, Deactivate and Select; valid from the first Activate of
 * any add-on on the camera until the camera is deleted (after Deactivate).
 * Every function takes the face as Self. Play, Stop, StartRec and StopRec
 * return no defined value. */
#define K3_SIMPLECAM_VERSION 1
typedef struct K3SimpleCam K3SimpleCam;
struct K3SimpleCam {
    uint32_t Size;    /* sizeof(K3SimpleCam) of the station */
    uint32_t Version; /* K3_SIMPLECAM_VERSION */
    uint32_t Data;    /* the camera's number in the station's handle table (GetCamInfo) */
    uint32_t Reserved0;
    uint8_t Name[21];       /* camera name, String[20] */
    uint8_t Caption[31];    /* the camera's detector label, String[30] */
    uint8_t ServerName[21]; /* source name, String[20] */
    uint8_t Reserved1[7];
    const volatile uint8_t *Displayed; /* the camera's "shown in a cell" flag (1 byte) */
    const volatile uint8_t *Rec;       /* the camera's "recording" flag (1 byte) */
    /* An alarm of this add-on's detector: UserObj is the value given to Activate. */
    void (*Reaction)(K3SimpleCam *Self, int32_t UserObj);
    /* Shows the camera in the first free cell (monitors in order). */
    K3BOOL (*Play)(K3SimpleCam *Self);
    K3BOOL (*Stop)(K3SimpleCam *Self);
    /* An alarm recording (no after-record time) and its end. */
    K3BOOL (*StartRec)(K3SimpleCam *Self);
    K3BOOL (*StopRec)(K3SimpleCam *Self);
    void *GetScreenShot; /* always NULL */
    /* The window the camera's picture is drawn into, 0 when not shown. The two
     * arguments are not used. */
    K3WND (*FGetDisplay)(K3SimpleCam *Self, int32_t Unused1, int32_t Unused2);
    /* Switches the camera's picture delivery; true when it is now as asked. */
    K3BOOL (*SetImgStream)(K3SimpleCam *Self, K3BOOL Value);
    /* Picture receivers. The first one added switches the camera's delivery
     * on, removing the last switches it off. Receivers are called in the
     * order they were added; one pair may be added twice and is then called
     * twice. Del removes the first matching pair; once it returns the
     * receiver is never called again (when a receiver removes itself during
     * its own call, that call finishes first). A receiver may add or remove
     * receivers while it runs. Answers 1 done, 0 not done. */
    int32_t (*AddImgStreamCallBack)(K3SimpleCam *Self, K3ImgStreamProc Proc, void *Context);
    int32_t (*DelImgStreamCallBack)(K3SimpleCam *Self, K3ImgStreamProc Proc, void *Context);
};

/* ---- Exports of an add-on library ---------------------------------------- */
/* Required: GetIco, GetInfo, Init, Show, Hide, SetColor, Activate,
 * Deactivate, Select, SetLang. Optional: GetInfoEx, Destroy, ShowEx and
 * SelectScreen (the last two are looked up when present and never called). */
typedef const K3AddonIcon *(*K3GetIcoProc)(void);
typedef void (*K3GetInfoProc)(void *Info, int32_t Size);
typedef void (*K3GetInfoExProc)(int32_t Index, int32_t Zero, void *Buffer, int32_t Size);
typedef K3BOOL (*K3InitProc)(K3GetFunction GetFunction, void *Context);
typedef void (*K3ShowProc)(K3WND Wnd);
typedef void (*K3HideProc)(void);
typedef void (*K3SetColorProc)(uint32_t BackColor, uint32_t FontColor); /* colours 0x00BBGGRR */
typedef K3BOOL (*K3ActivateProc)(K3SimpleCam *Cam, int32_t UserObj);
typedef K3BOOL (*K3DeactivateProc)(K3SimpleCam *Cam);
typedef void (*K3SelectProc)(K3SimpleCam *Cam);
typedef void (*K3SetLangProc)(int32_t Lang);
typedef void (*K3DestroyProc)(void);

#ifndef K3ADDON_NO_PROTOTYPES
/* The add-on's icon, copied by the station (once, at loading). */
K3ADDON_EXPORT const K3AddonIcon *GetIco(void);
/* Fills the 124-byte information record (Size = 124). */
K3ADDON_EXPORT void GetInfo(void *Info, int32_t Size);
/* Writes at most Size bytes of the value of Index into Buffer. */
K3ADDON_EXPORT void GetInfoEx(int32_t Index, int32_t Zero, void *Buffer, int32_t Size);
/* Keeps GetFunction and Context for the services; false: not loaded. */
K3ADDON_EXPORT K3BOOL Init(K3GetFunction GetFunction, void *Context);
/* Its panel (folding panel expanded, or camera settings) is Wnd. */
K3ADDON_EXPORT void Show(K3WND Wnd);
K3ADDON_EXPORT void Hide(void);
K3ADDON_EXPORT void SetColor(uint32_t BackColor, uint32_t FontColor);
/* Its detector on camera Cam is switched on; UserObj is the detector's
 * position in the camera's detector list, to be given to Reaction. */
K3ADDON_EXPORT K3BOOL Activate(K3SimpleCam *Cam, int32_t UserObj);
K3ADDON_EXPORT K3BOOL Deactivate(K3SimpleCam *Cam);
/* Chosen in the settings of camera Cam. */
K3ADDON_EXPORT void Select(K3SimpleCam *Cam);
K3ADDON_EXPORT void SetLang(int32_t Lang);
K3ADDON_EXPORT void Destroy(void);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is part of the interface. */
#ifdef __cplusplus
static_assert(sizeof(K3AddonInfo) == K3_ADDON_INFO_SIZE, "information record");
static_assert(offsetof(K3SimpleCam, Displayed) == 96 && offsetof(K3SimpleCam, Reaction) == 112 &&
                  offsetof(K3SimpleCam, DelImgStreamCallBack) == 184 && sizeof(K3SimpleCam) == 192,
              "camera face");
#else
_Static_assert(sizeof(K3AddonInfo) == K3_ADDON_INFO_SIZE, "information record");
_Static_assert(offsetof(K3SimpleCam, Displayed) == 96 && offsetof(K3SimpleCam, Reaction) == 112 &&
                   offsetof(K3SimpleCam, DelImgStreamCallBack) == 184 && sizeof(K3SimpleCam) == 192,
               "camera face");
#endif

#endif /* KORVAN3_K3ADDON_H */
