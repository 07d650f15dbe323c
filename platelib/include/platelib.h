/* platelib: vehicle plate recognition for add-on modules.
 *
 * Reads licence plates from 8-bit grey video frames: finds the plate,
 * straightens and normalises it, separates the characters and reads them with
 * the OCR engine; over the frames of one vehicle passage it collects the
 * readings and, when the passage is over, votes one plate text out of them.
 *
 * Conventions of every function below:
 *  - pictures are 8-bit grey, one byte per pixel, each row padded to a
 *    multiple of 4 bytes (row stride = (width + 3) & ~3);
 *  - text arguments are NUL-terminated UTF-8; paths likewise;
 *  - the library keeps one state per process (one OCR engine, one template
 *    list, one passage): call it from one thread at a time;
 *  - null pointers, zero or absurd sizes are answered with "nothing found",
 *    never with a crash or a write outside the caller's buffers. */
#ifndef PLATELIB_H
#define PLATELIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PLATELIB_BUILD)
#define PLATELIB_API __attribute__((visibility("default")))
#else
#define PLATELIB_API
#endif

/* One character box of a plate template, 20 bytes. */
typedef struct TPlateTemplateElement {
    uint8_t symbol;    /* layout symbol: 'a' letter, '8' digit, '*' any; 0 ends the list */
    uint8_t unused[3];
    int32_t x, y, w, h; /* the character's box in the template picture */
} TPlateTemplateElement;

/* A plate template, 268 bytes, little-endian. The caller owns the array and
 * keeps it valid from ACM_start until ACM_stop; ACM_start writes centreX and
 * centreY. */
typedef struct TPlateTemplate {
    uint8_t reserved[56];                 /* not read by the library */
    TPlateTemplateElement elements[10];   /* up to the first zero symbol */
    int32_t centreX;                      /* written by ACM_start */
    int32_t centreY;                      /* written by ACM_start */
    char name[4];                         /* up to 4 characters, NUL-terminated when shorter */
} TPlateTemplate;

/* Sizes of the text outputs of ACM_process_file (terminator included). */
#define PLATELIB_TEXT_SIZE 11
#define PLATELIB_TEMPLATE_NAME_SIZE 5

/* Creates the OCR engine over the model folder dataPath (the system's
 * Tesseract data folder when dataPath holds no "eng" model), keeps the
 * templates (count <= 0: none) and resets the passage. A second call replaces
 * the engine. showWindow non-zero opens the diagnostic window "video" when a
 * display is present. Returns 0. */
PLATELIB_API int ACM_start(int showWindow, const char* dataPath, TPlateTemplate* templates, int count);
/* Destroys the OCR engine; showWindow non-zero also closes "video". */
PLATELIB_API void ACM_stop(int showWindow);
/* ACM_start with the "tessdata" folder beside the host program's executable
 * and no templates. */
PLATELIB_API void LPR_start(int showWindow);

/* One frame of the video stream, frames in order with increasing times.
 * timeMs: the frame time in milliseconds (differences are taken modulo 2^32,
 * so a counter that wraps keeps working). frame may be null to let a passage
 * end by time alone. bestFrame receives width x height bytes (rows packed,
 * no padding) of the best frame of the passage. rect receives left, top,
 * right, bottom. plateText and plateLayout need PLATELIB_TEXT_SIZE bytes,
 * templateName PLATELIB_TEMPLATE_NAME_SIZE. Any output may be null.
 * Returns 1 when a passage ends with a plate reported, else 0. */
PLATELIB_API int ACM_process_file(int reserved, const int* timeMs, const unsigned char* frame, int width,
                                  int height, int force, int minConfidence, unsigned char* bestFrame,
                                  int rect[4], int* direction, int* angle, int* readings, int* scale,
                                  char* plateText, char* plateLayout, char* templateName);

/* Diagnostics. They never wait or open a window without a display. */
/* Reads the plate of one picture file; shows it and waits for a key. Returns
 * the reading's confidence, 0 when none. */
PLATELIB_API double ACM_process_image(const char* pictureFile);
/* Reads the plate of one frame (any size; looked at as 704 x 576) and shows it. */
PLATELIB_API void ACM_process_data(const unsigned char* frame, int width, int height);
/* Camera alignment aid: outlines the plate and writes "angle=%i, scale=%i"
 * into the frame (characters should be 40 pixels high and level). */
PLATELIB_API void ACM_indicator(unsigned char* frame, int width, int height);
/* Cuts the straightened plate out of sourceFile and saves it as
 * destinationFile. Returns 0 when saved, -1 when not. */
PLATELIB_API int ACM_get_image(const char* sourceFile, const char* destinationFile, int segmentMode,
                               int locateMode);

/* Picture-file tools, the same as scenelib's. */
/* Loads srcPath as a colour picture, resizes it (bilinear) to width x height
 * and saves it under dstPath (format from its extension). Returns 0 saved,
 * -1 source not loaded, -2 not saved, -3 width or height below 8 (or above
 * 16384). */
PLATELIB_API int omThumb(const char* srcPath, const char* dstPath, int width, int height);
/* Straightens a photographed quadrilateral (a plate): the first four of the
 * count points go to the corners of the bounding box of all count points,
 * and that box is saved under dstPath. Does nothing with fewer than four
 * points or a source that does not load. */
PLATELIB_API void omPerspective(const char* srcPath, const char* dstPath, const int points[][2], int count);
/* The averaged, inverted glyph of the given characters from the sample
 * pictures "./abc/<n>*.bmp" (n = 0..35 indexes "0-9A-Z"), size rows high.
 * On entry *outWidth x *outHeight is the capacity of out (rows padded to 4
 * bytes; out may be null to ask for the size); on return the glyph's size,
 * 0 x 0 when no sample matched. The glyph is written only when it fits. */
PLATELIB_API void omSumSym(const char* characters, double size, unsigned char* out, int* outWidth, int* outHeight);

#ifdef __cplusplus
}
#endif

#endif /* PLATELIB_H */
