// Tells the user through the tray icon what happened to the sound of a
// recording: a device lost or back, a silent microphone, a stored device
// that is gone. Created on the GUI thread (the record panel does it);
// the capture threads' events reach it queued.
#pragma once

#include <QObject>
#include <QStringList>

class AudioTrayNotices : public QObject
{
    Q_OBJECT
public:
    static AudioTrayNotices *instance();

    // Logs text and shows it as a tray message when there is a tray.
    void show(const QString &text);
    // Every text shown since start, oldest first.
    QStringList shown() const { return texts; }

private slots:
    void onDeviceLost(int source);
    void onDeviceRestored(int source);
    void onMicrophoneSilent();

private:
    AudioTrayNotices();
    QStringList texts;
};
