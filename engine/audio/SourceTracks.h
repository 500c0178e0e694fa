// The microphone and the system sound each in an AAC track of its own,
// beside the mixed track, so that the balance can be set again in an editor.
// Both orchestrators use it when the setting asks for it and a recording
// mixes both sources into an MP4 or M4A file (FLV carries one audio track
// well, MP3 only one at all). The mixed track stays first and is the only
// default one, so players play it; the source tracks are titled "麦克风" and
// "系统声音" (the stream's title and its handler name, which is where MP4
// readers look for a track's name).
//
// The frames given to encode() are the very frames the mix takes (the
// microphone after noise suppression), one codec frame of each source per
// call. A track is stamped by its own count of samples, which is the
// position in the source's FIFO: the capture threads keep that on the
// recording's running time, so the tracks stay with the picture.
//
// Threads: add() and release() on the orchestrator's thread while no encoder
// thread runs; encode() and finish() on the encoder thread between them.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class OutputFile;

class SourceTracks
{
public:
    static const char *const kMicrophoneTitle;
    static const char *const kSystemSoundTitle;

    SourceTracks() = default;
    ~SourceTracks();
    SourceTracks(const SourceTracks &) = delete;
    SourceTracks &operator=(const SourceTracks &) = delete;

    // True when the separateTracks setting is on and output's container can
    // carry several audio tracks (MP4, M4A).
    static bool wanted(const OutputFile &output);
    // FFmpeg's name of a muxer that carries several audio tracks well.
    static bool formatAllows(const char *muxerName);

    // Adds the two source tracks after mixed (the mixed track's stream, made
    // the only default one); their encoders copy mixEncoder's codec, rate,
    // layout, bit rate and flags. Before the file is opened. False on
    // failure, logged; release() then frees what was made.
    bool add(OutputFile *output, AVStream *mixed, const AVCodecContext *mixEncoder);
    bool isOn() const { return packet != nullptr; }

    // Encodes one frame of each source (stamped with the track's position).
    // False when a write failed: the file has latched the error.
    bool encode(AVFrame *microphone, AVFrame *systemSound);
    // Drains both encoders at the end of the recording.
    bool finish();
    // Samples written into track 0 (microphone) or 1 (system sound).
    int64_t position(int track) const { return tracks[track].position; }

    void release();

private:
    struct Track
    {
        AVCodecContext *encoder = nullptr;
        AVStream *stream = nullptr;
        int64_t position = 0;
    };
    bool send(Track &track, AVFrame *frame);

    OutputFile *output = nullptr;
    Track tracks[2];
    AVPacket *packet = nullptr;
    AVFrame *scratch = nullptr;
};
