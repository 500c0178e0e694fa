// Records that describe one recording session, passed by value between the
// record panel, the orchestrators and the recordings list.
#pragma once

#include <QMetaType>
#include <QString>

struct _RecordFile {
    QString fileName;  // name with extension, e.g. "20260101120000.mp4"
    QString filePath;  // dirPath + "/" + fileName
    QString baseName;  // fileName without extension
    QString dirPath;   // folder of the file
    QString suffix;    // container format and extension without dot: mp4, flv, mp3, m4a
    qint64 fileSize = 0;  // bytes; filled only for listed files
    double duration = 0;  // seconds; filled only for listed files
    int frameRate = 0;
    int width = 0;  // of the encoded video
    int height = 0;
    // More than 0: instant replay, the last this many seconds kept in memory
    // and nothing written (filePath names no file).
    int replaySeconds = 0;
};
typedef _RecordFile RecordFile;

// The grabbed rectangle in screen pixels, top-left origin. width x height is
// the size of the grabbed frames; RecordFile's width x height the encoded size.
struct _RecordArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
typedef _RecordArea RecordArea;

// Orchestrator states shared by Recorder and AudioRecorder.
enum RecordState {
    RecordStateIdle = 0,
    RecordStateReady = 1,      // initialised, countdown running
    RecordStateRecording = 2,
    RecordStatePaused = 3,
};

Q_DECLARE_METATYPE(RecordFile)

// Registers "RecordFile" and the "int64_t" alias used by progress(int64_t)
// for queued connections. Safe to call more than once, from the GUI thread.
void registerRecordMetaTypes();
