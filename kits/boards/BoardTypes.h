/* Types, packet codes and callbacks shared by both faces of the simulated
 * capture-board library (DS40xxSDK.h, dhvecsystem.h). */
#ifndef K3_BOARDTYPES_H
#define K3_BOARDTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Packet type codes of the stream callback. */
enum {
    PktIFrames = 0x0001,
    PktPFrames = 0x0002,
    PktBBPFrames = 0x0004,
    PktAudioFrames = 0x0008,
    PktMotionDetection = 0x0010,
    PktOrigImage = 0x0040,
    PktSysHeader = 0x0080,
    PktSubIFrames = 0x0400,
    PktSubPFrames = 0x0800,
    PktSubBBPFrames = 0x1000,
    PktSubSysHeader = 0x2000
};

/* Video standards of SetDefaultVideoStandard (our boards always run 25 fps PAL
 * timing; the value is only stored). */
enum { StandardNone = 0, StandardNTSC = 1, StandardPAL = 2 };

/* Picture format codes of the DS-40xx encoders. */
enum {
    ENC_CIF_FORMAT = 0,   /* 352 x 288 */
    ENC_QCIF_FORMAT = 1,  /* 176 x 144 */
    ENC_2CIF_FORMAT = 2,  /* 704 x 288 */
    ENC_4CIF_FORMAT = 3,  /* 704 x 576 */
    ENC_DCIF_FORMAT = 7   /* 528 x 384 */
};

/* The rectangle of StartVideoPreview and SetupMotionDetection (inclusive
 * right/bottom for motion regions, as the driver passes 0,0,703,575). */
typedef struct DS_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} DS_RECT;

/* GetBoardDetail's record: 68 bytes, cleared by the caller. */
typedef struct DS_BOARD_DETAIL {
    int32_t type;          /* board model code */
    int32_t firstChannel;  /* channel number of the board's first input */
    int32_t channelCount;  /* inputs of this board */
    uint8_t reserved[56];
} DS_BOARD_DETAIL;

/* An OSD code in a SetOsdDisplayMode line: replaced by the clock field. */
enum {
    OSD_YEAR2 = 0x9001,   /* year, two digits */
    OSD_MONTH2 = 0x9003,  /* month, two digits */
    OSD_DAY = 0x9004,
    OSD_HOUR24 = 0x9007,
    OSD_MINUTE = 0x9009,
    OSD_SECOND = 0x900A
};

/* Every encoded packet of every channel; returns 0. Runs on the channel's
 * encoder thread; the kit holds no lock of its own while calling it. */
typedef int (*STREAM_DIRECT_READ_CALLBACK)(int channel, void* data, int length, int frameType, void* context);
/* A decoded picture of the channel is in the buffer given to SetImageStream. */
typedef void (*IMAGE_STREAM_CALLBACK)(int channel, void* context);

#ifdef __cplusplus
}
#endif

#endif
