/*
 * Supplies the microphone's Traits: the capture direction, its texts and images, and
 * ProjectSettings accessors for microphone status and the input device id.
 */
#include "ui/audio/MicrophoneWidget.h"

#include "app/ProjectSettings.h"

namespace {
AudioSourceWidget::Traits microphoneTraits()
{
    AudioSourceWidget::Traits t;
    t.direction = eCapture;
    t.onText = QStringLiteral("麦克风");
    t.offText = QStringLiteral("不录麦克风");
    t.onImage = QStringLiteral("mic-up");
    t.offImage = QStringLiteral("mic-off");
    // Lambdas without captures convert to the plain function pointers that Traits holds.
    t.getStatus = [] { return ProjectSettings::instance()->getMicrophoneStatus(); };
    t.setStatus = [](bool on) { ProjectSettings::instance()->setMicrophoneStatus(on); };
    t.getDeviceId = [] { return ProjectSettings::instance()->getInputDeviceID(); };
    return t;
}
}  // namespace

MicrophoneWidget::MicrophoneWidget(QWidget *parent) : AudioSourceWidget(microphoneTraits(), parent) {}
