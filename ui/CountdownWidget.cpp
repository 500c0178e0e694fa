/*
 * Runs a short on-screen countdown: a worker thread takes 100 ms off the remaining time per tick
 * and emits a queued countdown signal, and the GUI thread repaints on each one. When the value
 * reaches 1000, the GUI thread emits started once and closes the widget, which deletes it. The
 * destructor sets the stop flag and joins the worker, so the thread always ends before the
 * widget's memory goes.
 */
#include "ui/CountdownWidget.h"

#include "logger/Logger.h"
#include "ui/base/UiSupport.h"

#include <QConicalGradient>
#include <QDateTime>
#include <QPainter>
#include <QThread>

CountdownWidget::CountdownWidget(QWidget *parent) : QWidget(parent)
{
    uiInitSupport();
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &CountdownWidget::countdown, this, &CountdownWidget::onCountdown,
            Qt::QueuedConnection);
    tickTask = std::thread(&CountdownWidget::timeoutFunction, static_cast<void *>(this));
}

CountdownWidget::~CountdownWidget()
{
    stopFlag = true;
    if (tickTask.joinable())
        tickTask.join();
}

void CountdownWidget::timeoutFunction(void *arg)
{
    auto *widget = static_cast<CountdownWidget *>(arg);
    const qint64 begin = QDateTime::currentMSecsSinceEpoch();
    while (widget->remainingMs.load() >= 1000) {
        if (widget->stopFlag.load())
            break;
        // Keep the new value locally: once the last tick is emitted the GUI
        // thread may close the widget, so it is not read again after that.
        const int remaining = widget->remainingMs.fetch_sub(100) - 100;
        if (widget->angle.load() < -360)
            widget->angle = 0;
        emit widget->countdown();
        // From 4000 in steps of 100, the thirtieth tick gives exactly 1000, about three seconds
        // in. The digit reads 4 only before the first tick, then 3, 2 and 1.
        if (remaining == 1000) {
            LOG_DEBUG() << "count: " << remaining << "diff: " << QDateTime::currentMSecsSinceEpoch() - begin;
            break;
        }
        QThread::msleep(100);
    }
    LOG_DEBUG() << "timeoutFunction exit";
}

void CountdownWidget::onCountdown()
{
    // Queued ticks may be handled after the worker has already stopped at 1000, so several of them
    // can see 1000. startedEmitted keeps started to a single emission.
    if (remainingMs.load() == 1000 && !startedEmitted) {
        startedEmitted = true;
        stopFlag = true;
        emit started();
        close();
    }
    update();
}

void CountdownWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::transparent);
    painter.drawRect(rect());

    const QPointF center = QRectF(rect()).center();
    painter.setPen(QPen(QColor(254, 77, 69), 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    const int radius = uiScale(110);
    painter.drawEllipse(center, radius, radius);

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(uiScale(100));
    font.setWeight(75);
    painter.setFont(font);
    painter.setPen(QColor(20, 226, 170));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(remainingMs.load() / 1000));

    const int sweep = angle.load();
    QConicalGradient gradient(center, sweep + 360);
    gradient.setColorAt(0.1, QColor(254, 77, 69, 150));
    gradient.setColorAt(0.9, QColor(254, 77, 69, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // Angles are in sixteenths of a degree and 5760 is a full circle, so only the gradient's start
    // moves, 30 degrees per paint. The worker resets the angle to 0 once it passes -360.
    painter.drawPie(QRect(uiScale(50), uiScale(50), uiScale(200), uiScale(200)), sweep * 16, 5760);
    angle = sweep - 30;
}
