// Sound only: the microphone and the system sound into MP3 or M4A, no picture.
#include "ui/session/RecordModeRow.h"

#include "app/RecordMode.h"

const RecordModeRow &soundOnlyMode()
{
    static const RecordModeRow row = [] {
        RecordModeRow r;
        r.mode = RecordModeSoundOnly;
        r.logName = "sound only";
        r.panelText = QStringLiteral("仅录声音");
        r.buttonName = "soundBtn";
        r.buttonImage = QStringLiteral("mode-sound");
        r.source = ModeSource::Sound;
        return r;
    }();
    return row;
}
