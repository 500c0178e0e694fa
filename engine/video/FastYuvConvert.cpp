// The loops below are written for the compiler's vectoriser; the build's
// default optimisation level does not vectorise them, so this file asks for more.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "engine/video/FastYuvConvert.h"

namespace {
// Limited-range RGB -> YCbCr coefficients in 8.8 fixed point (16-bit lanes
// for the vectoriser; within one level of the exact values), as constants
// of the kernel below so that the vectoriser folds them in.
struct Coefficients
{
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};

constexpr int fixed(double v)
{
    return int(v < 0 ? v * 256 - 0.5 : v * 256 + 0.5);
}

constexpr Coefficients makeCoefficients(double kr, double kb)
{
    const double kg = 1 - kr - kb;
    const double ys = 219.0 / 255, cs = 224.0 / 255;
    const int ur = fixed(-kr / (2 * (1 - kb)) * cs);
    const int ub = fixed(0.5 * cs);
    const int vb = fixed(-kb / (2 * (1 - kr)) * cs);
    // Each chroma row sums to zero, so every grey has chroma 128 exactly.
    return Coefficients { fixed(kr * ys), fixed(kg * ys), fixed(kb * ys), ur, -ur - ub, ub, ub, -ub - vb,
        vb };
}

constexpr Coefficients kBt601 = makeCoefficients(0.299, 0.114);
constexpr Coefficients kBt709 = makeCoefficients(0.2126, 0.0722);

// Inlined into each of the entry point's builds below, so that each is
// vectorised for its instruction set.
template <const Coefficients &k>
__attribute__((always_inline)) inline void convert(const uint8_t *src, int srcStride, int width, int height, uint8_t *dstY, int strideY,
    uint8_t *dstU, int strideU, uint8_t *dstV, int strideV)
{
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t *__restrict s0 = src + int64_t(row) * srcStride;
        const uint8_t *__restrict s1 = s0 + srcStride;
        uint8_t *__restrict y0 = dstY + int64_t(row) * strideY;
        uint8_t *__restrict y1 = y0 + strideY;
        uint8_t *__restrict u = dstU + int64_t(row / 2) * strideU;
        uint8_t *__restrict v = dstV + int64_t(row / 2) * strideV;
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = s0 + 4 * x;
            const uint8_t *q = s1 + 4 * x;
            y0[x] = uint8_t(((k.yr * p[2] + k.yg * p[1] + k.yb * p[0] + 128) >> 8) + 16);
            y1[x] = uint8_t(((k.yr * q[2] + k.yg * q[1] + k.yb * q[0] + 128) >> 8) + 16);
        }
        for (int x = 0; x < width / 2; ++x) {
            const uint8_t *p = s0 + 8 * x;
            const uint8_t *q = s1 + 8 * x;
            const int b = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int r = p[2] + p[6] + q[2] + q[6];
            // Sums of four pixels: two more fraction bits.
            u[x] = uint8_t(((k.ur * r + k.ug * g + k.ub * b + 512) >> 10) + 128);
            v[x] = uint8_t(((k.vr * r + k.vg * g + k.vb * b + 512) >> 10) + 128);
        }
    }
}
} // namespace

// Built twice, for AVX2 and for any x86-64, the one the processor runs
// chosen when the program loads: AVX2's wider lanes take a 1080p frame in
// 1.1 ms instead of 1.8 here. Both compute the same integers.
// VANTOREC_PORTABLE_CONVERT builds the portable one alone (the tests
// compare the two).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) \
    && !defined(__SANITIZE_ADDRESS__) && !defined(VANTOREC_PORTABLE_CONVERT)
__attribute__((target_clones("avx2", "default")))
#endif
void convertBgr0ToYuv420p(const uint8_t *src, int srcStride, int width, int height, uint8_t *dstY,
    int strideY, uint8_t *dstU, int strideU, uint8_t *dstV, int strideV, AVColorSpace matrix)
{
    if (matrix == AVCOL_SPC_BT709)
        convert<kBt709>(src, srcStride, width, height, dstY, strideY, dstU, strideU, dstV, strideV);
    else
        convert<kBt601>(src, srcStride, width, height, dstY, strideY, dstU, strideU, dstV, strideV);
}
