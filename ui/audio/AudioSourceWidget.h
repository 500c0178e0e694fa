// What the microphone and the system sound controls of the record panel have
// in common: an icon, a text button opening the on/off menu with "高级选项",
// a vertical slider driving the endpoint volume and a live level meter. The two controls differ
// only in the values of Traits. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "engine/audio/DeviceUtil.h"

class LevelMeter;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

class AudioSourceWidget : public QWidget
{
    Q_OBJECT
public:
    struct Traits {
        EDataFlow direction;
        QString onText;
        QString offText;
        QString onImage;   // image name under ":/image/", without scale and ".png"
        QString offImage;
        bool (*getStatus)();
        void (*setStatus)(bool);
        QString (*getDeviceId)();
    };

    bool isSourceOn() const { return sourceOn; }
    LevelMeter *meter() const { return levelMeter; }

protected:
    AudioSourceWidget(const Traits &traits, QWidget *parent);

    // The four operations behind the named slots of the two controls.
    void showMenu();
    void switchOn();
    void switchOff();
    void openOptions();
    void applyVolume(int value);

    QSlider *slider() const { return volumeSlider; }
    QPushButton *textButton() const { return button; }

private:
    void showState(bool on);
    void initVolume();

    Traits traits;
    QLabel *icon;
    QPushButton *button;
    QSlider *volumeSlider;
    LevelMeter *levelMeter;
    bool sourceOn = false;
};
