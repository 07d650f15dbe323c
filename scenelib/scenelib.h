/* scenelib: image analytics for add-on modules (motion and zone detectors,
 * picture watchdogs, object counting, picture matching, parallel-port input,
 * video writer, enhancement, colour conversion, picture-file tools). Plain C,
 * usable from C and C++.
 *
 * Frames are caller-owned 8-bit buffers: grey 1 byte a pixel, colour 3 bytes
 * a pixel, each row width x bytes-per-pixel rounded up to a multiple of 4.
 * YUV 4:2:0 frames are planar and unpadded: Y (width x height), then U and V
 * ((width / 2) x (height / 2) each). Widths and heights run from 1 to 16384;
 * a call with a null frame or a size outside that range does nothing and
 * gives the failure result stated with it. The library keeps no pointer to a
 * caller's buffer after a call returns, and never throws.
 *
 * Process-wide state (motion detector, regulators, templates, writer,
 * accumulator) is guarded inside the library; each detector still follows one
 * camera at a time. */
#ifndef K3_SCENELIB_H
#define K3_SCENELIB_H

#include <stdint.h>

#include "GlyphTools.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SCENELIB_API __attribute__((visibility("default")))
#else
#define SCENELIB_API
#endif

/* A one-byte truth value: 0 false, anything else true. */
typedef unsigned char scenelib_bool;

/* OpenCV's C image header (opencv2/core/types_c.h), for gray_nlm2. */
struct _IplImage;

/* ---- Diagnostics for a person at a desk (all off by default) ----------- */

/* Beeps (the motion detector's "learning finished") go to this hook; without
 * one they are silent unless diagnostics are on (then a BEL on stderr). */
typedef void (*scenelib_beep_fn)(int frequencyHz, int durationMs, void *context);
SCENELIB_API void scenelib_set_beep_hook(scenelib_beep_fn hook, void *context);

/* Pictures the library would show in its diagnostic windows ("video", the
 * counter windows) go to this hook, on the calling thread; it must copy what
 * it keeps. Nothing ever waits for a key. */
typedef void (*scenelib_show_fn)(const char *window, const unsigned char *pixels, int width, int height,
                                 int channels, int stride, void *context);
SCENELIB_API void scenelib_set_show_hook(scenelib_show_fn hook, void *context);

/* Diagnostics on: without a show hook each window's latest picture is saved
 * as <folder>/<window>.png. NULL or "" turns them off. The environment
 * variable SCENELIB_DEBUG=<folder> turns them on at load. */
SCENELIB_API void scenelib_set_debug(const char *folder);

/* ---- Motion detector (one per process) --------------------------------- */

/* Starts over: frames of width x height, reduced by scale (>= 1, the reduced
 * picture at most 704 x 576 pixels), region of interest roi = {left, top,
 * right, bottom} in frame pixels (clamped to the frame). A bad scale, size or
 * roi leaves the detector idle: MD_Run then reports nothing. */
SCENELIB_API void MD_Start(int learnFrames, int persistThreshold, int width, int height, const int roi[4], int scale);

/* One frame; writes the moving regions as {left, top, right, bottom} in
 * percent of the frame into rects and returns how many. rects must hold as
 * many regions as the frame can have: new code uses MD_RunCapped. */
SCENELIB_API int MD_Run(const uint8_t *grey, int rects[][4], float alpha, int diffThreshold, int relearn);

/* MD_Run writing at most maxRects regions; returns the number written. */
SCENELIB_API int MD_RunCapped(const uint8_t *grey, int rects[][4], int maxRects, float alpha, int diffThreshold,
                              int relearn);

/* ---- Zone detectors on an 88 x 72 thumbnail (up to 64 instances) ------- */

/* A new instance: 0, 1, 2 ... 63; -1 once all 64 are handed out. */
SCENELIB_API int MDD_Start(void);
/* flags[i] = 1 when more than percent % of zone i (percent rectangle) changes.
 * Does nothing (flags untouched) for an unknown or busy instance, zoneCount
 * outside 1..15, or a null pointer. */
SCENELIB_API void MDD_Run(int instance, const uint8_t *grey, int width, int height, const int zones[][4],
                          int zoneCount, int diffThreshold, int percent, int flags[]);
SCENELIB_API void MDD_Stop(void);

/* ---- Brightness / contrast regulation (channels 0..63) ----------------- */

SCENELIB_API void ARU_Start(int channel, scenelib_bool resetBrightness, scenelib_bool resetContrast);
SCENELIB_API void ARU_Run(int channel, const uint8_t *grey, int width, int height, int *brightness, int *contrast,
                          scenelib_bool regulateBrightness, scenelib_bool regulateContrast);

/* ---- Lens obstruction / defocus alarm ---------------------------------- */

/* Measures the fine detail below the first 70 rows; when it is below
 * threshold, writes "ALARM!" into the frame and returns 1. Frames of 70 rows
 * or fewer return 0. */
SCENELIB_API scenelib_bool close_run(int channel, uint8_t *grey, int width, int height, int threshold);

/* ---- Object counting ---------------------------------------------------- */

SCENELIB_API void CNT_start(const char *name, int code, int ignored);
/* Counts objects crossing the zone x1,y1 - x2,y2 of a colour frame. Returns the
 * total, -1 once after a parallel-port contact, 0 when there is nothing to do
 * (a code without a slot, a null pointer, an empty zone, step < 1, window < 0).
 * points receives at most 50 points per lane: 50 for a single code, 150 for a
 * group (codes 0, 8, 16). */
