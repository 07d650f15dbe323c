/* scenelib: image analytics for add-on modules. Plain C.
 * Frames are caller-owned 8-bit buffers: grey 1 byte a pixel, colour 3,
 * each row width x bytes-per-pixel rounded up to a multiple of 4. */
#ifndef K3_SCENELIB_H
#define K3_SCENELIB_H

#include "GlyphTools.h"

#endif
