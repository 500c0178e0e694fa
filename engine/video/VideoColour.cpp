/*
 * Picks the output matrix from the picture size. It also sets a scaler's coefficients and ranges
 * so the pixels match the tags outputTags reports.
 */
#include "engine/video/VideoColour.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace videocolour {

AVColorSpace outputMatrix(int width, int height)
{
    // Either side reaching HD picks BT.709: 1280x540 and 960x720 both do, while 1024x576 does not.
    return width >= 1280 || height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

Tags outputTags(int width, int height)
{
    Tags tags;
    tags.matrix = outputMatrix(width, height);
    tags.range = AVCOL_RANGE_MPEG;
    tags.primaries = AVCOL_PRI_BT709;
    // The transfer follows the matrix, and the primaries stay BT.709 at every size.
    tags.transfer = tags.matrix == AVCOL_SPC_BT709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    return tags;
}

bool setScalerColours(SwsContext *scaler, AVPixelFormat srcFormat, AVColorSpace srcMatrix,
    AVColorRange srcRange, AVColorSpace outMatrix)
{
    if (!scaler)
        return false;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(srcFormat);
    const bool rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    // The J formats are full range whatever the frame says.
    const bool fullRange = !rgb
        && (srcRange == AVCOL_RANGE_JPEG || srcFormat == AV_PIX_FMT_YUVJ420P
            || srcFormat == AV_PIX_FMT_YUVJ422P || srcFormat == AV_PIX_FMT_YUVJ444P);
    // RGB sources and unknown matrices take BT.601 coefficients. Otherwise the AVColorSpace number
    // is passed as the swscale colorspace index.
    const int inMatrix = rgb || srcMatrix == AVCOL_SPC_UNSPECIFIED || srcMatrix == AVCOL_SPC_RGB
        ? SWS_CS_ITU601
        : int(srcMatrix);
    // Brightness, contrast and saturation at their neutral values (16.16).
    return sws_setColorspaceDetails(scaler, sws_getCoefficients(inMatrix), rgb ? 1 : (fullRange ? 1 : 0),
               sws_getCoefficients(int(outMatrix)), 0, 0, 1 << 16, 1 << 16)
        >= 0;
}

} // namespace videocolour
