/*
 * Picks the encoder recordings use: the x264 implementation, through its maker.
 */
#include "engine/video/VideoEncoder.h"

std::unique_ptr<VideoEncoder> createVideoEncoder()
{
    return createX264Encoder();
}
