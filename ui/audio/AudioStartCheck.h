// Before a recording's countdown: opens each switched-on sound source once
// and, when one cannot be recorded, asks whether to record without it; a
// sound-only recording with no source that opens is refused. A stored device
// that is gone is announced once (the default one is recorded instead).
#pragma once

class QWidget;

namespace AudioStartCheck {

// False: the recording must not start (the user cancelled, or nothing to record).
bool confirm(QWidget *parent, bool soundOnly);

} // namespace AudioStartCheck
