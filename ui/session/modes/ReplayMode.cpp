// Instant replay: the whole screen, as a full-screen recording would have it,
// encoded into memory instead of a file. The last "回放时长" seconds are kept;
// the save key (or the tray) writes them out as an ordinary recording while
// the replay goes on. Listed under "更多录制".
#include "ui/session/modes/WholeScreenRow.h"

#include "app/RecordMode.h"

const RecordModeRow &replayMode()
{
    static const RecordModeRow row = [] {
        RecordModeRow r = wholeScreenRow(RecordModeReplay, "instant replay", QStringLiteral("即时回放"),
            "replayBtn", QStringLiteral("mode-replay"));
        r.underMore = true;
        r.instantReplay = true;
        return r;
    }();
    return row;
}
