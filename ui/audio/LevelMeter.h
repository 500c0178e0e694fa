// A small peak meter for the microphone or the system sound: a bar that
// shows the level of the device a recording would use, about ten times a
// second, while the meter is shown (the device is read only then).
// Horizontal or vertical; green, then yellow above -12 dBFS, red above -3.
#pragma once

#include <QWidget>
#include <memory>

#include "engine/audio/DeviceUtil.h"

class AudioLevelMonitor;
class QTimer;

class LevelMeter : public QWidget
{
    Q_OBJECT
public:
    LevelMeter(EDataFlow direction, Qt::Orientation orientation, QWidget *parent = nullptr);
    ~LevelMeter() override;

    // The peak shown now in dBFS (-100 for nothing).
    double peakDb() const { return shownDb; }
    static constexpr int kUpdateMs = 100;
    static constexpr double kFloorDb = -60.0;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onTick();

    const Qt::Orientation orientation;
    std::unique_ptr<AudioLevelMonitor> monitor;
    QTimer *timer;
    double shownDb = -100.0;
};

// The compact pair for toolbars: microphone above system sound, thin bars.
class LevelMeterPair : public QWidget
{
    Q_OBJECT
public:
    explicit LevelMeterPair(QWidget *parent = nullptr);
    LevelMeter *microphone() const { return mic; }
    LevelMeter *systemSound() const { return spk; }

private:
    LevelMeter *mic;
    LevelMeter *spk;
};
