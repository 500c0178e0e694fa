// The system sound control of the record panel: on/off for the next recording
// (speakerStatus), the "高级选项" device dialog and the output volume.
#pragma once

#include "ui/audio/AudioSourceWidget.h"

class SystemSoundWidget : public AudioSourceWidget
{
    Q_OBJECT
public:
    explicit SystemSoundWidget(QWidget *parent = nullptr);

public slots:
    void onSystemSoundMenu() { showMenu(); }
    void onSystemSoundUpTriggered() { switchOn(); }
    void onSystemSoundOffTriggered() { switchOff(); }
    void onOptionTriggered() { openOptions(); }
    void onSystemSoundSliderChanged(int value) { applyVolume(value); }
};
