// How recordings store colour. The screen's RGB picture becomes limited-range
// YCbCr with the matrix players assume for the picture's size when a file
// says nothing (BT.709 from 1280x720 up, BT.601 below), and the file says it
// anyway: range, matrix, primaries and transfer are set on the encoder, so
// they reach the H.264 stream and the container. The primaries are BT.709's
// at every size, since they are the screen's (sRGB).
//
// Every conversion into the output frames goes through outputMatrix() and
// setScalerColours(), so the matrix the pixels were made with is the one the
// tags name. Thread-safe (no state).
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace videocolour {

// AVCOL_SPC_BT709 for pictures of HD size and larger, else AVCOL_SPC_SMPTE170M (BT.601).
AVColorSpace outputMatrix(int width, int height);
// What a file says about its colours: the video encoder is opened with these
// (VideoEncoder.h) and writes them into the stream and the container.
struct Tags
{
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};
// Range, matrix, primaries and transfer of an output picture of this size.
Tags outputTags(int width, int height);
// Makes the scaler convert from a source of format srcFormat (YCbCr sources:
// in their own matrix and range, BT.601 and limited range when unknown) into
// limited-range YCbCr of outMatrix. False when the scaler refuses.
bool setScalerColours(SwsContext *scaler, AVPixelFormat srcFormat, AVColorSpace srcMatrix,
    AVColorRange srcRange, AVColorSpace outMatrix);

} // namespace videocolour