SCENELIB_API int CNT_run(const char *name, int code, const uint8_t *frame, int width, int height, int points[][2],
                         int *count, int threshold, int margin, int x1, int y1, int x2, int y2, int window,
                         int *maxCount, int ignored16, int *passed, int ignored18, int ignored19, int *minArea,
                         scenelib_bool keep3rd, scenelib_bool keep2nd, scenelib_bool keep1st, int step);
/* The object mask of a colour frame into a grey frame of the same size;
 * k from 0 to width + height. */
SCENELIB_API void CNT_rgb2bw(const uint8_t *colour, int width, int height, int ignored4, int ignored5, int threshold,
                             int k, scenelib_bool keep3rd, scenelib_bool keep2nd, scenelib_bool keep1st,
                             uint8_t *mask);
SCENELIB_API void CNT_load_templ(void);

/* 1 while data line `bit` (0..7) of the parallel port at 0x278 is held low.
 * The port is the /dev/parportN whose base address is 0x278, or the device
 * named by SCENELIB_PARPORT; 0 when there is none. */
SCENELIB_API int inpdev8(int bit);

/* ---- Picture matching --------------------------------------------------- */
/* The SSE_ pictures are grey and packed: width x height bytes, no row padding.
 * Rectangles are {left, top, right, bottom} in pixels, right and bottom
 * inclusive. */

/* Remembers the template; 1 stored, 0 for a null pointer, a picture above
 * 704 x 576 pixels or a rectangle not inside the picture. */
SCENELIB_API int SSE_SetTemplate(const uint8_t *grey, int width, int height, const int rect[4]);
/* Finds the template in a picture of the template's width; writes where into
 * rect and returns the similarity 0..1 (0.0 when it cannot run). */
SCENELIB_API double SSE_SimilarityEx(const uint8_t *grey, int width, int height, int rect[4]);
/* Best match of templ in image: x in the low 32 bits, y in the high 32 bits;
 * -1 (both halves -1) when the template is empty or larger than the image. */
SCENELIB_API int64_t find_templ(const uint8_t *templ, int tw, int th, const uint8_t *image, int iw, int ih);
/* Similarity in percent of the centred common parts of two grey pictures. */
SCENELIB_API int compare2images(const uint8_t *a, int aw, int ah, const uint8_t *b, int bw, int bh);

/* ---- Video writer (one per process, grey, MPEG-4 in AVI) ----------------- */

/* 0 opened, -1 failed. A writer still open is closed first. */
SCENELIB_API int writer_start(const char *fileName, int fps, int width, int height);
/* Frames of another size than the writer's are not written. */
SCENELIB_API void writer_write(const uint8_t *grey, int width, int height);
/* A YUV 4:2:0 frame, converted to RGB and written as the writer's grey. */
SCENELIB_API void writer_write_rgb(const uint8_t *yuv420, int width, int height);
SCENELIB_API void writer_stop(void);

/* ---- Enhancement --------------------------------------------------------- */
/* Radii >= 0 and h > 0; otherwise nothing is written. */

SCENELIB_API void gray_nlm2(const struct _IplImage *in, struct _IplImage *out, int patchRadius, int searchRadius,
                            float h);
SCENELIB_API void GrayNlm2RGB(const uint8_t *src, uint8_t *dst, int width, int height, int patchRadius,
                              int searchRadius, double h);
SCENELIB_API void yuv_nlm2(const uint8_t *yuvIn, uint8_t *yuvOut, int width, int height, int patchRadius,
                           int searchRadius, float h);
/* Deblurs a colour frame (disc radius 1 .. max(width, height)); returns the
 * entropy in bits of the result's third channel, -1.0 when refused. */
SCENELIB_API double Wiener2RGB(const uint8_t *src, uint8_t *dst, int width, int height, int radius, double noise);

/* Colour filters; dst may be src. */
SCENELIB_API void HistEqRGB(const uint8_t *src, uint8_t *dst, int width, int height);
SCENELIB_API void HistEqY(const uint8_t *src, uint8_t *dst, int width, int height);
SCENELIB_API void NormRGB(const uint8_t *src, uint8_t *dst, int width, int height);
SCENELIB_API void NormY(const uint8_t *src, uint8_t *dst, int width, int height);
SCENELIB_API void SmoothRGB(const uint8_t *src, uint8_t *dst, int width, int height);
SCENELIB_API void BrightnessRGB(const uint8_t *src, uint8_t *dst, int width, int height, int delta);
SCENELIB_API void BrightnessY(const uint8_t *src, uint8_t *dst, int width, int height, int delta);

/* Long exposure: the sum of the frames since acc_start, stretched. */
SCENELIB_API void acc_start(int width, int height);
SCENELIB_API void acc_run(const uint8_t *yuvIn, uint8_t *yuvOut, int width, int height);
SCENELIB_API void acc_stop(void);

/* ---- Colour conversion ---------------------------------------------------- */
/* The YUV side needs even widths and heights; odd ones are refused. */

SCENELIB_API void yuv_init_tbl(void);
/* YUV 4:2:0 (video range) to a colour frame in R, G, B byte order. */
SCENELIB_API void yuv2rgb420(const uint8_t *yuv, uint8_t *rgb, int width, int height);
/* A colour frame in R, G, B byte order to full-range YUV 4:2:0. */
SCENELIB_API void rgb2yuv422(const uint8_t *rgb, uint8_t *yuv, int width, int height);
SCENELIB_API void yuv_scale(const uint8_t *yuv, uint8_t *rgbOut, int width, int height, int outWidth,
                            int outHeight);

#ifdef __cplusplus
}
#endif

#endif
