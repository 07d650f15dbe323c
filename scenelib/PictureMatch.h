// Picture matching: the Haar signature of a sampled rectangle and its
// similarity, the template store of SSE_SetTemplate / SSE_SimilarityEx.
#pragma once

#include <array>
#include <cstdint>

namespace k3::scene {

constexpr int kSignatureSide = 32;
using Signature = std::array<std::int8_t, kSignatureSide * kSignatureSide>;

// Signature of the rectangle {left, top, right, bottom} (inclusive, inside the
// picture) of a packed grey picture `width` bytes a row.
Signature pictureSignature(const std::uint8_t* grey, int width, const int rect[4]);

// Places where both are the same non-zero value over the geometric mean of
// their non-zero counts; 0 when either has none.
double signatureSimilarity(const Signature& a, const Signature& b);

} // namespace k3::scene
