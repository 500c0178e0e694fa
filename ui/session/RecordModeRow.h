// What each record mode is, in one row: its name, what it grabs, how it sits
// on the screen while it records, and the geometry of a start. The recording
// session reads only these rows, so a new mode is one file with its row plus
// one line in RecordModes.cpp (and, for the main window, the button that
// chooses it).
//
// Threads: GUI thread (the rows themselves are constant).
#pragma once

#include "engine/video/RecordTypes.h"

#include <QRect>
#include <QLatin1String>
#include <QSize>
#include <QString>
#include <QVector>

// Where a mode's picture comes from.
enum class ModeSource {
    Screen, // a rectangle of the desktop (whole monitor, region, follow)
    Window, // one window's own picture
    Camera, // a camera, no screen at all
    Sound, // no picture: sound-only recording
};

// What a start knows when it computes a mode's geometry; rectangles in
// device pixels of the desktop.
struct ModeGeometryInput
{
    int videoQuality = 2; // 0 "标清" 720 lines, 1 "高清" 1080 lines, else the source's size
    QRect screen; // the monitor a whole-screen mode records
    QString mouseFollowResolution; // "W*H", the follow rectangle
    QRect region; // the region, or in window mode the window's rectangle
};

// What a start reads from the desktop for a mode; the region in logical
// pixels, as the region frame shows it.
struct ModeStartInput
{
    QString recordScreen; // the monitor setting ("录制屏幕")
    bool embedCursor = true; // the cursor setting, for a screen cast that paints it
    QRect regionLogical;
};

class ModeHost;

struct RecordModeRow
{
    int mode = -1; // RecordModeValue
    const char *logName = "";
    // Where the user chooses it: the button's text, object name and picture
    // (an image of resources/), in the main window's row or under "更多录制".
    QString panelText;
    const char *buttonName = "";
    QString buttonImage;
    bool underMore = false;
    // What choosing it does: the mode's own set-up, which ends in
    // host.enterMode(mode) or gives up. Null: the mode is entered at once.
    void (*choose)(ModeHost &host) = nullptr;
    ModeSource source = ModeSource::Screen;
    // The screen is in the picture: the program's window stays minimised
    // while it records (the hotkeys, the tray or the on-top control reach it).
    bool screenInPicture = false;
    // The region toolbar shows and drives the recording.
    bool regionToolbar = false;
    // Kept in memory, not written: the last "回放时长" seconds, saved on a key
    // while it runs (no countdown; a stop lists nothing).
    bool instantReplay = false;
    // The rectangle to record, read when the recording starts (a monitor may
    // have been plugged in since the panel was built). False with *why set to
    // the user's message when there is nothing to record. Null: nothing read.
    bool (*readSource)(const ModeStartInput &in, ModeGeometryInput *out, QString *why) = nullptr;
    // Output size and grabbed area; false for a mode with no screen area.
    bool (*geometry)(const ModeGeometryInput &in, QSize *output, RecordArea *area) = nullptr;
    // The monitor (logical pixels) the countdown shows on: where the user looks.
    QRect (*countdownScreen)(const ModeStartInput &in) = nullptr;
};

namespace RecordModes {

// Every mode, in the order the modes are numbered.
const QVector<const RecordModeRow *> &all();
// The row of a mode; null for RecordModeNone or an unknown number.
const RecordModeRow *find(int mode);

// Chooses a mode as a click on its button does.
void choose(int mode, ModeHost &host);
// Output size and grabbed area per mode (the row's geometry); false for a
// mode with no screen area.
bool geometry(int mode, const ModeGeometryInput &in, QSize *output, RecordArea *area);
// The encoded size for a source at quality 0 ("标清", 720 lines) or 1
// ("高清", 1080 lines), keeping the source's shape; the source itself otherwise.
QSize qualitySize(int videoQuality, const QSize &source);

} // namespace RecordModes

// The rows, one per file under ui/session/modes/.
const RecordModeRow &fullScreenMode();
const RecordModeRow &regionMode();
const RecordModeRow &gameMode();
const RecordModeRow &soundOnlyMode();
const RecordModeRow &mouseFollowMode();
const RecordModeRow &cameraMode();
const RecordModeRow &windowMode();
const RecordModeRow &replayMode();
