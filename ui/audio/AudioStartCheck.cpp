/*
 * Runs one audio preflight for the sources that are switched on and turns its result into tray
 * notices and dialogs. It returns false whenever the start must stop.
 */
#include "ui/audio/AudioStartCheck.h"

#include <QDialog>
#include <QStringList>

#include "app/ProjectSettings.h"
#include "engine/audio/AudioPreflight.h"
#include "logger/Logger.h"
#include "ui/audio/AudioTrayNotices.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"

namespace AudioStartCheck {

namespace {

bool ask(QWidget *parent, const QString &text)
{
    LOG_INFO() << "ask:" << text;
    ConfirmBox box(parent);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(text);
    // Only an accepted box counts as yes; closing it any other way cancels.
    const bool yes = box.exec() == QDialog::Accepted;
    LOG_INFO() << "answer:" << (yes ? "continue" : "cancel");
    return yes;
}

} // namespace

bool confirm(QWidget *parent, bool soundOnly)
{
    ProjectSettings *settings = ProjectSettings::instance();
    const bool mic = settings->getMicrophoneStatus();
    const bool spk = settings->getSpeakerStatus();
    // With both sources off, nothing is opened and the start goes on.
    if (!mic && !spk)
        return true;
    const AudioPreflightResult r = runAudioPreflight(mic, spk);

    QStringList replaced;
    // A replacement is announced only when the source is wanted, its stored device is missing and
    // the default opened; both lines share one tray notice.
    if (r.micWanted && r.micOpens && r.micStoredMissing)
        replaced << QStringLiteral("所选麦克风不可用，已改用默认麦克风");
    if (r.spkWanted && r.spkOpens && r.spkStoredMissing)
        replaced << QStringLiteral("所选系统声音设备不可用，已改用默认设备");
    if (!replaced.isEmpty())
        AudioTrayNotices::instance()->show(replaced.join(QLatin1Char('\n')));

    // The refusal comes before the per-source questions, so a sound-only start with nothing that
    // opens gets no continue prompts.
    if (soundOnly && !r.anyOpens()) {
        LOG_WARNING() << "no sound source opens, sound-only recording refused";
        ExMessageBox box(parent);
        box.setTitle(QStringLiteral("提示"));
        box.setContent(QStringLiteral("没有可用的音频设备!"));
        box.exec();
        return false;
    }
    // The microphone is asked about before the system sound, and cancelling the first skips the
    // second question.
    if (mic && !r.micOpens && !ask(parent, QStringLiteral("无法打开麦克风，是否继续录制？")))
        return false;
    if (spk && !r.spkOpens && !ask(parent, QStringLiteral("无法录制系统声音，是否继续录制？")))
        return false;
    return true;
}

} // namespace AudioStartCheck
