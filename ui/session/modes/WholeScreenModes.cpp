// Full screen and game: the monitor chosen in "录制屏幕" (on Wayland the one
// the desktop shares), scaled to the quality setting. A game is recorded as
// the full screen.
#include "ui/session/modes/WholeScreenRow.h"

#include "app/RecordMode.h"
#include "logger/Logger.h"
#include "ui/RecordScreens.h"

namespace {

// Asks RecordScreens for the rectangle of the monitor named by recordScreen. An empty rectangle is
// the only failure here; it is reported as false, with a user message in why.
bool readScreen(const ModeStartInput &in, ModeGeometryInput *out, QString *why)
{
    out->screen = RecordScreens::fullScreenRect(in.recordScreen, in.embedCursor);
    if (out->screen.isEmpty()) {
        LOG_ERROR() << "Recorder init error,no screen to record";
        *why = QStringLiteral("录制初始化失败!\n无法读取屏幕画面");
        return false;
    }
    return true;
}

// Unlike region mode, the output size comes from the quality setting applied to the screen size.
// The area stays the full, unscaled screen rectangle that the grabber reads.
bool screenGeometry(const ModeGeometryInput &in, QSize *output, RecordArea *area)
{
    *output = RecordModes::qualitySize(in.videoQuality, in.screen.size());
    area->x = in.screen.x();
    area->y = in.screen.y();
    area->width = in.screen.width();
    area->height = in.screen.height();
    return true;
}

QRect screenCountdown(const ModeStartInput &in)
{
    return RecordScreens::wholeScreenCountdown(in.recordScreen);
}

} // namespace

// Returns a fresh row on each call, so a caller such as instant replay can set extra flags on its
// own copy without touching the full screen or game rows.
RecordModeRow wholeScreenRow(int mode, const char *logName, const QString &text, const char *button,
    const QString &image)
{
    RecordModeRow row;
    row.mode = mode;
    row.logName = logName;
    row.panelText = text;
    row.buttonName = button;
    row.buttonImage = image;
    row.source = ModeSource::Screen;
    row.screenInPicture = true;
    row.readSource = readScreen;
    row.geometry = screenGeometry;
    row.countdownScreen = screenCountdown;
    return row;
}

const RecordModeRow &fullScreenMode()
{
    // Built once, on the first call, as a function-local static. Full screen and game differ only
    // in mode, names and picture.
    static const RecordModeRow row = wholeScreenRow(RecordModeFullScreen, "full screen", QStringLiteral("全屏录制"),
        "fullscreenBtn", QStringLiteral("mode-fullscreen"));
    return row;
}

const RecordModeRow &gameMode()
{
    static const RecordModeRow row = wholeScreenRow(RecordModeGame, "game", QStringLiteral("游戏录制"), "gameBtn",
        QStringLiteral("mode-game"));
    return row;
}
