// The amix graph both orchestrators use when the microphone and the system
// sound are recorded together: two abuffer sources ("in0" system sound, "in1"
// microphone) in the encoder's sample format and rate, stereo, mixed by amix
// into an abuffersink that hands out frames of exactly `frameSamples`.
#pragma once

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;

// On success fills all four; on failure logs the failed call and leaves in
// *graph whatever was allocated, for the caller's avfilter_graph_free.
bool createMixGraph(const AVCodecContext *encoder, int frameSamples, AVFilterGraph **graph,
                    AVFilterContext **systemSoundSource, AVFilterContext **microphoneSource,
                    AVFilterContext **sink);
