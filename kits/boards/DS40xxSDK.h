/* The capture-board library of the Hikvision DS-40xx boards, as the board
 * driver binds it (libDS40xxSDK.so). Our boards are simulated (BoardSim.h):
 * each channel draws a test picture, encodes it to H.264 and hands the packets
 * to the stream callback on the channel's own thread.
 *
 * Handles are channel handles from ChannelOpen (-1 on failure). Functions
 * returning int give 0 on success and a negative value on failure unless
 * their comment says otherwise.
 *
 * Packets handed to the stream callback (type codes below):
 *  - system header (0x80 / 0x2000): one timing-SEI-style stream-header NAL
 *    unit (common/TimingSei.h appendStreamHeader) whose payload is ours
 *    ("K3BH", version, channel, stream, width, height, frame rate); delivered
 *    first after every capture start and after every picture-format change;
 *  - I frame (1 / 0x400): timing SEI, SPS, PPS, IDR slice (Annex B);
 *  - P frame (2 / 0x800): timing SEI, slice;
 *  - motion data (0x10): for MotionAnalyzer only (layout of our own);
 *  - raw image (0x40): the channel's I420 picture (width * height * 3 / 2)
 *    while the image stream is on.
 * A channel without video signal delivers no video packets.
 */
#ifndef K3_DS40XXSDK_H
#define K3_DS40XXSDK_H

#include "BoardTypes.h"

#if defined(DS40XXSDK_BUILD)
#define DS40XX_API __attribute__((visibility("default")))
#else
#define DS40XX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define K3_BOARD_ENTRY(result, name, params) DS40XX_API result name params;
#include "BoardEntries.inc"
#undef K3_BOARD_ENTRY

#ifdef __cplusplus
}
#endif

#endif
