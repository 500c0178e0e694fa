// "声音来源设置": chooses which microphone and which output device the
// recordings use (inputDevideID/inputDeviceName, outputDevideID/
// outputDeviceName). Opening it repairs the settings: a missing or unplugged
// device is replaced by the default one. GUI thread only.
#pragma once

#include <QString>
#include <QVector>

#include "engine/audio/DeviceUtil.h"
#include "ui/base/BaseDialog.h"

class QComboBox;
struct VolumeDirection;
class QPushButton;

class VolumeControlDialog : public baseDialog
{
    Q_OBJECT
public:
    explicit VolumeControlDialog(QWidget *parent = nullptr);

public slots:
    void onMicrophoneComboBoxActivated(const QString &text);
    void onSystemsoundComboBoxActivated(const QString &text);

private:
    void fillChooser(const VolumeDirection &direction, QComboBox *comboBox, QVector<DeviceInfo> *list);
    void storeChoice(const VolumeDirection &direction, const QVector<DeviceInfo> &list, const QString &text);

    QComboBox *microphoneComboBox;
    QComboBox *systemSoundComboBox;
    QPushButton *closeBtn;
    QVector<DeviceInfo> inputDeviceList;
    QVector<DeviceInfo> outputDeviceList;
};
