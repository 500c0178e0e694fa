// The main window's current record mode, kept here so the engine can read it
// without knowing the window. Written by the GUI thread, read by any thread.
#pragma once

enum RecordModeValue {
    RecordModeNone = -1,
    RecordModeFullScreen = 0,
    RecordModeRegion = 1,
    RecordModeGame = 2,
    RecordModeSoundOnly = 3,
    RecordModeMouseFollow = 4,
    RecordModeCamera = 5,
    RecordModeWindow = 6,
    RecordModeReplay = 7, // instant replay: the full screen, kept in memory
};

class RecordModeHolder
{
public:
    static int get();
    static void set(int mode);
};
