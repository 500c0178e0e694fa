// The video encoder of recordings, behind one interface so another one (a
// hardware encoder, say) is one more implementation in a file of its own and
// one more line in createVideoEncoder(). Today there is one: x264
// (X264Encoder.cpp).
//
// Frames go in as YUV 4:2:0 of the opened size, stamped on kClock; packets
// come out on the same clock, in decoding order. The muxer's stream takes
// its parameters from context() after open().
//
// Threads: created and opened by the orchestrator (GUI thread) before the
// encode stage starts; encode() and receive() only on the encode stage's
// thread; deleted by the orchestrator after that thread has ended.
#pragma once

#include <memory>

#include "engine/video/VideoColour.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class VideoEncoder
{
public:
    // Time base of the frames in and the packets out: 1/90000 s (a frame
    // interval is a whole number of ticks at the usual rates).
    static constexpr int kClock = 90000;

    struct Settings
    {
        int width = 0;  // even
        int height = 0; // even
        int frameRate = 0;
        // What the stream says about its colours (videocolour::outputTags).
        videocolour::Tags colour;
        // The container keeps the codec's headers once, in the stream's
        // parameters, instead of before each keyframe (MP4, MKV, FLV...).
        bool globalHeader = false;
    };

    virtual ~VideoEncoder() = default;

    // Short name for the log.
    virtual const char *name() const = 0;
    // Opens the encoder; false (logged) when it cannot be opened.
    virtual bool open(const Settings &settings) = 0;
    // Hands one frame to the encoder; null starts the flush at the end, after
    // which receive() yields what the encoder still held. 0, or an FFmpeg
    // error (AVERROR_EOF after the flush).
    virtual int encode(const AVFrame *frame) = 0;
    // The next finished packet into `packet` (which must hold none); false
    // when the encoder has none ready now. Frames stamped before 0 warm the
    // encoder up and their packets are left out of the file: what the
    // encoder says once at the start of its stream (x264: its version and
    // options) comes with the first packet stamped 0 or later.
    virtual bool receive(AVPacket *packet) = 0;
    // The opened codec context: the stream's parameters and time base, the
    // picture format and size frames must have, whether frames are reordered.
    virtual const AVCodecContext *context() const = 0;
};

// The encoder recordings use, not yet opened; null when it could not be made.
std::unique_ptr<VideoEncoder> createVideoEncoder();

// One maker per implementation, each defined in its implementation's file.
std::unique_ptr<VideoEncoder> createX264Encoder();
