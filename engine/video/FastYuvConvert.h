// Same-size conversion of 32-bit B, G, R, x pictures to YUV 4:2:0, the
// common case of a screen recording (no scaling). About three times cheaper
// than the generic scaler, whose chroma path for packed RGB input is scalar.
// Result: limited range in the matrix asked for (BT.601 or BT.709), chroma as
// the mean of each 2 x 2 block, as the scaler gives it.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

// width and height even; strides in bytes, the source stride may be negative
// (bottom-up rows). matrix: AVCOL_SPC_BT709, anything else is BT.601.
// Thread-safe (no state).
void convertBgr0ToYuv420p(const uint8_t *src, int srcStride, int width, int height, uint8_t *dstY,
    int strideY, uint8_t *dstU, int strideU, uint8_t *dstV, int strideV,
    AVColorSpace matrix = AVCOL_SPC_SMPTE170M);
