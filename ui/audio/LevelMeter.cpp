/*
 * Polls an AudioLevelMonitor on a timer while the meter is visible and paints the latest peak as a
 * bar on a dB scale from kFloorDb to 0. The monitor starts and stops with show and hide, so
 * nothing is read while the meter is hidden.
 */
#include "ui/audio/LevelMeter.h"

#include <QPainter>
#include <QTimer>
#include <cmath>

#include "engine/audio/AudioLevelMonitor.h"
#include "ui/base/UiSupport.h"

LevelMeter::LevelMeter(EDataFlow direction, Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , orientation(orientation)
    , monitor(new AudioLevelMonitor(direction))
    , timer(new QTimer(this))
{
    setObjectName(
        direction == eCapture ? QStringLiteral("microphoneLevel") : QStringLiteral("systemSoundLevel"));
    timer->setInterval(kUpdateMs);
    connect(timer, &QTimer::timeout, this, &LevelMeter::onTick);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    monitor->start();
    timer->start();
}

void LevelMeter::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer->stop();
    monitor->stop();
    // The level is reset on hide, so a meter shown again starts from no bar rather than a stale
    // peak.
    shownDb = -100.0;
}

void LevelMeter::onTick()
{
    const float peak = monitor->takePeak();
    // The peak is a linear amplitude: 0.5 gives about -6 dB and 0.001 gives -60. Zero shows -100,
    // the value for nothing.
    shownDb = peak > 0.0f ? std::max(-100.0, 20.0 * std::log10(double(peak))) : -100.0;
    update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, QColor(0x3A, 0x3C, 0x4A));
    // The fraction maps -60..0 dB onto 0..1, so -30 dB fills half the bar and anything at or below
    // -60 draws no bar.
    const double fraction = std::min(1.0, std::max(0.0, (shownDb - kFloorDb) / -kFloorDb));
    if (fraction <= 0.0)
        return;
    const QColor colour = shownDb > -3.0 ? QColor(0xFE, 0x4D, 0x45)
        : shownDb > -12.0                ? QColor(0xF5, 0xC5, 0x42)
                                         : QColor(0x19, 0xC0, 0x91);
    if (orientation == Qt::Vertical) {
        const int h = int(std::lround(area.height() * fraction));
        // Vertical bars grow up from the bottom edge; bottom() is inclusive, hence the +1.
        painter.fillRect(QRect(area.left(), area.bottom() - h + 1, area.width(), h), colour);
    } else {
        const int w = int(std::lround(area.width() * fraction));
        painter.fillRect(QRect(area.left(), area.top(), w, area.height()), colour);
    }
}

LevelMeterPair::LevelMeterPair(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("levelMeterPair"));
    setToolTip(QStringLiteral("麦克风 / 系统声音"));
    mic = new LevelMeter(eCapture, Qt::Horizontal, this);
    spk = new LevelMeter(eRender, Qt::Horizontal, this);
    // Two bars of 4 units with a 2-unit gap give a height of 10 before scaling.
    const int w = uiScale(40), h = uiScale(4), gap = uiScale(2);
    setFixedSize(w, 2 * h + gap);
    mic->setGeometry(0, 0, w, h);
    spk->setGeometry(0, h + gap, w, h);
}
