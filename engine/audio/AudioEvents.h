// What the capture threads have to tell the user while a recording runs:
// a device lost or back, a microphone that delivers only digital silence.
// Emitted from the capture threads; receivers connect queued.
#pragma once

#include <QObject>

class AudioEvents : public QObject
{
    Q_OBJECT
public:
    enum Source { Microphone = 1, SystemSound = 2 };

    static AudioEvents *instance();

signals:
    void deviceLost(int source);
    void deviceRestored(int source);
    // The capture followed a change of the default device to name.
    void deviceSwitched(int source, const QString &name);
    // A switched-on microphone gave nothing but zeros for kSilentWarnSeconds.
    void microphoneSilent();

private:
    AudioEvents() = default;
};
