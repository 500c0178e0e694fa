/*
 * Keeps one lazily created object that turns audio events into tray messages and records every
 * text it shows.
 */
#include "ui/audio/AudioTrayNotices.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "engine/audio/AudioEvents.h"
#include "logger/Logger.h"

AudioTrayNotices *AudioTrayNotices::instance()
{
    // The object is created on the first call and never deleted; its queued connections deliver
    // events on the thread of that first call.
    static AudioTrayNotices *notices = new AudioTrayNotices();
    return notices;
}

AudioTrayNotices::AudioTrayNotices()
{
    AudioEvents *events = AudioEvents::instance();
    connect(events, &AudioEvents::deviceLost, this, &AudioTrayNotices::onDeviceLost, Qt::QueuedConnection);
    connect(events, &AudioEvents::deviceRestored, this, &AudioTrayNotices::onDeviceRestored,
        Qt::QueuedConnection);
    connect(events, &AudioEvents::microphoneSilent, this, &AudioTrayNotices::onMicrophoneSilent,
        Qt::QueuedConnection);
}

void AudioTrayNotices::show(const QString &text)
{
    LOG_INFO() << "tray message:" << text;
    // The text is recorded even when no tray shows it, so shown() still lists it.
    texts << text;
    // The main window owns the tray icon, when the desktop has a tray.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *tray = window->findChild<QSystemTrayIcon *>();
        // Only the first top-level window holding a visible tray that supports messages shows the
        // text, as an 8000 ms warning; with no such tray the text is only logged and stored.
        if (tray && tray->isVisible() && QSystemTrayIcon::supportsMessages()) {
            tray->showMessage(QStringLiteral("提示"), text, QSystemTrayIcon::Warning, 8000);
            return;
        }
    }
}

void AudioTrayNotices::onDeviceLost(int source)
{
    show(source == AudioEvents::Microphone ? QStringLiteral("麦克风已断开")
                                           : QStringLiteral("系统声音已断开"));
}

void AudioTrayNotices::onDeviceRestored(int source)
{
    show(source == AudioEvents::Microphone ? QStringLiteral("麦克风已恢复")
                                           : QStringLiteral("系统声音已恢复"));
}

void AudioTrayNotices::onMicrophoneSilent()
{
    show(QStringLiteral("麦克风没有声音，请检查麦克风是否静音"));
}
