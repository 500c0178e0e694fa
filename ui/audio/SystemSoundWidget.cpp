/*
 * Supplies the system sound's Traits: the render direction, its texts and images, and
 * ProjectSettings accessors for speaker status and the output device id.
 */
#include "ui/audio/SystemSoundWidget.h"

#include "app/ProjectSettings.h"

namespace {
AudioSourceWidget::Traits systemSoundTraits()
{
    AudioSourceWidget::Traits t;
    t.direction = eRender;
    t.onText = QStringLiteral("系统声音");
    t.offText = QStringLiteral("不录系统声音");
    t.onImage = QStringLiteral("sound-up");
    t.offImage = QStringLiteral("sound-off");
    t.getStatus = [] { return ProjectSettings::instance()->getSpeakerStatus(); };
    t.setStatus = [](bool on) { ProjectSettings::instance()->setSpeakerStatus(on); };
    // The output device id chooses which render endpoint's volume the slider shows and sets.
    t.getDeviceId = [] { return ProjectSettings::instance()->getOutputDeviceID(); };
    return t;
}
}  // namespace

SystemSoundWidget::SystemSoundWidget(QWidget *parent) : AudioSourceWidget(systemSoundTraits(), parent) {}
