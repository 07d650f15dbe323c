// Colour conversions and their exports.
#include "YuvConvert.h"

#include "Debug.h"
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#if CV_SIMD128
#include <tmmintrin.h>
#endif

namespace k3::scene {

namespace {

constexpr int kHalf = 0x8000;   // one half in 16.16

YuvTables buildTables() {
    YuvTables t{};
    for (int s = 0; s < 256; ++s) {
        t.y[s] = -0x12A150 + s * 0x12A15;
        t.vr[s] = -0xCC4A80 + s * 0x19895;
        t.ub[s] = -0x1023480 + s * 0x20469;
        t.ug[s] = -0x322580 + s * 0x644B;
        t.vg[s] = -0x680F80 + s * 0xD01F;
    }
    for (int i = -384; i < 640; ++i) t.clamp[i + 384] = static_cast<std::uint8_t>(std::clamp(i, 0, 255));
    return t;
}

} // namespace

const YuvTables& yuvTables() {
    static const YuvTables tables = buildTables();
    return tables;
}

bool validYuvSize(int width, int height) {
    return validSize(width, height) && width % 2 == 0 && height % 2 == 0;
}

namespace {

#if CV_SIMD128
// The table formula for 16 pixels of a row pair at once, in 16-bit lanes.
// The table entries are exact products ((s - 16) * 0x12A15 and the like);
// each 16.16 sum is kept as its high and low 16-bit halves, and the shift by
// 16 is the sum of the high halves plus the carry out of the low halves, so
// every result equals the table look-up's.
struct Halves {
    cv::v_int16x8 high[2];    // per pixel, 16 pixels
    cv::v_uint16x8 low[2];
};

struct ChromaTerms {
    Halves red, green, blue;   // VR, -VG - UG, UB, each with the rounding half
};

inline void products(const cv::v_int16x8& s, short rest, int shift1, int shift2, cv::v_int32x4& lo, cv::v_int32x4& hi) {
    cv::v_mul_expand(s, cv::v_setall_s16(rest), lo, hi);
    cv::v_int32x4 a, b;
    cv::v_expand(s, a, b);
    if (shift1) lo += a << shift1, hi += b << shift1;
    if (shift2) lo += a << shift2, hi += b << shift2;
}

// Eight chroma terms split into halves, each doubled for the two pixels it serves.
Halves split(const cv::v_int32x4& a, const cv::v_int32x4& b) {
    const cv::v_int16x8 high = cv::v_pack(a >> 16, b >> 16);
    const cv::v_uint32x4 mask = cv::v_setall_u32(0xFFFF);
    const cv::v_uint16x8 low = cv::v_pack(cv::v_reinterpret_as_u32(a) & mask, cv::v_reinterpret_as_u32(b) & mask);
    Halves h;
    cv::v_zip(high, high, h.high[0], h.high[1]);
    cv::v_zip(low, low, h.low[0], h.low[1]);
    return h;
}

ChromaTerms chromaTerms(const std::uint8_t* u, const std::uint8_t* v) {
    const cv::v_int16x8 k128 = cv::v_setall_s16(128);
    const cv::v_int16x8 us = cv::v_reinterpret_as_s16(cv::v_load_expand(u)) - k128;
    const cv::v_int16x8 vs = cv::v_reinterpret_as_s16(cv::v_load_expand(v)) - k128;
    cv::v_int32x4 vr[2], vg[2], ug[2], ub[2];
    products(vs, 6293, 16, 15, vr[0], vr[1]);    // 0x19895 = 2^16 + 2^15 + 6293
    products(vs, 20511, 15, 0, vg[0], vg[1]);    // 0xD01F = 2^15 + 20511
    products(us, 25675, 0, 0, ug[0], ug[1]);     // 0x644B
    products(us, 1129, 17, 0, ub[0], ub[1]);     // 0x20469 = 2^17 + 1129
    const cv::v_int32x4 half = cv::v_setall_s32(kHalf);
    return {split(vr[0] + half, vr[1] + half), split(half - vg[0] - ug[0], half - vg[1] - ug[1]),
            split(ub[0] + half, ub[1] + half)};
}

// Three planes of 16 bytes stored as 16 R, G, B triples. SSSE3's byte
// shuffle does this in a third of the instructions of the SSE2 way; the
// processor is asked once which one it has.
__attribute__((target("ssse3"))) void storeTriplesSsse3(std::uint8_t* out, __m128i r, __m128i g, __m128i b) {
    // For each 16-byte block of the output, the byte of r, g and b that each
    // output byte takes (-1: none): block i uses rows 3i (r), 3i + 1 (g), 3i + 2 (b).
    alignas(16) static const signed char pick[9][16] = {
        {0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
        {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
        {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1},
        {-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
        {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
        {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1},
        {-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
        {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
        {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15},
    };
    // (No lambdas here: they would not share this function's instruction set.)
    __m128i block[3];
    for (int i = 0; i < 3; ++i) {
        const __m128i* rows = reinterpret_cast<const __m128i*>(pick[3 * i]);
        block[i] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(rows)),
                                             _mm_shuffle_epi8(g, _mm_load_si128(rows + 1))),
                                _mm_shuffle_epi8(b, _mm_load_si128(rows + 2)));
    }
    const __m128i a = block[0], c = block[1], d = block[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), d);
}

bool hasSsse3() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
}

inline void storeTriples(std::uint8_t* out, const cv::v_uint8x16& r, const cv::v_uint8x16& g, const cv::v_uint8x16& b,
                         bool ssse3) {
    if (ssse3)
        storeTriplesSsse3(out, r.val, g.val, b.val);
    else
        cv::v_store_interleave(out, r, g, b);
}

inline void pixels16(const std::uint8_t* luma, const ChromaTerms& t, std::uint8_t* out, bool ssse3) {
    cv::v_uint16x8 y[2];
    cv::v_expand(cv::v_load(luma), y[0], y[1]);
    const cv::v_int16x8 k16 = cv::v_setall_s16(16), rest = cv::v_setall_s16(10773);   // 0x12A15 = 2^16 + 10773
    cv::v_int16x8 lumaHigh[2];
    cv::v_uint16x8 lumaLow[2];
    for (int i = 0; i < 2; ++i) {
        const cv::v_int16x8 s = cv::v_reinterpret_as_s16(y[i]) - k16;
        lumaHigh[i] = s + cv::v_mul_hi(s, rest);
        lumaLow[i] = cv::v_reinterpret_as_u16(cv::v_mul_wrap(s, rest));
    }
    const auto channel = [&](const Halves& c) {
        cv::v_int16x8 v[2];
        for (int i = 0; i < 2; ++i) {
            const cv::v_uint16x8 low = cv::v_add_wrap(lumaLow[i], c.low[i]);
            const cv::v_int16x8 carry = cv::v_reinterpret_as_s16(low < lumaLow[i]);   // all ones: minus one
            v[i] = lumaHigh[i] + c.high[i] - carry;
        }
        // A saturating pack clamps to 0..255 as the clamp table does.
        return cv::v_pack_u(v[0], v[1]);
    };
    storeTriples(out, channel(t.red), channel(t.green), channel(t.blue), ssse3);
}
#endif

} // namespace

void yuvToRgb(const std::uint8_t* yuv, int width, int height, cv::Mat& rgb) {
    const YuvTables& t = yuvTables();
    const std::uint8_t* const clamp = t.clamp + 384;
    const int cw = width / 2;
    const std::uint8_t* planeY = yuv;
    const std::uint8_t* planeU = yuv + static_cast<std::size_t>(width) * height;
    const std::uint8_t* planeV = planeU + static_cast<std::size_t>(cw) * (height / 2);
#if CV_SIMD128
    const bool ssse3 = hasSsse3();
#endif
    cv::parallel_for_(cv::Range(0, height / 2), [&](const cv::Range& pairs) {
        for (int j = pairs.start; j < pairs.end; ++j) {
            const std::uint8_t* y0 = planeY + static_cast<std::size_t>(2 * j) * width;
            const std::uint8_t* y1 = y0 + width;
            const std::uint8_t* u = planeU + static_cast<std::size_t>(j) * cw;
            const std::uint8_t* v = planeV + static_cast<std::size_t>(j) * cw;
            std::uint8_t* o0 = rgb.ptr<std::uint8_t>(2 * j);
            std::uint8_t* o1 = rgb.ptr<std::uint8_t>(2 * j + 1);
            int i = 0;
#if CV_SIMD128
            for (; i + 8 <= cw; i += 8) {
                const ChromaTerms terms = chromaTerms(u + i, v + i);
                pixels16(y0 + 2 * i, terms, o0 + 6 * i, ssse3);
                pixels16(y1 + 2 * i, terms, o1 + 6 * i, ssse3);
            }
#endif
            for (; i < cw; ++i) {
                const int r = t.vr[v[i]], g = -t.vg[v[i]] - t.ug[u[i]], b = t.ub[u[i]];
                const auto put = [&](std::uint8_t* o, int luma) {
                    // Half a unit before the shift rounds instead of truncating, so that
                    // the white of video range (235) comes out 255, not 254.
                    const int l = t.y[luma] + kHalf;
                    o[0] = clamp[(l + r) >> 16];
                    o[1] = clamp[(l + g) >> 16];
                    o[2] = clamp[(l + b) >> 16];
                };
                put(o0 + 6 * i, y0[2 * i]);
                put(o0 + 6 * i + 3, y0[2 * i + 1]);
                put(o1 + 6 * i, y1[2 * i]);
                put(o1 + 6 * i + 3, y1[2 * i + 1]);
            }
        }
    });
}

void rgbToYuv(const cv::Mat& rgb, std::uint8_t* yuv) {
    const int width = rgb.cols, height = rgb.rows, cw = width / 2;
    std::uint8_t* planeY = yuv;
    std::uint8_t* planeU = yuv + static_cast<std::size_t>(width) * height;
    std::uint8_t* planeV = planeU + static_cast<std::size_t>(cw) * (height / 2);
    // The coefficients times 10 000, so that every result is the exact
    // truncation of the real-valued formula.
    const auto chromaU = [](int r, int g, int b) { return std::clamp(5000 * b - 3312 * g - 1688 * r + 1280000, 0, 2550000); };
    const auto chromaV = [](int r, int g, int b) { return std::clamp(5000 * r - 4184 * g - 816 * b + 1280000, 0, 2550000); };
    cv::parallel_for_(cv::Range(0, height / 2), [&](const cv::Range& pairs) {
        for (int j = pairs.start; j < pairs.end; ++j) {
            const std::uint8_t* p0 = rgb.ptr<std::uint8_t>(2 * j);
            const std::uint8_t* p1 = rgb.ptr<std::uint8_t>(2 * j + 1);
            std::uint8_t* y0 = planeY + static_cast<std::size_t>(2 * j) * width;
            std::uint8_t* y1 = y0 + width;
            for (int x = 0; x < width; ++x) {
                y0[x] = static_cast<std::uint8_t>((2989 * p0[3 * x] + 5866 * p0[3 * x + 1] + 1145 * p0[3 * x + 2]) / 10000);
                y1[x] = static_cast<std::uint8_t>((2989 * p1[3 * x] + 5866 * p1[3 * x + 1] + 1145 * p1[3 * x + 2]) / 10000);
            }
            for (int i = 0; i < cw; ++i) {
                int su = 0, sv = 0;
                for (const std::uint8_t* p : {p0 + 6 * i, p0 + 6 * i + 3, p1 + 6 * i, p1 + 6 * i + 3}) {
                    su += chromaU(p[0], p[1], p[2]);
                    sv += chromaV(p[0], p[1], p[2]);
                }
                planeU[static_cast<std::size_t>(j) * cw + i] = static_cast<std::uint8_t>(su / 40000);
                planeV[static_cast<std::size_t>(j) * cw + i] = static_cast<std::uint8_t>(sv / 40000);
            }
        }
    });
}

} // namespace k3::scene

using namespace k3::scene;

extern "C" void yuv_init_tbl(void) { yuvTables(); }

extern "C" void yuv2rgb420(const uint8_t* yuv, uint8_t* rgb, int width, int height) {
    if (!yuv || !rgb || !validYuvSize(width, height)) return;
    guardedVoid([&] {
        cv::Mat out = wrapFrame(rgb, width, height, 3);
        yuvToRgb(yuv, width, height, out);
    });
}

extern "C" void rgb2yuv422(const uint8_t* rgb, uint8_t* yuv, int width, int height) {
    if (!yuv || !rgb || !validYuvSize(width, height)) return;
    guardedVoid([&] { rgbToYuv(wrapFrame(rgb, width, height, 3), yuv); });
}

extern "C" void yuv_scale(const uint8_t* yuv, uint8_t* rgbOut, int width, int height, int outWidth, int outHeight) {
    if (!yuv || !rgbOut || !validYuvSize(width, height) || !validSize(outWidth, outHeight)) return;
    guardedVoid([&] {
        cv::Mat rgb(height, width, CV_8UC3);
        yuvToRgb(yuv, width, height, rgb);
        cv::Mat out = wrapFrame(rgbOut, outWidth, outHeight, 3);
        cv::resize(rgb, out, out.size(), 0, 0, cv::INTER_LINEAR);
        if (showing()) {
            cv::Mat bgr;
            cv::cvtColor(out, bgr, cv::COLOR_RGB2BGR);
            show("video", bgr);
        }
    });
}
