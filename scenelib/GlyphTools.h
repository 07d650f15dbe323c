/* Picture-file tools shared by the analytics libraries (scenelib, platelib):
 * a thumbnail, the straightening of a photographed quadrilateral and an
 * averaged glyph built from sample pictures of characters.
 * Plain C; paths are NUL-terminated UTF-8. */
#ifndef K3_GLYPHTOOLS_H
#define K3_GLYPHTOOLS_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define K3_GLYPH_API __attribute__((visibility("default")))
#else
#define K3_GLYPH_API
#endif

/* Loads srcPath as a colour picture, resizes it (bilinear) to width x height
 * and saves it under dstPath, whose extension chooses the format.
 * Returns 0 saved, -1 source not loaded (or a null path), -2 the picture
 * could not be saved, -3 width or height below 8 (or above 16384). */
K3_GLYPH_API int omThumb(const char *srcPath, const char *dstPath, int width, int height);

/* Straightens a photographed quadrilateral: the first four of the count points
 * are moved to the corners of the bounding box of all count points, and that
 * box is cut out and saved under dstPath. Does nothing when the source does
 * not load, fewer than four points are given, two points would go to the same
 * corner or the box is empty. */
K3_GLYPH_API void omPerspective(const char *srcPath, const char *dstPath, const int points[][2], int count);

/* Builds the averaged, inverted glyph of the given characters from the
 * sample pictures "./abc/<n>*.bmp" (n = 0..35 indexes "0-9A-Z"), size rows
 * high, trimmed left and right.
 * On entry *outWidth and *outHeight give the capacity of out as a grey
 * picture of that size (rows padded to 4 bytes); out may be null to ask for
 * the size only. On return they hold the glyph's size; the glyph is written
 * only when it fits that capacity. 0 x 0 means no sample matched (or size
 * is below 1 or above 16384, or characters is null). */
K3_GLYPH_API void omSumSym(const char *characters, double size, unsigned char *out, int *outWidth, int *outHeight);

#ifdef __cplusplus
}
#endif

#endif
