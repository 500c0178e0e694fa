// The microphone control of the record panel: on/off for the next recording
// (microphoneStatus), the "高级选项" device dialog and the capture volume.
#pragma once

#include "ui/audio/AudioSourceWidget.h"

class MicrophoneWidget : public AudioSourceWidget
{
    Q_OBJECT
public:
    explicit MicrophoneWidget(QWidget *parent = nullptr);

public slots:
    void onMicrophoneSoundMenu() { showMenu(); }
    void onMicrophoneSoundUpTriggered() { switchOn(); }
    void onMicrophoneSoundOffTriggered() { switchOff(); }
    void onOptionTriggered() { openOptions(); }
    void onMicrophoneSoundSliderChanged(int value) { applyVolume(value); }
};
