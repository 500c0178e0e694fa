// Opens each switched-on sound source once before a recording's countdown,
// so that a source that cannot be recorded is known while the user can still
// decide, instead of leaving a silent track behind.
#pragma once

#include <QString>

struct AudioPreflightResult
{
    bool micWanted = false;
    bool spkWanted = false;
    bool micOpens = false;
    bool spkOpens = false;
    // A stored device is gone and the default one will be recorded instead.
    bool micStoredMissing = false;
    bool spkStoredMissing = false;
    QString micName;
    QString spkName;

    bool anyOpens() const { return (micWanted && micOpens) || (spkWanted && spkOpens); }
};

// mic, spk: the sources switched on. Blocks for a few milliseconds per
// source (a second or so when the server does not answer).
AudioPreflightResult runAudioPreflight(bool mic, bool spk);
