// The amix graph both orchestrators use when the microphone and the system
// sound are recorded together: two abuffer sources ("in0" system sound, "in1"
// microphone) in the encoder's sample format and rate, stereo, mixed by amix
// into an abuffersink that hands out frames of exactly `frameSamples`. The
// encode stages of both (VideoEncodeThread, AudioEncodeThread) feed it and
// take the mix through add() and take().
//
// Threads: create() and release() on the orchestrator's thread while no
// encoder thread runs; add() and take() on the encoder thread between them.
#pragma once

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

class MixGraph
{
public:
    enum class Take { Frame, NeedMore, Failed };

    MixGraph() = default;
    ~MixGraph();
    MixGraph(const MixGraph &) = delete;
    MixGraph &operator=(const MixGraph &) = delete;

    // Builds the graph for `encoder`'s format (after avcodec_open2). On
    // failure logs the failed call and frees what was made.
    bool create(const AVCodecContext *encoder, int frameSamples);
    bool isOn() const { return graphPtr != nullptr; }
    void release();

    // Hands one frame of each source to amix (the graph takes references of
    // its own; the frames' time stamps must follow on). False on a graph
    // error, logged.
    bool add(AVFrame *microphone, AVFrame *systemSound);
    // The next mixed frame into `mixed` (which must hold no data): NeedMore
    // when amix waits for more input, whose samples stay queued in the graph.
    Take take(AVFrame *mixed);

private:
    bool build(const AVCodecContext *encoder, int frameSamples);

    AVFilterGraph *graphPtr = nullptr;
    AVFilterContext *systemSoundSource = nullptr;
    AVFilterContext *microphoneSource = nullptr;
    AVFilterContext *sinkCtx = nullptr;
};
