/*
 * Gathers the mode rows into one list and dispatches lookups, choosing and geometry to the row
 * whose number matches.
 */
#include "ui/session/RecordModeRow.h"

#include "app/RecordMode.h"
#include "ui/session/ModeHost.h"

namespace RecordModes {

const QVector<const RecordModeRow *> &all()
{
    // One line per mode.
    static const QVector<const RecordModeRow *> rows = {
        &fullScreenMode(),
        &regionMode(),
        &gameMode(),
        &soundOnlyMode(),
        &mouseFollowMode(),
        &cameraMode(),
        &windowMode(),
        &replayMode(),
    };
    return rows;
}

// Linear scan of the rows; returns null when no row carries that number.
const RecordModeRow *find(int mode)
{
    for (const RecordModeRow *row : all()) {
        if (row->mode == mode)
            return row;
    }
    return nullptr;
}

void choose(int mode, ModeHost &host)
{
    const RecordModeRow *row = find(mode);
    if (!row)
        return;
    if (row->choose)
        row->choose(host);
    else
        host.enterMode(mode);
}

bool geometry(int mode, const ModeGeometryInput &in, QSize *output, RecordArea *area)
{
    *output = QSize();
    *area = RecordArea();
    // Output and area are cleared first, so an unknown mode or a row without geometry leaves an
    // empty size and a default area.
    const RecordModeRow *row = find(mode);
    return row && row->geometry && row->geometry(in, output, area);
}

QSize qualitySize(int videoQuality, const QSize &source)
{
    // Other qualities and an empty source pass through unchanged.
    if ((videoQuality != 0 && videoQuality != 1) || source.isEmpty())
        return source;
    // The qMax keeps very tall sources at least 2 wide: 1x4000 at 720 lines rounds 0.09 to 0,
    // giving width 2.
    const int lines = videoQuality == 0 ? 720 : 1080;
    // Nearest even width: 1920x1200 gives 1152x720, 16:9 keeps 1280x720.
    const int width = 2 * qMax(1, qRound(double(source.width()) * lines / source.height() / 2.0));
    return QSize(width, lines);
}

} // namespace RecordModes
