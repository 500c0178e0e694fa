// Sound only: the microphone and the system sound into MP3 or M4A, no picture.
#include "ui/session/RecordModeSpec.h"

#include "app/RecordMode.h"

const RecordModeSpec &soundOnlyMode()
{
    static const RecordModeSpec row = [] {
        RecordModeSpec r;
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
