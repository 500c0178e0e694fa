// The loops below are written for the compiler's vectoriser; the build's
// default optimisation level does not vectorise them, so this file asks for more.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "engine/video/FastYuvConvert.h"

namespace {
// BT.601 limited range in 8.8 fixed point.
inline uint8_t lumaOf(int r, int g, int b)
{
    return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
}  // namespace

void convertBgr0ToYuv420p(const uint8_t *src, int srcStride, int width, int height, uint8_t *dstY,
                          int strideY, uint8_t *dstU, int strideU, uint8_t *dstV, int strideV)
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
            y0[x] = lumaOf(p[2], p[1], p[0]);
            y1[x] = lumaOf(q[2], q[1], q[0]);
        }
        for (int x = 0; x < width / 2; ++x) {
            const uint8_t *p = s0 + 8 * x;
            const uint8_t *q = s1 + 8 * x;
            const int b = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int r = p[2] + p[6] + q[2] + q[6];
            // Sums of four pixels: two more fraction bits.
            u[x] = uint8_t(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            v[x] = uint8_t(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }
}
