// What the plate finder and the character separator ask of a blob, on top of
// the blob extraction shared with scenelib. Every pixel of a blob lies above
// the extraction's threshold, so "mean grey above 0" holds for each of them
// and needs no test of its own.
#pragma once

#include "Blobs.h"

namespace k3::plate {

using scene::Blob;
using scene::BlobSet;
using scene::findBlobs;

// True when the blob touches none of the picture's borders.
inline bool insideBorders(const Blob& b, int width, int height) {
    return b.minX > 0 && b.maxX < width && b.minY > 0 && b.maxY < height;
}

inline double centreY(const Blob& b) { return (b.minY + b.maxY) / 2.0; }

} // namespace k3::plate
